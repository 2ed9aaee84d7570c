#pragma once

#include "editor/CommandRules.h"
#include "engine/model/AnalysisSettings.h"
#include "engine/model/EditorState.h"

namespace quillmere
{
/** The batch job rules that depend only on values: the options a job runs with and how a silence search
    trims a row. The analysis widgets and the silence presets are the editor's (CommandRules.h). Pure
    functions; any thread. */
class BatchSettings
{
public:
    /** The options the batch controls ask for: bounds with the "Remove Silence" toggle (and then the silence
        settings), the loop search with "Find Loop", the analysis settings of the widgets. */
    static BatchOptions options(bool removeSilence, bool findLoop, const AnalysisControls& analysis,
                                SilenceSettings silence) noexcept;

    /** The options of the add-files load pass: no bounds, no loop search, default analysis settings. */
    static BatchOptions loadOnly() noexcept { return {}; }

    /** Trims a row's state to the audible bounds of its file without cutting into its loop or its
        active proposal: Start and End widen to contain them. A state with neither gets the bounds as
        its loop. Returns false, changing nothing, when no bounds were found. */
    static bool trimToBounds(EditorState& state, const SampleBounds& bounds) noexcept;
};
} // namespace quillmere

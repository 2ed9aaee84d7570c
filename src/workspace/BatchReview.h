#pragma once

#include "engine/model/EditorState.h"

#include <juce_core/juce_core.h>

#include <string>

namespace quillmere
{
/** The rules of loading a batch row into the Session, reviewing it and auditioning it as a mapped
    note. Pure functions; loaded() reads the file and runs on the worker thread, the others anywhere. */
class BatchReview
{
public:
    /** The row-load job's work: the row's stored state joined with the freshly decoded file. The file
        must still be the one the row was made from; a changed file is refused with "Source changed;
        analyze again.". Throws the loader's sentence for a file that cannot be loaded. */
    static EditorState loaded(const juce::File& file, const std::string& rowSha256, EditorState stored);

    /** Whether a review changed what an export of the row would write: the four markers, the
        crossfade in force (the candidate's while a proposal is active; its method only when it has a
        length), the selected proposal, the proposals themselves, the active-proposal, trim and loop
        flags, the tempo, the export name or the gain. */
    static bool changed(const EditorState& stored, const EditorState& reviewed) noexcept;

    /** How a mapped note of the row sounds: the root of its key mapping (60 without one) and whether its
        zone loops (not without a mapping). */
    struct NoteZone
    {
        int root = 60;
        bool loopOn = false;
    };
    static NoteZone noteZone(const EditorState& state) noexcept;

    /** The state as a zone with its loop off plays it: neither the loop nor an active proposal. */
    static void withoutLoop(EditorState& state) noexcept;
};
} // namespace quillmere

#pragma once

#include "engine/model/AnalysisResults.h"
#include "engine/model/AnalysisSettings.h"
#include "engine/model/EditorState.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

namespace quillmere
{
/** The per-row work of the batch jobs, as functions of copied inputs (RowLanes runs several at once).

    Every function runs on the job's threads and touches no row: the job copies what a row needs
    before and publishes the outcome under the row mutex after. */
class BatchAnalysis
{
public:
    /** A file loaded and analysed, its decoded audio still attached so that the job can take the
        row's file facts before it lets the audio go. */
    struct Outcome
    {
        EditorState state;
        double peak = 0.0; // peak of the audio before any gain
    };

    /** Loads the file and analyses it as the options ask (the add-files load pass asks for nothing
        but the load). Throws "Cancelled" when cancelled and the loader's sentence for a bad file. */
    static Outcome analyse(const juce::File& file, const BatchOptions& options, const std::atomic<bool>* cancel);

    /** What a fresh analysis keeps of the user's choices in the row's previous state: the
        normalisation, the key mapping, the recorded velocity and its override, the export name and
        the envelope. Everything else comes from the analysis. */
    static void carryOver(const EditorState& previous, EditorState& analysed);

    /** The audible bounds of the row's file under the silence settings. The file must still be the
        one the row was made from (its fingerprint), since the bounds are applied to the row's
        markers: a row that never loaded or whose file changed is refused with a sentence. Throws
        "Cancelled" when cancelled. */
    static SampleBounds silenceBounds(const juce::File& file, const std::string& rowSha256, SilenceSettings silence,
                                      const std::atomic<bool>* cancel);
};
} // namespace quillmere

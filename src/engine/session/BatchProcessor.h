#pragma once

#include "engine/model/AnalysisSettings.h"
#include "engine/model/AudioFileModel.h"
#include "engine/model/EditorState.h"

#include <atomic>
#include <filesystem>

namespace quillmere
{
/** Prepares and exports single sample files without an editor or a Session: analyze loads a file into
    a fresh EditorState and, as asked, trims it to its audible part and proposes a loop; exportFile
    writes the outcome into a new file with verified loop metadata, in the source's container or
    converted between WAV and AIFF.

    Stateless; every function runs on the caller's thread, blocks until done and shares nothing with
    other calls. Failures throw std::runtime_error carrying a sentence for the user; nothing is ever
    written at the target unless the whole export succeeded, and the source is never changed. */
class BatchProcessor
{
public:
    /** The file loaded and analysed as the options ask; cancel (may be null) is read by the bounds and
        loop searches, and a cancelled search throws "Cancelled". Revision 0, not busy, not analysing. */
    static EditorState analyze(const std::filesystem::path& file, BatchOptions options,
                               const std::atomic<bool>* cancel);

    /** Writes a new file at target in the source's container: the active proposal (if any) as the
        loop, the crossfade held within its limit, the gain, the tempo and the mapping's root key. */
    static void exportFile(EditorState state, const std::filesystem::path& target);

    /** As exportFile(state, target), in the given container: the audio is first converted into a
        private temporary file beside the target (WAV, or AIFF for both AIFF kinds), at the source's
        bit depth when the format offers it, else the deepest it offers. Float audio beyond full scale
        is refused rather than clipped into integer samples. */
    static void exportFile(EditorState state, const std::filesystem::path& target, Container container);
};
} // namespace quillmere

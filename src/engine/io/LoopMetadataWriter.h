#pragma once

#include "engine/model/AudioFileModel.h"
#include "engine/model/EditorState.h"
#include "engine/model/LoopModel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace quillmere
{
/** Writes a copy of a loaded WAV, AIFF or AIFF-C file that carries the edited loop: the container's
    own loop metadata (WAV smpl, AIFF MARK/INST), the program's own loop record, optionally a tempo
    and a root key, and, when asked, audio trimmed to Start..End, crossfaded at the seam or scaled by
    a gain. Every other chunk of the source is carried over byte for byte in the source's order.

    The copy is written to a hidden temporary file beside the target, read back and verified, and
    only then published: by a hard link for a new file (which never replaces anything) or by a rename
    over the source for an in-place save, after an optional verified ".bak" backup. On any refusal or
    failure the source and any existing target are untouched and no temporary file remains.

    Stateless; runs on the caller's thread, which helper threads join for the long stretches of a
    large file (the first fingerprint, rendering, decoding back, the fsync) and which waits for them;
    blocks until the commit and takes no lock. The model and its decoded audio are only read. Every refusal throws
    std::runtime_error carrying a sentence for the user. */
struct LoopMetadataWriter
{
    /** Saves source with the loop model (source frames; Loop End and End exclusive) into target.
        overwrite: replace the source itself (target must name it), keeping a ".bak" copy first when
        backup is set; otherwise target must not exist. trim keeps only Start..End. writeLoop false
        saves without loop metadata. bpm absent stores the source's tempo again, if it has one. A
        gain of exactly 1 leaves the samples alone. rootKey is a MIDI note 0..127. */
    static void save(const AudioFileModel& source, const LoopModel& model, const std::filesystem::path& target,
                     bool overwrite, CrossfadeSettings crossfade, bool backup, bool trim, bool writeLoop,
                     std::optional<double> bpm, double gain, std::optional<int32_t> rootKey);

    /** save() of what an editing state holds: its source (which it must have), markers, crossfade,
        backup choice, trim and loop flag, its tempo (always stored, 0 when unset), its gain and the
        root key of a mapping that names one. */
    static void save(const EditorState& state, const std::filesystem::path& target, bool overwrite);

    /** save() with a hook that runs once the written file has been verified, just before the source
        is fingerprinted again and the file committed. It exists so that a change made by another
        program at that moment can be reproduced. */
    static void save(const AudioFileModel& source, const LoopModel& model, const std::filesystem::path& target,
                     bool overwrite, CrossfadeSettings crossfade, bool backup, bool trim, bool writeLoop,
                     std::optional<double> bpm, double gain, std::optional<int32_t> rootKey,
                     const std::function<void()>& beforeCommit);
};
} // namespace quillmere

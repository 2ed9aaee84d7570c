#pragma once

#include "engine/model/EditorState.h"
#include "engine/model/LoopModel.h"
#include "instrument/ExportItem.h"
#include "instrument/ExportRecords.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace quillmere
{
/** One export item checked against everything an instrument export relies on, ready to render.
    The caller owns it and releases it before preparing the next item; it keeps the decoded audio
    alive through its shared reference, however the caller's own state moves on. Never shared
    between threads. */
struct Prepared
{
    /** The item's state with the source loaded, the loop that is exported (an active candidate's)
        and hasLoop set for an active candidate. */
    EditorState state;
    /** The rendered sample; every position counts frames from the first rendered frame. */
    ExportSampleInfo info;
    /** Frame of the decoded audio where rendering begins: Start when trimmed, else 0. */
    int64_t offset = 0;
    /** The crossfade in force; its fade is the one rendered (0 when nothing is mixed). */
    CrossfadeSettings crossfade;
    /** What the decoder read from the source's metadata, once: the mapping is detected from it and a
        media file carries it on. */
    juce::StringPairArray sourceMetadata;

    /** Channel count of the decoded audio. */
    int channels() const noexcept;
};

/** Checks one item and returns its prepared form; loads the source when the state holds none,
    compares the source file with its recorded fingerprint and reads its metadata: the file is decoded
    at most once, fingerprinted once (by that load, or here for a source loaded earlier) and its
    metadata read once. Throws std::runtime_error carrying a sentence for the
    user. Runs on the export's thread. */
Prepared prepare(const ExportItem& item);

/** Output sample index (0 = the first rendered frame, below info.frames) of channel: the decoded
    audio with the sustain X-Fade mixed into the loop tail and the normalisation gain applied. A
    channel beyond the last reads the last. Throws when the result would clip or is not finite. */
float frame(const Prepared& prepared, int channel, int64_t index);

/** frame() for count consecutive indices from first, into out: the same values and the same clip
    refusal, without a call per sample. */
void renderBlock(const Prepared& prepared, int channel, int64_t first, int64_t count, float* out);

/** A rendered sample as a 24-bit PCM value: value x 2^23 rounded to the nearest integer, halves
    away from zero, and held within -8,388,608..8,388,607. */
inline int32_t toPcm24(float value) noexcept
{
    if (std::isnan(value))
        return 0;
    // value x 2^23 is exact in a double, and so is adding one half to it, so truncating the sum
    // rounds halves away from zero without a library call or a branch on the sign.
    const double scaled = static_cast<double>(value) * 8388608.0;
    return static_cast<int32_t>(std::clamp(scaled + std::copysign(0.5, scaled), -8388608.0, 8388607.0));
}

/** Returns when cancel is null or clear; throws "Export cancelled. No files published." when set. */
void checkCancelled(const std::atomic<bool>* cancel);

/** Writes every byte of text; throws "Cannot write export." when the stream has failed afterwards. */
void bytes(std::ostream& stream, const std::string& text);

/** Throws std::runtime_error carrying message when condition is false. */
void require(bool condition, const std::string& message);

/** Writes the 24-bit WAV media file of a prepared item at info.media, which must not exist yet:
    exactly info.frames frames of frame(), the decoded channel count, the source's metadata with its
    loops and cue points removed and the mapping's root as unity note (from sourceMetadata: the source
    is not opened again). Reads cancel before every block
    of 65,536 frames. Throws std::runtime_error carrying a sentence for the user; a partly written file
    stays for the caller's cleanup. */
void renderMedia(const Prepared& prepared, const std::atomic<bool>* cancel);

/** Rendered samples beyond this magnitude refuse the export. */
constexpr double clipTolerance = 1.00000001;
/** Frames rendered and written at a time, per channel. */
constexpr int64_t renderBlockFrames = 65536;
} // namespace quillmere

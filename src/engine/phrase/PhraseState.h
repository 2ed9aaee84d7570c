#pragma once

#include "engine/phrase/AudioAsset.h"

#include <cstdint>
#include <optional>

namespace harrowgleam
{
/** Loop state of one phrase. Only the four positions, the crossfade time and its curve carry
    meaning here; the other members keep their defaults and are merely held within their limits. */
struct PhraseState
{
    int64_t start = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    int64_t end = 0;
    bool hasLoop = true;
    uint32_t division = 0;    // 0, 1, 2, 4 or 8
    uint32_t mode = 3;        // 0..3
    int32_t optionA = 1;      // 0 or 1
    double timeAMs = 0.0;     // 0..3,600,000
    double timeBMs = 0.0;     // 0..3,600,000
    double crossfadeMs = 0.0; // 0..3,600,000
    double gainDb = 0.0;      // -100..+6
    int32_t optionB = 0;      // 0 or 1
    int32_t midiNote = 36;    // -1..127
    int32_t extra = 0;
    int32_t crossfadeCurve = 0; // 0 or 1

    /** Orders the positions as 0 <= start <= loopStart <= loopEnd <= end <= max(length, 0) and holds
        every other member within its limits. An empty loop (loopStart == loopEnd) may remain. */
    void validate(int64_t length) noexcept;

    /** Adopts a forward, integer loop that lies inside 0..length, widening start and end to contain it.
        Returns false and changes nothing otherwise. */
    bool resetToEmbedded(const std::optional<EmbeddedLoop>& loop, int64_t length) noexcept;

    /** Takes loop, trim and crossfade from an asset; returns true when any of them applied. */
    bool resetToSource(const AudioAsset& asset) noexcept;
};

/** The position rule shared by PhraseState and the application's loop model. */
void orderPositions(int64_t& start, int64_t& loopStart, int64_t& loopEnd, int64_t& end, int64_t length) noexcept;

/** The adoption rule shared by PhraseState and the application's loop model: a loop from loopFrom to
    loopTo (exclusive) that lies inside 0..length becomes the loop, start and end widen to contain it
    (never narrow) and the positions are ordered. Returns false and changes nothing otherwise. */
bool adoptLoop(int64_t& start, int64_t& loopStart, int64_t& loopEnd, int64_t& end, int64_t loopFrom, int64_t loopTo,
               int64_t length) noexcept;
} // namespace harrowgleam

#pragma once

#include <cstdint>
#include <optional>

namespace quillmere
{
/** Settings of the loop search. */
struct AnalysisSettings
{
    int32_t mode = 0; // 1 = rhythm, any other value = sustain
    double bpm = 120.0;
    uint32_t beatsPerBar = 4;
    uint32_t noteValue = 4; // the beat's note value, 4 or 8
    uint32_t bars = 1;
    double targetSeconds = 0.0; // wanted loop length, 0 = any

    bool rhythm() const noexcept { return mode == 1; }
};

/** Silence gate of the bounds search. */
struct SilenceSettings
{
    double thresholdDb = 0.0;
    double minSilenceMs = 0.0;
};

struct BatchOptions
{
    bool findBounds = false;
    bool findLoop = false;
    AnalysisSettings analysis;
    std::optional<SilenceSettings> silence;
};

/** Normalisation of one sample. */
struct NormalizeState
{
    double gain = 1.0;        // applied gain, written into the audio on save and export
    double previewGain = 1.0; // the gain heard now; equals gain unless a preview runs
    double targetDb = -1.0;   // peak target in dBFS, -60..0
    bool previewing = false;  // a preview is pending; save and export refuse while set
    std::optional<double> undoGain;
};
} // namespace quillmere

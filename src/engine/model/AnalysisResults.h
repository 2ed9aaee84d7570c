#pragma once

#include "engine/phrase/AudioAsset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere
{
/** Likeness of the material at Loop Start and at Loop End; every term but score lies in 0..1. */
struct SustainEvaluation
{
    double waveContinuity = 0.0;    // "Wave continuity"
    double levelSimilarity = 0.0;   // "Level similarity"
    double textureSimilarity = 0.0; // roughness and zero-crossing likeness
    double timbreSimilarity = 0.0;  // band and centroid likeness
    double stereoSimilarity = 0.0;  // "Stereo similarity"
    double stability = 0.0;
    double decayMismatch = 0.0;
    double phaseSimilarity = 0.0;
    double crossfadeQuality = 1.0;
    double score = 0.0; // 0..100
};

/** One loop proposal. */
struct LoopCandidate
{
    int64_t loopStart = 0;
    int64_t loopEnd = 0; // exclusive
    int64_t fade = 0;
    double score = 0.0; // 0..100, shown as "Loop quality"
    double seamWave = 0.0;
    double seamLevel = 0.0;
    double seamSlope = 0.0;
    SustainEvaluation metrics;
    harrowgleam::CrossfadeCurve curve = harrowgleam::CrossfadeCurve::linear;
    int32_t method = 0;
};

/** Proposals of one loop search, best first, or one hand-made selection (manual). */
struct LoopAnalysisResult
{
    std::vector<LoopCandidate> candidates;
    std::string message;
    bool cancelled = false;
    bool manual = false;
};

struct TempoCandidate
{
    double bpm = 0.0;           // rounded to 0.001
    double offsetSeconds = 0.0; // a beat's time from the start of the file
};

struct TempoDetectionResult
{
    std::vector<TempoCandidate> candidates; // best first
    std::string message;
    bool cancelled = false;
};

/** Audible range of a sample: start is the first audible frame, end one past the last. */
struct SampleBounds
{
    int64_t start = 0;
    int64_t end = 0;
    bool found = false;
    bool cancelled = false;
};
} // namespace quillmere

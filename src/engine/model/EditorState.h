#pragma once

#include "engine/model/AnalysisResults.h"
#include "engine/model/AnalysisSettings.h"
#include "engine/model/AudioFileModel.h"
#include "engine/model/LoopModel.h"
#include "instrument/SampleMapping.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillmere
{
/** The editing state of one sample: a plain value, copied freely. The two shared pointers point to
    constant objects that nobody changes once published, so copies may share them across threads.
    The Session keeps the live instance behind its mutex and hands out copies. */
struct EditorState
{
    /** The range before and after the last trim made by the bounds search. */
    struct TrimUndo
    {
        LoopModel before{};
        LoopModel after{};
        CrossfadeSettings crossfadeBefore;
        CrossfadeSettings crossfadeAfter;
        double zoom = 1.0;
        double position = 0.0;
        bool trim = false;
    };

    NormalizeState normalize;
    double bpm = 0.0; // 0 = unset; at most 999, kept to 0.001
    InstrumentEnvelope envelope;
    std::string sampleGroupId;
    std::string sampleGroupName;
    std::string name;
    AnalysisSettings analysis;
    std::shared_ptr<const AudioFileModel> source;
    std::optional<SampleMapping> mapping;
    bool velocityOverride = false;
    std::optional<int32_t> recorded; // recorded velocity 1..127
    LoopModel model{};
    double zoom = 1.0;     // 1..65536
    double position = 0.0; // 0..1
    CrossfadeSettings crossfade;
    CrossfadeSettings candidateCrossfade;
    std::shared_ptr<const LoopAnalysisResult> proposals;
    int32_t selected = 0;
    bool analyzing = false;
    bool hasLoop = false;
    bool candidateActive = false;
    uint64_t revision = 0;
    bool busy = false;
    bool edited = false;
    bool trim = false;
    std::optional<TrimUndo> trimUndo;
    bool backup = true;
    std::string status = "Open or drop a WAV / AIFF file";

    /** Frames the waveform views show: (0, 0) without audio; the whole file unless trimming is in
        force; otherwise Start clamped into the file up to End, at least one frame. */
    std::pair<int64_t, int64_t> displayBounds() const noexcept;

    /** Whether saving this state writes new audio samples: Auto Trim, a normalisation gain or a
        sustain X-Fade to render. Otherwise only metadata changes and the audio bytes are copied. */
    bool saveRewritesAudio() const noexcept { return trim || normalize.gain != 1.0 || crossfade.rendersIntoAudio(); }

    /** The proposal at the selected index; null without proposals or when the index lies outside
        them (a stale selection, which a caller that needs the loop refuses in its own words). Whether
        that proposal is the one playing (candidateActive) is the caller's question. */
    const LoopCandidate* selectedProposal() const noexcept;

    /** Frame count of the loaded audio, 0 without a file. */
    int64_t frameCount() const noexcept { return source ? source->frameCount() : 0; }
};

/** The loop in force, which playback, the normalisation peak and the exports use and every view shows:
    the selected proposal's while a proposal is active, else the model's. */
LoopSpan activeLoop(const EditorState& state) noexcept;
} // namespace quillmere

/*
 * Plays one asset in one Audition mode, frame by frame. bind installs the asset, positions, mode
 * and a limited crossfade; start places the head; render advances it with advance, which wraps it
 * at the loop or seam window, reads it through value and mixes in tempoClick. When the wanted
 * crossfade changes during playback, render keeps the old head as previous and blends the two for
 * a short de-click. prepare sets the device rate that step, the de-click and the click ramp derive
 * from.
 */
#include "engine/playback/PlaybackEngine.h"

#include "engine/dsp/CrossfadeDSP.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
constexpr double pi = 3.14159265358979323846;

int32_t declickFrames(double deviceRate) noexcept
{
    // At 48000 Hz this gives 480 frames; a NaN or a result of 2 or less gives the 2-frame minimum,
    // and huge results are capped.
    const auto frames = std::round(deviceRate * 0.01); // 10 ms, halves away from zero
    if (! (frames > 2.0))
        return 2;
    return frames < 1.0e9 ? static_cast<int32_t>(frames) : 1000000000;
}

double framesOfMs(double rate, double ms) noexcept
{
    return std::isfinite(ms) && ms > 0.0 ? rate * ms / 1000.0 : 0.0;
}
} // namespace

void PlaybackEngine::prepare(double sampleRate) noexcept
{
    deviceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
}

void PlaybackEngine::setPitch(double ratio) noexcept
{
    pitch = ratio;
    // step is source frames per output frame: pitch 1 with a 44100 Hz asset on a 48000 Hz device
    // gives 0.91875.
    step = asset != nullptr ? pitch * asset->sampleRate / deviceRate : 1.0;
}

void PlaybackEngine::bind(const harrowgleam::AudioAsset* newAsset, LoopModel newModel, Audition newMode,
                          CrossfadeSettings newCrossfade) noexcept
{
    const auto sameAsset = newAsset == asset;
    const auto unchanged = sameAsset && newMode == mode && newModel == model;

    asset = newAsset;
    model = newModel;
    mode = newMode;
    crossfade = limitCrossfade(newCrossfade, model.loopStart, model.loopEnd);

    if (! canPlay())
    {
        stop();
        return;
    }
    step = asset->sampleRate / deviceRate * pitch;

    // A new asset always halts the head; playback resumes only through start.
    if (! sameAsset)
    {
        playing = false;
    }
    else if (unchanged)
    {
        // A new crossfade reaches a running head through the de-click of render.
        if (playing)
            return;
    }
    else if (playing)
    {
        // A changed mode or model keeps a playing head only if its position lies in the range the
        // new mode plays: Start..End, Start..Loop End for playIntoLoop, otherwise Loop Start..Loop
        // End.
        const auto from = mode == Audition::playFile || mode == Audition::playIntoLoop ? model.start : model.loopStart;
        const auto to = mode == Audition::playFile ? model.end : model.loopEnd;
        const auto position = voice.position;
        playing = position >= static_cast<double>(from) && position < static_cast<double>(to);
    }

    // Outside the running, unchanged case the crossfade is swapped at once and any de-click in
    // progress is cut off.
    voice.crossfade = desiredFade();
    declickRemaining = 0;
}

void PlaybackEngine::start() noexcept
{
    playing = canPlay();
    voice.wrapped = false;
    // Set before the transition case below, because seamWindow reads the head's crossfade.
    voice.crossfade = desiredFade();
    declickRemaining = 0;
    clickLevel = playing && clickOn ? 1.0 : 0.0;
    voice.position = static_cast<double>(
        mode == Audition::playFile || mode == Audition::playIntoLoop ? model.start : model.loopStart);
    if (mode == Audition::transition && playing)
        voice.position = seamWindow(voice).preStart;
}

void PlaybackEngine::render(float* const* channels, int numChannels, int numFrames) noexcept
{
    // When nothing plays the buffer is not written; after a stop mid-buffer the remaining frames
    // are likewise left as they were.
    if (! playing || asset == nullptr || numFrames < 1)
        return;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        if (! advance(voice))
        {
            stop();
            return;
        }

        const auto desired = desiredFade();
        // playFile ignores the crossfade, so it never de-clicks; a further change waits until the
        // current blend ends.
        if (mode != Audition::playFile && declickRemaining <= 0 && audibleChange(voice.crossfade, desired))
        {
            previous = voice;
            voice.crossfade = desired;
            declickLength = declickFrames(deviceRate);
            declickRemaining = declickLength;
        }

        const auto declicking = declickRemaining > 0;
        auto blend = 1.0;
        if (declicking)
        {
            advance(previous); // it only has to follow the head; that it may have stopped is not heard
            // A smoothstep over the de-click: with 480 frames e runs 0, 1/479, ... 1, so the first
            // frame is all previous and the last all voice.
            const auto e = static_cast<double>(declickLength - declickRemaining) / std::max(declickLength - 1, 1);
            blend = e * e * (3.0 - 2.0 * e);
        }

        const auto click = static_cast<double>(tempoClick());
        for (int channel = 0; channel < numChannels; ++channel)
        {
            if (channels[channel] == nullptr)
                continue;
            double m = value(voice, channel);
            if (declicking)
                m = (1.0 - blend) * value(previous, channel) + blend * m;
            // With the click on, the phrase is ducked by up to 20% under it.
            channels[channel][frame] = static_cast<float>(clickLevel > 0.0 ? (1.0 - 0.2 * clickLevel) * m + click : m);
        }

        voice.position += step;
        if (declicking)
        {
            previous.position += step;
            --declickRemaining;
        }
    }
}

void PlaybackEngine::setTempoPreview(double bpm, double offsetSeconds, bool enabled, double gain) noexcept
{
    const auto valid = enabled && std::isfinite(offsetSeconds) && std::isfinite(bpm) && std::isfinite(gain) &&
                       bpm >= 1.0 && bpm <= 999.0;
    // Invalid settings or a gain of 0 or less switch the click off without touching the stored
    // tempo; tempoClick then ramps it out.
    clickOn = valid && gain > 0.0;
    if (! clickOn)
        return;
    clickBpm = bpm;
    clickOffset = offsetSeconds;
    // tempoClick divides by clickGain, so a larger gain gives a quieter click; the floor keeps the
    // division finite.
    clickGain = std::max(gain, 0.000001);
}

CrossfadeSettings PlaybackEngine::desiredFade() const noexcept
{
    auto effective = crossfade;
    if (bypass)
        effective.fade = 0;
    return effective;
}

float PlaybackEngine::sample(int channel, double position) const noexcept
{
    if (asset == nullptr || asset->channels.empty())
        return 0.0f;
    const auto frames = asset->frameCount();
    if (frames < 1)
        return 0.0f;
    const auto& samples =
        asset->channels[static_cast<size_t>(std::clamp<int>(channel, 0, static_cast<int>(asset->channels.size()) - 1))];
    const auto size = static_cast<int64_t>(samples.size());

    const auto x = position > 0.0 ? std::min(position, static_cast<double>(frames - 1)) : 0.0;
    const auto i = static_cast<int64_t>(x);
    // Interpolation never reaches past End: at 10.25 the result is 0.75 of frame 10 plus 0.25 of
    // frame 11, unless End is 11. A channel shorter than the asset reads 0 past its end.
    auto next = std::min(i + 1, model.end - 1);
    if (next < 0)
        next = i;
    const auto f = x - static_cast<double>(i);
    const auto at = [&](int64_t k) { return k < size ? static_cast<double>(samples[static_cast<size_t>(k)]) : 0.0; };
    return static_cast<float>(at(i) * (1.0 - f) + at(next) * f);
}

bool PlaybackEngine::advance(Voice& head) const noexcept
{
    if (asset == nullptr)
        return false;

    const auto loopStart = static_cast<double>(model.loopStart);
    const auto loopEnd = static_cast<double>(model.loopEnd);

    if (mode == Audition::playFile)
        return head.position < static_cast<double>(model.end);

    if (mode != Audition::transition)
    {
        if (head.position < loopEnd)
            return true;
        // A linear crossfade already played Loop Start onward as its incoming signal, so the head
        // resumes after the fade; a sustain crossfade resumes at Loop Start. With Loop Start 100,
        // Loop End 1100 and fade 200, position 1100.5 becomes 300.5.
        const auto overlap = static_cast<double>(head.crossfade.isSustain() ? 0 : head.crossfade.fade);
        const auto span = loopEnd - loopStart - overlap;
        if (! (span > 0.0))
            return false;
        head.position = loopStart + overlap + std::fmod(head.position - loopEnd, span);
        return true;
    }

    const auto window = seamWindow(head);
    if (! head.wrapped)
    {
        if (head.position < loopEnd)
            return true;
        head.position = window.restart + (head.position - loopEnd);
        head.wrapped = true;
    }
    if (head.position < window.postEnd)
        return true;

    // After postEnd the window repeats: preStart..Loop End, then restart..postEnd. With preStart
    // 900, Loop End 1100, restart 300 and postEnd 500 the cycle is 400 frames, and position 500.5
    // maps to 900.5, not wrapped.
    const auto before = loopEnd - window.preStart;
    const auto cycle = (window.postEnd - window.restart) + before;
    if (! (cycle > 0.0))
        return false;
    const auto r = std::fmod(head.position - window.postEnd, cycle);
    head.wrapped = r >= before;
    head.position = head.wrapped ? window.restart + r - before : window.preStart + r;
    return true;
}

float PlaybackEngine::value(const Voice& head, int channel) const noexcept
{
    if (asset == nullptr)
        return 0.0f;
    if (mode == Audition::playFile)
        return sample(channel, head.position);

    const auto& xf = head.crossfade;
    double m = 0.0;
    if (xf.isSustain())
    {
        m = CrossfadeDSP::loopSample(*asset, channel, head.position, model, xf);
    }
    else
    {
        m = sample(channel, head.position);
        const auto fadeStart = static_cast<double>(model.loopEnd - xf.fade);
        // Over the last fade frames before Loop End the head blends towards the audio at the same
        // offset after Loop Start, where advance resumes it; after the transition wrap the head is
        // past the seam, so there is no blend.
        if (xf.fade >= 1 && head.position >= fadeStart && ! (mode == Audition::transition && head.wrapped))
        {
            const auto offset = head.position - fadeStart;
            const auto g = CrossfadeDSP::gains(offset / static_cast<double>(xf.fade), xf.curve);
            const double incoming = sample(channel, static_cast<double>(model.loopStart) + offset);
            m = g.out * m + g.in * incoming;
        }
    }

    if (mode == Audition::transition)
    {
        // The window fades in and out at its outer edges; the seam itself is heard as it is.
        const auto window = seamWindow(head);
        // The edge ramp is a quarter of the shorter side of the window, at most 5 ms of source
        // frames (240 at 48000 Hz); distance runs from preStart before the wrap and to postEnd
        // after it.
        const auto ramp = std::min(0.25 * std::min(window.postEnd - static_cast<double>(model.loopStart),
                                                   static_cast<double>(model.loopEnd) - window.preStart),
                                   asset->sampleRate * 0.005);
        if (ramp > 0.0)
        {
            const auto distance = head.wrapped ? window.postEnd - head.position : head.position - window.preStart;
            m *= std::clamp(distance / ramp, 0.0, 1.0);
        }
    }
    return static_cast<float>(m);
}

float PlaybackEngine::tempoClick() noexcept
{
    if (! clickOn && ! (clickLevel > 0.0))
        return 0.0f;

    const auto rampFrames = deviceRate * 0.005; // 5 ms
    const auto rampStep = rampFrames > 1.0 ? 1.0 / rampFrames : 1.0;
    // render calls this once per frame, so clickLevel moves one 5 ms ramp step per frame, up while
    // the click is on and down after it is switched off.
    clickLevel = clickOn ? std::min(clickLevel + rampStep, 1.0) : std::max(clickLevel - rampStep, 0.0);
    if (! (clickLevel > 0.0) || ! (clickBpm > 0.0) || asset == nullptr || ! (asset->sampleRate > 0.0))
        return 0.0f;

    // The beat grid is tied to source time, so a click stays on the same audio when the head wraps.
    const auto t = voice.position / asset->sampleRate - clickOffset;
    if (! (t >= 0.0))
        return 0.0f;
    const auto beat = 60.0 / clickBpm;
    // At 120 BPM a beat is 0.5 s; only the first 18 ms of each beat sound.
    const auto phase = t - std::floor(t / beat) * beat;
    constexpr double clickSeconds = 0.018;
    if (! (phase >= 0.0 && phase < clickSeconds))
        return 0.0f;

    const auto rise = std::sin(std::min(phase / 0.001, 1.0) * pi / 2.0);
    const auto decay = 1.0 - phase / clickSeconds;
    const auto tone = 0.6 * std::sin(2.0 * pi * 1600.0 * phase) + 0.4 * std::sin(2.0 * pi * 2400.0 * phase);
    return static_cast<float>(tone * 0.16 * clickLevel * rise * rise * decay * decay / clickGain);
}

bool PlaybackEngine::canPlay() const noexcept
{
    if (asset == nullptr || mode == Audition::stop || ! (asset->sampleRate > 0.0) || ! std::isfinite(asset->sampleRate))
        return false;
    const auto frames = asset->frameCount();
    if (mode == Audition::playFile)
        return 0 <= model.start && model.start < model.end && model.end <= frames;
    return model.writable(frames);
}

PlaybackEngine::SeamWindow PlaybackEngine::seamWindow(const Voice& head) const noexcept
{
    const auto rate = asset != nullptr ? asset->sampleRate : 0.0;
    const auto before = framesOfMs(rate, seamBeforeMs);
    const auto after = framesOfMs(rate, seamAfterMs);
    const auto fade = static_cast<double>(head.crossfade.fade);
    const auto overlap = head.crossfade.isSustain() ? 0.0 : fade;
    const auto loopStart = static_cast<double>(model.loopStart);
    const auto loopEnd = static_cast<double>(model.loopEnd);

    SeamWindow window;
    // preStart lies before Loop End by at least the fade, so the whole crossfade is heard, but
    // never before Loop Start; restart matches where advance wraps the head.
    window.preStart = std::max(loopEnd - std::max(before, fade), loopStart);
    window.restart = loopStart + overlap;
    window.postEnd = std::min(window.restart + after, loopEnd);
    return window;
}

void PlaybackEngine::stop() noexcept
{
    playing = false;
    declickRemaining = 0;
    clickLevel = 0.0;
}
} // namespace quillmere

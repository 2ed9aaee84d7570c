#include "engine/AudioRender.h"

#include "engine/CrossfadeDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quillmere
{
namespace
{
float at(const harrowgleam::AudioAsset& asset, size_t channel, int64_t frame) noexcept
{
    if (channel >= asset.channels.size() || frame < 0)
        return 0.0f;
    const auto& samples = asset.channels[channel];
    return static_cast<size_t>(frame) < samples.size() ? samples[static_cast<size_t>(frame)] : 0.0f;
}
}

void encodeSample(float v, const SampleEncoding& encoding, uint8_t* out) noexcept
{
    uint32_t word = 0;
    if (encoding.isFloat)
    {
        std::memcpy(&word, &v, sizeof word);
    }
    else
    {
        const double full = std::ldexp(1.0, static_cast<int>(encoding.bits) - 1);
        const double level = std::clamp(std::round(static_cast<double>(v) * full), -full, full - 1.0);
        auto value = static_cast<int64_t>(level);
        if (encoding.unsignedBytes)
            value += 128;
        word = static_cast<uint32_t>(value);
    }
    const uint32_t count = encoding.bytes();
    for (uint32_t i = 0; i < count; ++i)
        out[encoding.bigEndian ? count - 1 - i : i] = static_cast<uint8_t>(word >> (8 * i));
}

float AudioRender::sample(const harrowgleam::AudioAsset& asset, size_t channel, int64_t frame) const noexcept
{
    float x = at(asset, channel, frame);
    if (seam && fade > 0 && frame >= loopEnd - fade && frame < loopEnd)
    {
        const auto weights = CrossfadeDSP::gains(static_cast<double>(frame - (loopEnd - fade)) / static_cast<double>(fade), curve);
        // The tail fades into the audio just before Loop Start, as playback mixes it.
        const double s = at(asset, channel, frame - (loopEnd - loopStart));
        x = static_cast<float>(std::fma(weights.out, static_cast<double>(x), weights.in * s));
    }
    return static_cast<float>(gain * static_cast<double>(x));
}

void AudioRender::encode(const harrowgleam::AudioAsset& asset, const SampleEncoding& encoding, int64_t first,
                         int64_t count, uint8_t* out) const
{
    const size_t channels = asset.channels.size();
    const uint32_t width = encoding.bytes();
    for (int64_t frame = first; frame < first + count; ++frame)
        for (size_t channel = 0; channel < channels; ++channel)
        {
            const float v = sample(asset, channel, frame);
            if (! std::isfinite(v) || std::fabs(v) > 1.0f)
                throw std::runtime_error(
                    "Audio would clip: preview Normalize again or reduce the crossfade before exporting");
            encodeSample(v, encoding, out);
            out += width;
        }
}
}

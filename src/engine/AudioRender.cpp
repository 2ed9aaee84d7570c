/*
 * Renders frames of an asset for export and encodes them into PCM or float bytes.
 * AudioRender::sample mixes the crossfade tail over the audio before Loop Start on frames where
 * mixes holds, and applies scaled to every value. encode picks one Storer layout from the encoding
 * and runs encodeFrames over it. encodeFrames rejects the first value that is beyond ±1 or not
 * finite. encodeSample packs a single value with the same rounding, but through run-time branches.
 */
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
    // A channel or frame outside the asset reads as silence, so the mix may look back before frame
    // 0.
    if (channel >= asset.channels.size() || frame < 0)
        return 0.0f;
    const auto& samples = asset.channels[channel];
    return static_cast<size_t>(frame) < samples.size() ? samples[static_cast<size_t>(frame)] : 0.0f;
}
} // namespace

namespace
{
/** Integer full scale of an encoding, 2^(bits - 1); 0 for float. */
double fullScale(const SampleEncoding& encoding) noexcept
{
    // For example, 16 bits gives 32768 and 8 bits gives 128.
    return encoding.isFloat ? 0.0 : std::ldexp(1.0, static_cast<int>(encoding.bits) - 1);
}

void store(float v, const SampleEncoding& encoding, double full, uint8_t* out) noexcept
{
    uint32_t word = 0;
    if (encoding.isFloat)
    {
        std::memcpy(&word, &v, sizeof word);
    }
    else
    {
        // v x full is exact in double, so adding a half and truncating rounds half away from zero.
        const double scaled = static_cast<double>(v) * full;
        // The clamp keeps the top value inside the signed range: with 16 bits, v = 1.0 scales to
        // 32768 and is stored as 32767, while -1.0 stays -32768.
        const double level = std::clamp(std::trunc(scaled + std::copysign(0.5, scaled)), -full, full - 1.0);
        auto value = static_cast<int64_t>(level);
        // Unsigned 8-bit data stores silence as 128, so -128..127 maps to 0..255.
        if (encoding.unsignedBytes)
            value += 128;
        // A negative value wraps to two's complement, and only its low bytes() bytes are written.
        word = static_cast<uint32_t>(value);
    }
    const uint32_t count = encoding.bytes();
    if (encoding.bigEndian)
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(word >> (8 * (count - 1 - i)));
    else
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(word >> (8 * i));
}
} // namespace

void encodeSample(float v, const SampleEncoding& encoding, uint8_t* out) noexcept
{
    store(v, encoding, fullScale(encoding), out);
}

float AudioRender::sample(const harrowgleam::AudioAsset& asset, size_t channel, int64_t frame) const noexcept
{
    float x = at(asset, channel, frame);
    if (mixes(frame))
    {
        // The fade position is 0 at frame loopEnd - fade and rises by 1/fade per frame toward
        // loopEnd.
        const auto weights =
            CrossfadeDSP::gains(static_cast<double>(frame - (loopEnd - fade)) / static_cast<double>(fade), curve);
        // The tail fades into the audio just before Loop Start, as playback mixes it.
        const double s = at(asset, channel, frame - (loopEnd - loopStart));
        // Computes out·x + in·s with a single rounding.
        x = static_cast<float>(std::fma(weights.out, static_cast<double>(x), weights.in * s));
    }
    return scaled(x);
}

namespace
{
template <uint32_t Width, bool BigEndian, bool IsFloat, bool UnsignedBytes> struct Storer
{
    static constexpr size_t width = Width;
    double full;

    void operator()(float v, uint8_t* out) const noexcept
    {
        uint32_t word = 0;
        if constexpr (IsFloat)
        {
            std::memcpy(&word, &v, sizeof word);
        }
        else
        {
            // |v| <= 1 was tested, so the conversion, which truncates, cannot overflow.
            const double scaled = static_cast<double>(v) * full;
            const auto top = static_cast<int64_t>(full);
            auto value = std::clamp(static_cast<int64_t>(scaled + std::copysign(0.5, scaled)), -top, top - 1);
            if constexpr (UnsignedBytes)
                value += 128;
            word = static_cast<uint32_t>(value);
        }
        for (uint32_t i = 0; i < Width; ++i)
            out[i] = static_cast<uint8_t>(word >> (8 * (BigEndian ? Width - 1 - i : i)));
    }
};

[[noreturn]] void clipped()
{
    throw std::runtime_error("Audio would clip: preview Normalize again or reduce the crossfade before exporting");
}

template <typename Store>
void encodeFrames(const AudioRender& render, const harrowgleam::AudioAsset& asset, int64_t first, int64_t count,
                  uint8_t* out, Store store)
{
    constexpr size_t maxChannels = 2;
    const size_t channels = asset.channels.size();
    const float* data[maxChannels] = {};
    for (size_t channel = 0; channel < std::min(channels, maxChannels); ++channel)
        data[channel] = asset.channels[channel].data();
    const int64_t frames = asset.frameCount();

    for (int64_t frame = first; frame < first + count; ++frame)
    {
        // The fast path indexes the channel pointers directly. It is taken only when at most two
        // channels exist, the frame lies inside the asset and no crossfade mixes it. Any other
        // frame goes through sample(), which checks its bounds.
        const bool plain = channels <= maxChannels && frame >= 0 && frame < frames && ! render.mixes(frame);
        for (size_t channel = 0; channel < channels; ++channel)
        {
            const float v = plain ? render.scaled(data[channel][frame]) : render.sample(asset, channel, frame);
            if (! (std::fabs(v) <= 1.0f)) // also refuses NaN and infinity
                clipped();
            store(v, out);
            out += Store::width;
        }
    }
}
} // namespace

void AudioRender::encode(const harrowgleam::AudioAsset& asset, const SampleEncoding& encoding, int64_t first,
                         int64_t count, uint8_t* out) const
{
    const double full = fullScale(encoding);
    const auto run = [&](auto store) { encodeFrames(*this, asset, first, count, out, store); };
    if (encoding.isFloat)
    {
        if (encoding.bigEndian)
            run(Storer<4, true, true, false>{full});
        else
            run(Storer<4, false, true, false>{full});
        return;
    }
    // One loop per layout, so that the per-sample work has no decisions left in it.
    switch (encoding.bits * 2 + (encoding.bigEndian ? 1 : 0))
    {
    case 16:
        if (encoding.unsignedBytes)
            run(Storer<1, false, false, true>{full});
        else
            run(Storer<1, false, false, false>{full});
        break;
    case 17:
        run(Storer<1, true, false, false>{full});
        break;
    case 32:
        run(Storer<2, false, false, false>{full});
        break;
    case 33:
        run(Storer<2, true, false, false>{full});
        break;
    case 48:
        run(Storer<3, false, false, false>{full});
        break;
    case 49:
        run(Storer<3, true, false, false>{full});
        break;
    case 64:
        run(Storer<4, false, false, false>{full});
        break;
    default:
        run(Storer<4, true, false, false>{full});
        break;
    }
}
} // namespace quillmere

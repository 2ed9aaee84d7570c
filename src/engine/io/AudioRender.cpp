/*
 * Turns a decoded asset into the bytes of a container's sample data. withStorer maps a
 * SampleEncoding to one Storer type, once per call, so the per-sample store has no branches left
 * in it. encodeFrames splits the requested frames into long runs that only need the gain, handled
 * by encodeScaled, and single frames that take the general sample() path. That path covers the
 * X-Fade region, frames outside the asset, and assets with no channel or more than two. Every
 * value passes through put, which refuses anything non-finite or beyond ±1 before storing it.
 */
#include "engine/io/AudioRender.h"

#include "engine/dsp/CrossfadeDSP.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace quillmere
{
namespace
{
// Reads as 0 for a channel the asset lacks, a negative frame, or a frame past that channel's
// length, so callers may ask for any frame.
float at(const harrowgleam::AudioAsset& asset, size_t channel, int64_t frame) noexcept
{
    if (channel >= asset.channels.size() || frame < 0)
        return 0.0f;
    const auto& samples = asset.channels[channel];
    return static_cast<size_t>(frame) < samples.size() ? samples[static_cast<size_t>(frame)] : 0.0f;
}
} // namespace

float AudioRender::sample(const harrowgleam::AudioAsset& asset, size_t channel, int64_t frame) const noexcept
{
    float x = at(asset, channel, frame);
    if (mixes(frame))
    {
        // The position across the fade runs from 0 up to just under 1: with loopEnd 1000 and fade
        // 100, frame 950 gives 0.5.
        const auto weights =
            CrossfadeDSP::gains(static_cast<double>(frame - (loopEnd - fade)) / static_cast<double>(fade), curve);
        // The tail fades into the audio just before Loop Start, as playback mixes it.
        const double s = at(asset, channel, frame - (loopEnd - loopStart));
        x = static_cast<float>(std::fma(weights.out, static_cast<double>(x), weights.in * s));
    }
    return scaled(x);
}

namespace
{
template <uint32_t Width, bool BigEndian, bool IsFloat, bool UnsignedBytes> struct Storer
{
    static constexpr size_t width = Width;
    // The integer full-scale value, 2^(bits-1): 32768 for 16-bit and 128 for 8-bit.
    static constexpr double full = IsFloat ? 0.0 : double(uint64_t(1) << (Width * 8 - 1));

    void operator()(float v, uint8_t* out) const noexcept
    {
        uint32_t word = 0;
        if constexpr (IsFloat)
        {
            std::memcpy(&word, &v, sizeof word);
        }
        else
        {
            // v x full is exact in double, so adding a half and truncating rounds half away from zero;
            // holding the level in double first keeps the conversion defined for any finite v.
            const double scaled = static_cast<double>(v) * full;
            // For 16-bit, v 0.5 gives 16384.5, which truncates to 16384; v 1.0 gives 32768.5,
            // which is held at 32767; v -1.0 gives -32768.5, which is held at -32768.
            const double level = std::clamp(scaled + std::copysign(0.5, scaled), -full, full - 1.0);
            // A negative level wraps to two's complement and only its low Width bytes are stored.
            // For unsigned 8-bit, v 0 gives 0 + 128 = 128.
            word = static_cast<uint32_t>(static_cast<int64_t>(level) + (UnsignedBytes ? 128 : 0));
        }
        // A 3-byte width has no native integer type, so it always takes the per-byte loop.
        if constexpr (Width != 3 && BigEndian == (std::endian::native == std::endian::big))
        {
            // The machine's own order: one store instead of one per byte.
            const auto native = static_cast<
                std::conditional_t<Width == 1, uint8_t, std::conditional_t<Width == 2, uint16_t, uint32_t>>>(word);
            std::memcpy(out, &native, Width);
        }
        else
        {
            // The least significant byte goes last for big-endian and first for little-endian.
            for (uint32_t i = 0; i < Width; ++i)
                out[i] = static_cast<uint8_t>(word >> (8 * (BigEndian ? Width - 1 - i : i)));
        }
    }
};

/** Calls run with the Storer of the encoding, so that the per-sample work has no decisions left in it. */
template <typename Run> void withStorer(const SampleEncoding& encoding, Run&& run)
{
    if (encoding.isFloat)
    {
        if (encoding.bigEndian)
            run(Storer<4, true, true, false>{});
        else
            run(Storer<4, false, true, false>{});
        return;
    }
    // The key is twice the width plus 1 for big-endian, so 24-bit big-endian gives 49. Only the
    // little-endian 8-bit case consults unsignedBytes.
    switch (encoding.bits * 2 + (encoding.bigEndian ? 1 : 0))
    {
    case 16:
        if (encoding.unsignedBytes)
            run(Storer<1, false, false, true>{});
        else
            run(Storer<1, false, false, false>{});
        break;
    case 17:
        run(Storer<1, true, false, false>{});
        break;
    case 32:
        run(Storer<2, false, false, false>{});
        break;
    case 33:
        run(Storer<2, true, false, false>{});
        break;
    case 48:
        run(Storer<3, false, false, false>{});
        break;
    case 49:
        run(Storer<3, true, false, false>{});
        break;
    case 64:
        run(Storer<4, false, false, false>{});
        break;
    default:
        run(Storer<4, true, false, false>{});
        break;
    }
}

[[noreturn]] void clipped()
{
    throw std::runtime_error("Audio would clip: preview Normalize again or reduce the crossfade before exporting");
}

template <typename Store> uint8_t* put(float v, uint8_t* out, Store store)
{
    // The check runs on the final value, after gain and mixing, and relies on a NaN comparison
    // being false.
    if (! (std::fabs(v) <= 1.0f)) // also refuses NaN and infinity
        clipped();
    store(v, out);
    // Returns the pointer just past the sample, so callers chain interleaved stores.
    return out + Store::width;
}

/** Frames that only the gain touches, all inside the asset: the bulk of every render. */
template <size_t Channels, typename Store>
uint8_t* encodeScaled(const AudioRender& render, const float* const* data, int64_t from, int64_t to, uint8_t* out,
                      Store store)
{
    for (int64_t frame = from; frame < to; ++frame)
        for (size_t channel = 0; channel < Channels; ++channel)
            out = put(render.scaled(data[channel][frame]), out, store);
    return out;
}

template <typename Store>
void encodeFrames(const AudioRender& render, const harrowgleam::AudioAsset& asset, int64_t first, int64_t count,
                  uint8_t* out, Store store)
{
    const size_t channels = asset.channels.size();
    std::array<const float*, 2> data{};
    for (size_t channel = 0; channel < std::min(channels, data.size()); ++channel)
        data[channel] = asset.channels[channel].data();
    // Outside [plainFrom, plainTo) and inside the mixed frames every sample takes the general path.
    const int64_t plainFrom = std::max<int64_t>(first, 0);
    int64_t plainTo = first + count;
    for (const auto& samples : asset.channels)
        plainTo = std::min(plainTo, static_cast<int64_t>(samples.size()));
    // Without an active seam the mixed range is empty and sits at plainTo, so it never splits a
    // run.
    const int64_t mixFrom = render.seam && render.fade > 0 ? render.loopEnd - render.fade : plainTo;
    const int64_t mixTo = render.seam && render.fade > 0 ? render.loopEnd : plainTo;

    for (int64_t frame = first; frame < first + count;)
    {
        // With 1000 frames and the fade covering 700 to 800, frames 0–699 and 800–999 are encoded
        // as two scaled runs, and 700–799 frame by frame.
        const int64_t runEnd = frame < mixFrom ? std::min(plainTo, mixFrom) : plainTo;
        const bool mixed = frame >= mixFrom && frame < mixTo;
        // A frame at or past plainTo has runEnd at or before it, so it goes one at a time and
        // reads as silence through sample().
        if (frame < plainFrom || mixed || frame >= runEnd || channels == 0 || channels > data.size())
        {
            for (size_t channel = 0; channel < channels; ++channel)
                out = put(render.sample(asset, channel, frame), out, store);
            ++frame;
            continue;
        }
        out = channels == 1 ? encodeScaled<1>(render, data.data(), frame, runEnd, out, store)
                            : encodeScaled<2>(render, data.data(), frame, runEnd, out, store);
        frame = runEnd;
    }
}
} // namespace

// Stores directly, without put's range check, so an out-of-range value is clamped rather than
// refused.
void encodeSample(float v, const SampleEncoding& encoding, uint8_t* out) noexcept
{
    withStorer(encoding, [&](auto store) { store(v, out); });
}

void AudioRender::encode(const harrowgleam::AudioAsset& asset, const SampleEncoding& encoding, int64_t first,
                         int64_t count, uint8_t* out) const
{
    withStorer(encoding, [&](auto store) { encodeFrames(*this, asset, first, count, out, store); });
}
} // namespace quillmere

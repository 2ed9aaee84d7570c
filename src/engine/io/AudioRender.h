#pragma once

#include "engine/phrase/AudioAsset.h"

#include <cstdint>

namespace quillmere
{
/** How a container stores one sample: width, float or integer, byte order. 8-bit WAV samples are
    unsigned (offset by 128); 8-bit AIFF samples are signed. */
struct SampleEncoding
{
    uint32_t bits = 16;
    bool isFloat = false;
    bool bigEndian = false;
    bool unsignedBytes = false;

    uint32_t bytes() const noexcept { return bits / 8; }
};

/** Stores v in the encoding: float as its 32 bits; integers as v x 2^(bits-1) rounded half away from
    zero and held within the format's range. No dither. v is not NaN. */
void encodeSample(float v, const SampleEncoding& encoding, uint8_t* out) noexcept;

/** The audio a save writes when it renders: the sustain X-Fade mixed into the last fade frames before
    Loop End (Loop End exclusive), then the gain. Frames are source frames of the decoded asset. */
struct AudioRender
{
    bool seam = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    int64_t fade = 0;
    harrowgleam::CrossfadeCurve curve = harrowgleam::CrossfadeCurve::linear;
    double gain = 1.0;

    /** The value of channel c at frame n, before encoding. Frames outside the asset read as 0. */
    float sample(const harrowgleam::AudioAsset& asset, size_t channel, int64_t frame) const noexcept;

    /** Whether frame n is one of the frames the X-Fade mixes. */
    bool mixes(int64_t frame) const noexcept { return seam && fade > 0 && frame >= loopEnd - fade && frame < loopEnd; }

    /** The value of a frame that the X-Fade does not mix: the gain alone. */
    float scaled(float x) const noexcept { return static_cast<float>(gain * static_cast<double>(x)); }

    /** Encodes count frames from frame first, channels interleaved in order, into out (count x
        channels x encoding.bytes() bytes). Throws "Audio would clip: preview Normalize again or
        reduce the crossfade before exporting" for a value that is not finite or beyond +-1. */
    void encode(const harrowgleam::AudioAsset& asset, const SampleEncoding& encoding, int64_t first, int64_t count,
                uint8_t* out) const;
};
} // namespace quillmere

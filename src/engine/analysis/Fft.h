#pragma once

#include "engine/analysis/AnalysisPrimitives.h"

#include <cstddef>

namespace quillmere
{
using analysis::DoublePair;

/** Forward discrete Fourier transforms of a power-of-two number of points, two signals at a time, one
    per lane of DoublePair: lane by lane, each transform is exactly the one of its signal alone.

    Iterative radix-2 decimation in time: a bit-reversal permutation, then butterflies of length
    2, 4, .. size with the twiddle factor exp(-2 pi i / length), advanced from 1 by complex
    multiplication. Nothing is normalised, so bin k holds sum over n of x[n] exp(-2 pi i k n / size).

    Pure and allocation-free apart from per-thread tables; safe on any thread but the audio thread. */
class Fft
{
public:
    static bool isPowerOfTwo(size_t size) noexcept { return size != 0 && (size & (size - 1)) == 0; }

    /** Transforms two signals of size complex points in place: real[i] and imag[i] hold the parts of
        point i of both, lane by lane, and receive their bins. A size that is not a power of two (or
        below 2) leaves the points untouched and returns false. */
    static bool forward(DoublePair* real, DoublePair* imag, size_t size) noexcept;

    /** The transforms of two signals of size real points, the same as forward() of those points with
        imaginary parts 0 (up to rounding), computed through a transform of half the size: input[i]
        holds point i of both; real[k] and imag[k] receive the parts of bin k of both, for k in
        0 .. size / 2 (the others are their complex conjugates). A size that is not a power of two of
        at least 4 writes nothing and returns false. */
    static bool forwardReal(const DoublePair* input, size_t size, DoublePair* real, DoublePair* imag) noexcept;
};
} // namespace quillmere

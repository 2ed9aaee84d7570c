#pragma once

#include "engine/analysis/AnalysisPrimitives.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace quillmere
{
using analysis::DoublePair;

/** Forward discrete Fourier transform of a power-of-two number of complex points, in place.

    Iterative radix-2 decimation in time: a bit-reversal permutation, then butterflies of length
    2, 4, .. size with the twiddle factor exp(-2 pi i / length), advanced from 1 by complex
    multiplication. Nothing is normalised, so bin k holds sum over n of x[n] exp(-2 pi i k n / size).

    Every transform runs two signals at once, one per lane of DoublePair; a single signal rides in
    both lanes. Pure and allocation-free apart from per-thread tables and buffers; safe on any thread
    but the audio thread. */
class Fft
{
public:
    static bool isPowerOfTwo(size_t size) noexcept { return size != 0 && (size & (size - 1)) == 0; }

    /** Transforms data[0 .. size-1]. A size that is not a power of two (or below 2) leaves the data
        untouched and returns false. */
    static bool forward(std::complex<double>* data, size_t size) noexcept;

    static bool forward(std::vector<std::complex<double>>& data) noexcept { return forward(data.data(), data.size()); }

    /** forward() of two signals at once: real[i] and imag[i] hold the parts of point i of both, lane
        by lane, and receive their bins. */
    static bool forward(DoublePair* real, DoublePair* imag, size_t size) noexcept;

    /** The transform of size real points, the same as forward() of those points with imaginary parts
        0 (up to rounding), computed through a transform of half the size. bins receives the
        size / 2 + 1 bins 0 .. size / 2; the others are their complex conjugates. A size that is not
        a power of two of at least 4 writes nothing and returns false. */
    static bool forwardReal(const double* input, size_t size, std::complex<double>* bins) noexcept;

    /** forwardReal() of two signals at once: input[i] holds point i of both, lane by lane; real[k]
        and imag[k] receive the parts of bin k of both, for k in 0 .. size / 2. */
    static bool forwardReal(const DoublePair* input, size_t size, DoublePair* real, DoublePair* imag) noexcept;
};
} // namespace quillmere

#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace quillmere
{
/** Forward discrete Fourier transform of a power-of-two number of complex points, in place.

    Iterative radix-2 decimation in time: a bit-reversal permutation, then butterflies of length
    2, 4, .. size with the twiddle factor exp(-2 pi i / length), advanced from 1 by complex
    multiplication. Nothing is normalised, so bin k holds sum over n of x[n] exp(-2 pi i k n / size).

    Pure and allocation-free apart from a per-thread twiddle table; safe on any thread but the
    audio thread. */
class Fft
{
public:
    static bool isPowerOfTwo(size_t size) noexcept { return size != 0 && (size & (size - 1)) == 0; }

    /** Transforms data[0 .. size-1]. A size that is not a power of two (or below 2) leaves the data
        untouched and returns false. */
    static bool forward(std::complex<double>* data, size_t size) noexcept;

    static bool forward(std::vector<std::complex<double>>& data) noexcept { return forward(data.data(), data.size()); }

    /** The transform of size real points, the same as forward() of those points with imaginary parts
        0 (up to rounding), computed through a transform of half the size. bins receives the
        size / 2 + 1 bins 0 .. size / 2; the others are their complex conjugates. A size that is not
        a power of two of at least 4 writes nothing and returns false. */
    static bool forwardReal(const double* input, size_t size, std::complex<double>* bins) noexcept;
};
} // namespace quillmere

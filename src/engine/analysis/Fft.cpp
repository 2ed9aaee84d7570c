#include "engine/analysis/Fft.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace quillmere
{
namespace
{
// Plain arithmetic on the parts: std::complex multiplication goes through the slow
// NaN-recovering library call, and the inputs here are always finite.
struct Twiddle
{
    double re;
    double im;
};
} // namespace

bool Fft::forward(std::complex<double>* data, size_t size) noexcept
{
    if (size < 2 || ! isPowerOfTwo(size))
        return false;

    // The permutation and the twiddles depend on the size alone, and callers transform many frames
    // of a few sizes, so each thread keeps them per size.
    struct Tables
    {
        std::vector<uint32_t> reversed;
        std::vector<Twiddle> twiddles; // the stage of length L keeps its L/2 twiddles from index L/2 on
    };
    thread_local std::array<Tables, 8 * sizeof(size_t)> bySize;
    auto order = 0;
    while ((size_t{1} << order) < size)
        ++order;
    auto& tables = bySize[static_cast<size_t>(order)];
    if (tables.reversed.size() != size)
    {
        try
        {
            tables.reversed.assign(size, 0);
            tables.twiddles.assign(size, {});
        }
        catch (...)
        {
            tables.reversed.clear();
            return false;
        }
        for (size_t i = 1, j = 0; i < size; ++i)
        {
            auto bit = size >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j |= bit;
            tables.reversed[i] = static_cast<uint32_t>(j);
        }
        for (size_t length = 2; length <= size; length <<= 1)
        {
            const auto angle = -2.0 * std::numbers::pi / static_cast<double>(length);
            const Twiddle step{std::cos(angle), std::sin(angle)};
            Twiddle w{1.0, 0.0};
            for (size_t k = 0; k < length / 2; ++k)
            {
                tables.twiddles[length / 2 + k] = w;
                w = {w.re * step.re - w.im * step.im, w.re * step.im + w.im * step.re};
            }
        }
    }
    const auto& reversed = tables.reversed;
    const auto& twiddles = tables.twiddles;
    for (size_t i = 1; i < size; ++i)
        if (i < reversed[i])
            std::swap(data[i], data[reversed[i]]);

    auto* values = reinterpret_cast<double*>(data);
    for (size_t length = 2; length <= size; length <<= 1)
    {
        const auto half = length / 2;
        const auto* stage = twiddles.data() + half;
        for (size_t block = 0; block < size; block += length)
        {
            for (size_t k = 0; k < half; ++k)
            {
                auto* top = values + 2 * (block + k);
                auto* bottom = values + 2 * (block + k + half);
                const auto& t = stage[k];
                const auto vRe = bottom[0] * t.re - bottom[1] * t.im;
                const auto vIm = bottom[0] * t.im + bottom[1] * t.re;
                const auto uRe = top[0];
                const auto uIm = top[1];
                top[0] = uRe + vRe;
                top[1] = uIm + vIm;
                bottom[0] = uRe - vRe;
                bottom[1] = uIm - vIm;
            }
        }
    }
    return true;
}

bool Fft::forwardReal(const double* input, size_t size, std::complex<double>* bins) noexcept
{
    if (size < 4 || ! isPowerOfTwo(size))
        return false;

    // Even points as real parts, odd points as imaginary parts: one transform of half the size
    // holds both halves' spectra, which the split below separates.
    const auto half = size / 2;
    for (size_t k = 0; k < half; ++k)
        bins[k] = {input[2 * k], input[2 * k + 1]};
    if (! forward(bins, half))
        return false;

    thread_local std::array<std::vector<Twiddle>, 8 * sizeof(size_t)> bySize;
    auto order = 0;
    while ((size_t{1} << order) < size)
        ++order;
    auto& split = bySize[static_cast<size_t>(order)];
    if (split.size() != size / 4 + 1)
    {
        try
        {
            split.resize(size / 4 + 1);
        }
        catch (...)
        {
            return false;
        }
        for (size_t k = 0; k < split.size(); ++k)
        {
            const auto angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
            split[k] = {std::cos(angle), std::sin(angle)};
        }
    }

    const auto z0 = bins[0];
    bins[0] = {z0.real() + z0.imag(), 0.0};
    bins[half] = {z0.real() - z0.imag(), 0.0};
    for (size_t k = 1; k <= size / 4; ++k)
    {
        const auto m = half - k;
        const auto a = bins[k];
        const auto b = bins[m];
        // even = (Z[k] + conj(Z[m])) / 2, odd = (Z[k] - conj(Z[m])) / 2i
        const auto evenRe = 0.5 * (a.real() + b.real());
        const auto evenIm = 0.5 * (a.imag() - b.imag());
        const auto oddRe = 0.5 * (a.imag() + b.imag());
        const auto oddIm = -0.5 * (a.real() - b.real());
        const auto& w = split[k];
        const auto turnedRe = w.re * oddRe - w.im * oddIm;
        const auto turnedIm = w.re * oddIm + w.im * oddRe;
        bins[k] = {evenRe + turnedRe, evenIm + turnedIm};
        if (m != k)
            bins[m] = {evenRe - turnedRe, -(evenIm - turnedIm)};
    }
    return true;
}
} // namespace quillmere

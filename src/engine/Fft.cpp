#include "engine/Fft.h"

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
}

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
    while ((size_t { 1 } << order) < size)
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
            const Twiddle step { std::cos(angle), std::sin(angle) };
            Twiddle w { 1.0, 0.0 };
            for (size_t k = 0; k < length / 2; ++k)
            {
                tables.twiddles[length / 2 + k] = w;
                w = { w.re * step.re - w.im * step.im, w.re * step.im + w.im * step.re };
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
}

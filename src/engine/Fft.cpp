#include "engine/Fft.h"

#include <cmath>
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

    for (size_t i = 1, j = 0; i < size; ++i)
    {
        auto bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    // The twiddles of one stage are the same for every block, so they are advanced once per stage.
    thread_local std::vector<Twiddle> twiddles;
    if (twiddles.size() < size / 2)
    {
        try
        {
            twiddles.resize(size / 2);
        }
        catch (...)
        {
            return false;
        }
    }

    auto* values = reinterpret_cast<double*>(data);
    for (size_t length = 2; length <= size; length <<= 1)
    {
        const auto half = length / 2;
        const auto angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const Twiddle step { std::cos(angle), std::sin(angle) };
        Twiddle w { 1.0, 0.0 };
        for (size_t k = 0; k < half; ++k)
        {
            twiddles[k] = w;
            w = { w.re * step.re - w.im * step.im, w.re * step.im + w.im * step.re };
        }

        for (size_t block = 0; block < size; block += length)
        {
            for (size_t k = 0; k < half; ++k)
            {
                auto* top = values + 2 * (block + k);
                auto* bottom = values + 2 * (block + k + half);
                const auto& t = twiddles[k];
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

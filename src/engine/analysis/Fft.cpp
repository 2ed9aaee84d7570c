#include "engine/analysis/Fft.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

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

int orderOf(size_t size) noexcept
{
    auto order = 0;
    while ((size_t{1} << order) < size)
        ++order;
    return order;
}

/** The permutation and the twiddles of one size: they depend on the size alone, and callers transform
    many frames of a few sizes, so each thread keeps them per size. */
struct Tables
{
    std::vector<uint32_t> reversed;
    std::vector<Twiddle> twiddles; // the stage of length L keeps its L/2 twiddles from index L/2 on
};

const Tables* tablesFor(size_t size) noexcept
{
    thread_local std::array<Tables, 8 * sizeof(size_t)> bySize;
    auto& tables = bySize[static_cast<size_t>(orderOf(size))];
    if (tables.reversed.size() == size)
        return &tables;
    try
    {
        tables.reversed.assign(size, 0);
        tables.twiddles.assign(size, {});
    }
    catch (...)
    {
        tables.reversed.clear();
        return nullptr;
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
    return &tables;
}

/** exp(-2 pi i k / size) for k in 0 .. size / 4, which separates the spectra of the even and the odd
    points of a real transform; per thread and size like the tables above. */
const std::vector<Twiddle>* splitFor(size_t size) noexcept
{
    thread_local std::array<std::vector<Twiddle>, 8 * sizeof(size_t)> bySize;
    auto& split = bySize[static_cast<size_t>(orderOf(size))];
    if (split.size() == size / 4 + 1)
        return &split;
    try
    {
        split.resize(size / 4 + 1);
    }
    catch (...)
    {
        split.clear();
        return nullptr;
    }
    for (size_t k = 0; k < split.size(); ++k)
    {
        const auto angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        split[k] = {std::cos(angle), std::sin(angle)};
    }
    return &split;
}

/** A butterfly: the bottom point turned by the twiddle t, then added to and taken from the top point. */
inline void butterfly(DoublePair& topRe, DoublePair& topIm, DoublePair& bottomRe, DoublePair& bottomIm,
                      Twiddle t) noexcept
{
    const auto vRe = bottomRe * t.re - bottomIm * t.im;
    const auto vIm = bottomRe * t.im + bottomIm * t.re;
    const auto uRe = topRe;
    const auto uIm = topIm;
    topRe = uRe + vRe;
    topIm = uIm + vIm;
    bottomRe = uRe - vRe;
    bottomIm = uIm - vIm;
}

/** Two stages at once on the four points at first, first + step, first + 2 step and first + 3 step:
    the butterflies of the stage of length 2 step (twiddle inner) on the two pairs step apart, then
    those of the stage of length 4 step (twiddles outer and outerHalf) on the pairs 2 step apart. Each
    butterfly is the arithmetic of running the stages one after the other; only the loads and stores
    between them are saved. */
inline void twoStages(DoublePair* real, DoublePair* imag, size_t first, size_t step, Twiddle inner, Twiddle outer,
                      Twiddle outerHalf) noexcept
{
    const auto a = first;
    const auto b = first + step;
    const auto c = first + 2 * step;
    const auto d = first + 3 * step;
    auto aRe = real[a], aIm = imag[a], bRe = real[b], bIm = imag[b];
    auto cRe = real[c], cIm = imag[c], dRe = real[d], dIm = imag[d];
    butterfly(aRe, aIm, bRe, bIm, inner);
    butterfly(cRe, cIm, dRe, dIm, inner);
    butterfly(aRe, aIm, cRe, cIm, outer);
    butterfly(bRe, bIm, dRe, dIm, outerHalf);
    real[a] = aRe;
    imag[a] = aIm;
    real[b] = bRe;
    imag[b] = bIm;
    real[c] = cRe;
    imag[c] = cIm;
    real[d] = dRe;
    imag[d] = dIm;
}

/** The butterflies of every stage on points already in bit-reversed order, the stages two at a time
    (the last alone when their number is odd). */
void butterflies(DoublePair* real, DoublePair* imag, size_t size, const Twiddle* twiddles) noexcept
{
    size_t length = 2; // of the first stage still to run
    for (; 2 * length <= size; length *= 4)
    {
        // Stage length: twiddles from length / 2 on; stage 2 length: from length on.
        const auto half = length / 2;
        for (size_t block = 0; block < size; block += 2 * length)
            for (size_t k = 0; k < half; ++k)
                twoStages(real, imag, block + k, half, twiddles[half + k], twiddles[length + k],
                          twiddles[length + half + k]);
    }
    if (length <= size)
    {
        const auto half = length / 2;
        for (size_t block = 0; block < size; block += length)
            for (size_t k = 0; k < half; ++k)
                butterfly(real[block + k], imag[block + k], real[block + k + half], imag[block + k + half],
                          twiddles[half + k]);
    }
}
} // namespace

bool Fft::forward(DoublePair* real, DoublePair* imag, size_t size) noexcept
{
    if (size < 2 || ! isPowerOfTwo(size))
        return false;
    const auto* tables = tablesFor(size);
    if (tables == nullptr)
        return false;

    const auto& reversed = tables->reversed;
    for (size_t i = 1; i < size; ++i)
        if (i < reversed[i])
        {
            std::swap(real[i], real[reversed[i]]);
            std::swap(imag[i], imag[reversed[i]]);
        }
    butterflies(real, imag, size, tables->twiddles.data());
    return true;
}

bool Fft::forwardReal(const DoublePair* input, size_t size, DoublePair* real, DoublePair* imag) noexcept
{
    if (size < 4 || ! isPowerOfTwo(size))
        return false;
    const auto* split = splitFor(size);
    if (split == nullptr)
        return false;

    // Even points as real parts, odd points as imaginary parts: one transform of half the size
    // holds both halves' spectra, which the split below separates.
    // They are packed straight into bit-reversed order, which spares the transform its permutation.
    const auto half = size / 2;
    const auto* tables = tablesFor(half);
    if (tables == nullptr)
        return false;
    for (size_t k = 0; k < half; ++k)
    {
        const auto to = tables->reversed[k];
        real[to] = input[2 * k];
        imag[to] = input[2 * k + 1];
    }
    butterflies(real, imag, half, tables->twiddles.data());

    const DoublePair zero{0.0, 0.0};
    const auto z0Re = real[0];
    const auto z0Im = imag[0];
    real[0] = z0Re + z0Im;
    imag[0] = zero;
    real[half] = z0Re - z0Im;
    imag[half] = zero;
    for (size_t k = 1; k <= size / 4; ++k)
    {
        const auto m = half - k;
        const auto aRe = real[k];
        const auto aIm = imag[k];
        const auto bRe = real[m];
        const auto bIm = imag[m];
        // even = (Z[k] + conj(Z[m])) / 2, odd = (Z[k] - conj(Z[m])) / 2i
        const auto evenRe = 0.5 * (aRe + bRe);
        const auto evenIm = 0.5 * (aIm - bIm);
        const auto oddRe = 0.5 * (aIm + bIm);
        const auto oddIm = -0.5 * (aRe - bRe);
        const auto w = (*split)[k];
        const auto turnedRe = w.re * oddRe - w.im * oddIm;
        const auto turnedIm = w.re * oddIm + w.im * oddRe;
        real[k] = evenRe + turnedRe;
        imag[k] = evenIm + turnedIm;
        if (m != k)
        {
            real[m] = evenRe - turnedRe;
            imag[m] = -(evenIm - turnedIm);
        }
    }
    return true;
}

} // namespace quillmere

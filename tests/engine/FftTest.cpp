/*
 * Checks Fft against a direct O(n²) DFT. The transforms work on two signals at once: each
 * DoublePair holds one value of each, in lane 0 and lane 1, and lanesOf packs two complex signals
 * into separate real and imaginary arrays of pairs. forward transforms complex data in place,
 * while forwardReal reads real points and writes the first size/2 + 1 bins to its output arrays.
 * Random inputs come from fixed seeds, so every run checks the same numbers.
 */
#include "engine/analysis/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using quillmere::DoublePair;
using quillmere::Fft;

namespace
{
using Signal = std::vector<std::complex<double>>;

// Taking k·t modulo n keeps the angle within one turn; the exponential repeats every n, so the
// factor is the same, but its argument stays small and accurate for large k and t.
Signal naiveDft(const Signal& input)
{
    const auto n = input.size();
    Signal output(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t)
            output[k] += input[t] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * t % n) /
                                                        static_cast<double>(n));
    return output;
}

/** Two signals, one per lane, the way the transforms take them. */
struct Lanes
{
    std::vector<DoublePair> real;
    std::vector<DoublePair> imag;
};

// Both signals must have the same length, since the second is indexed by the size of the first.
Lanes lanesOf(const Signal& first, const Signal& second)
{
    Lanes lanes;
    for (size_t i = 0; i < first.size(); ++i)
    {
        lanes.real.push_back(DoublePair{first[i].real(), second[i].real()});
        lanes.imag.push_back(DoublePair{first[i].imag(), second[i].imag()});
    }
    return lanes;
}

// A real signal gets zero imaginary parts, which lets the real-transform tests keep only the real
// array of the lanes.
Signal randomSignal(std::mt19937& generator, size_t size, bool real)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Signal signal(size);
    for (auto& value : signal)
        value = {uniform(generator), real ? 0.0 : uniform(generator)};
    return signal;
}

void expectNear(const Lanes& bins, size_t lane, const Signal& expected, size_t count)
{
    // The tolerance grows with the size because rounding error sums over n terms: 2e-9 at size 2,
    // about 1e-6 at 1024.
    const auto tolerance = 1e-9 * static_cast<double>(expected.size());
    for (size_t k = 0; k < count; ++k)
    {
        EXPECT_NEAR(bins.real[k][lane], expected[k].real(), tolerance) << "lane " << lane << ", bin " << k;
        EXPECT_NEAR(bins.imag[k][lane], expected[k].imag(), tolerance) << "lane " << lane << ", bin " << k;
    }
}
} // namespace

TEST(FftTest, MatchesNaiveDftForEveryPowerOfTwoUpTo1024InBothLanes)
{
    std::mt19937 generator(7);
    // Ten sizes, from 2 through 1024, each double the last.
    for (size_t size = 2; size <= 1024; size *= 2)
    {
        SCOPED_TRACE(size);
        const auto first = randomSignal(generator, size, false);
        const auto second = randomSignal(generator, size, false);
        auto lanes = lanesOf(first, second);
        ASSERT_TRUE(Fft::forward(lanes.real.data(), lanes.imag.data(), size));
        expectNear(lanes, 0, naiveDft(first), size);
        expectNear(lanes, 1, naiveDft(second), size);
    }
}

TEST(FftTest, RefusesSizesThatAreNotPowersOfTwoAndLeavesThemUntouched)
{
    // Zero and one are refused as well, and the inputs must come back unchanged rather than partly
    // transformed.
    for (const size_t size : {0, 1, 3, 6, 100})
    {
        SCOPED_TRACE(size);
        std::vector<DoublePair> real(size, DoublePair{1.0, 1.0});
        std::vector<DoublePair> imag(size, DoublePair{2.0, 2.0});
        EXPECT_FALSE(Fft::forward(real.data(), imag.data(), size));
        for (size_t i = 0; i < size; ++i)
        {
            EXPECT_EQ(real[i][0], 1.0);
            EXPECT_EQ(imag[i][1], 2.0);
        }
    }

    std::vector<DoublePair> bins(4, DoublePair{7.0, 7.0});
    const DoublePair two[] = {{1.0, 1.0}, {2.0, 2.0}};
    // The real transform refuses two points, while the sizes it is tested with here start at 4;
    // the output bins must keep their 7.0.
    EXPECT_FALSE(Fft::forwardReal(two, 2, bins.data(), bins.data()));
    EXPECT_EQ(bins[0][0], 7.0);
}

TEST(FftTest, RealTransformMatchesNaiveDftOfRealPointsInBothLanes)
{
    std::mt19937 generator(11);
    for (size_t size = 4; size <= 1024; size *= 2)
    {
        SCOPED_TRACE(size);
        const auto first = randomSignal(generator, size, true);
        const auto second = randomSignal(generator, size, true);
        const auto points = lanesOf(first, second).real;
        // A real input of n points has n/2 + 1 independent bins, and the rest mirror them as
        // conjugates, so only these are compared: for 4 points, bins 0 to 2.
        Lanes bins{std::vector<DoublePair>(size / 2 + 1), std::vector<DoublePair>(size / 2 + 1)};
        ASSERT_TRUE(Fft::forwardReal(points.data(), size, bins.real.data(), bins.imag.data()));
        expectNear(bins, 0, naiveDft(first), size / 2 + 1);
        expectNear(bins, 1, naiveDft(second), size / 2 + 1);
    }
}

TEST(FftTest, EachLaneIsTransformedAsIfAlone)
{
    // Swapping the signals between the lanes swaps their bins bit for bit: no lane reads the other.
    std::mt19937 generator(5);
    for (size_t size = 4; size <= 1024; size *= 2)
    {
        SCOPED_TRACE(size);
        const auto first = randomSignal(generator, size, false);
        const auto second = randomSignal(generator, size, false);
        auto together = lanesOf(first, second);
        auto swapped = lanesOf(second, first);
        ASSERT_TRUE(Fft::forward(together.real.data(), together.imag.data(), size));
        ASSERT_TRUE(Fft::forward(swapped.real.data(), swapped.imag.data(), size));

        const auto points = lanesOf(first, second).real;
        const auto swappedPoints = lanesOf(second, first).real;
        Lanes bins{std::vector<DoublePair>(size / 2 + 1), std::vector<DoublePair>(size / 2 + 1)};
        Lanes swappedBins = bins;
        ASSERT_TRUE(Fft::forwardReal(points.data(), size, bins.real.data(), bins.imag.data()));
        ASSERT_TRUE(Fft::forwardReal(swappedPoints.data(), size, swappedBins.real.data(), swappedBins.imag.data()));
        // EXPECT_EQ, with no tolerance: each lane must give bit-identical bins whichever lane it
        // sits in. Complex bins are compared for every k, real-transform bins only up to size/2.
        for (size_t k = 0; k < size; ++k)
            for (size_t lane = 0; lane < 2; ++lane)
            {
                EXPECT_EQ(together.real[k][lane], swapped.real[k][1 - lane]) << "bin " << k;
                EXPECT_EQ(together.imag[k][lane], swapped.imag[k][1 - lane]) << "bin " << k;
                if (k <= size / 2)
                {
                    EXPECT_EQ(bins.real[k][lane], swappedBins.real[k][1 - lane]) << "real bin " << k;
                    EXPECT_EQ(bins.imag[k][lane], swappedBins.imag[k][1 - lane]) << "real bin " << k;
                }
            }
    }
}

#include "engine/analysis/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using quillmere::Fft;

namespace
{
std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<double>>& input)
{
    const auto n = input.size();
    std::vector<std::complex<double>> output(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t)
            output[k] += input[t] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * t % n) /
                                                        static_cast<double>(n));
    return output;
}
} // namespace

TEST(FftTest, MatchesNaiveDftForEveryPowerOfTwoUpTo1024)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (size_t size = 2; size <= 1024; size *= 2)
    {
        SCOPED_TRACE(size);
        std::vector<std::complex<double>> data(size);
        for (auto& value : data)
            value = {uniform(generator), uniform(generator)};
        const auto expected = naiveDft(data);

        ASSERT_TRUE(Fft::forward(data));
        for (size_t k = 0; k < size; ++k)
        {
            EXPECT_NEAR(data[k].real(), expected[k].real(), 1e-9 * static_cast<double>(size)) << "bin " << k;
            EXPECT_NEAR(data[k].imag(), expected[k].imag(), 1e-9 * static_cast<double>(size)) << "bin " << k;
        }
    }
}

TEST(FftTest, RefusesSizesThatAreNotPowersOfTwoAndLeavesThemUntouched)
{
    for (const size_t size : {0, 1, 3, 6, 100})
    {
        SCOPED_TRACE(size);
        std::vector<std::complex<double>> data(size, {1.0, 2.0});
        EXPECT_FALSE(Fft::forward(data));
        for (const auto& value : data)
            EXPECT_EQ(value, std::complex<double>(1.0, 2.0));
    }
}

TEST(FftTest, RealTransformMatchesNaiveDftOfRealPoints)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (size_t size = 4; size <= 1024; size *= 2)
    {
        SCOPED_TRACE(size);
        std::vector<double> input(size);
        std::vector<std::complex<double>> complexInput(size);
        for (size_t i = 0; i < size; ++i)
        {
            input[i] = uniform(generator);
            complexInput[i] = input[i];
        }
        const auto expected = naiveDft(complexInput);

        std::vector<std::complex<double>> bins(size / 2 + 1);
        ASSERT_TRUE(Fft::forwardReal(input.data(), size, bins.data()));
        for (size_t k = 0; k <= size / 2; ++k)
        {
            EXPECT_NEAR(bins[k].real(), expected[k].real(), 1e-9 * static_cast<double>(size)) << "bin " << k;
            EXPECT_NEAR(bins[k].imag(), expected[k].imag(), 1e-9 * static_cast<double>(size)) << "bin " << k;
        }
    }

    std::vector<std::complex<double>> bins(4, {7.0, 7.0});
    const double two[] = {1.0, 2.0};
    EXPECT_FALSE(Fft::forwardReal(two, 2, bins.data()));
    EXPECT_EQ(bins[0], std::complex<double>(7.0, 7.0));
}

TEST(FftTest, TwoSignalsTransformedTogetherGiveTheBinsOfEachAlone)
{
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (size_t size = 4; size <= 1024; size *= 2)
    {
        SCOPED_TRACE(size);
        std::vector<std::complex<double>> first(size), second(size);
        std::vector<quillmere::DoublePair> real(size), imag(size);
        for (size_t i = 0; i < size; ++i)
        {
            first[i] = {uniform(generator), uniform(generator)};
            second[i] = {uniform(generator), uniform(generator)};
            real[i] = quillmere::DoublePair{first[i].real(), second[i].real()};
            imag[i] = quillmere::DoublePair{first[i].imag(), second[i].imag()};
        }
        ASSERT_TRUE(Fft::forward(first));
        ASSERT_TRUE(Fft::forward(second));
        ASSERT_TRUE(Fft::forward(real.data(), imag.data(), size));
        for (size_t k = 0; k < size; ++k)
        {
            EXPECT_EQ(real[k][0], first[k].real()) << "bin " << k;
            EXPECT_EQ(imag[k][0], first[k].imag()) << "bin " << k;
            EXPECT_EQ(real[k][1], second[k].real()) << "bin " << k;
            EXPECT_EQ(imag[k][1], second[k].imag()) << "bin " << k;
        }

        std::vector<double> left(size), right(size);
        std::vector<quillmere::DoublePair> points(size), realBins(size / 2 + 1), imagBins(size / 2 + 1);
        for (size_t i = 0; i < size; ++i)
        {
            left[i] = uniform(generator);
            right[i] = uniform(generator);
            points[i] = quillmere::DoublePair{left[i], right[i]};
        }
        std::vector<std::complex<double>> leftBins(size / 2 + 1), rightBins(size / 2 + 1);
        ASSERT_TRUE(Fft::forwardReal(left.data(), size, leftBins.data()));
        ASSERT_TRUE(Fft::forwardReal(right.data(), size, rightBins.data()));
        ASSERT_TRUE(Fft::forwardReal(points.data(), size, realBins.data(), imagBins.data()));
        for (size_t k = 0; k <= size / 2; ++k)
        {
            EXPECT_EQ(realBins[k][0], leftBins[k].real()) << "bin " << k;
            EXPECT_EQ(imagBins[k][0], leftBins[k].imag()) << "bin " << k;
            EXPECT_EQ(realBins[k][1], rightBins[k].real()) << "bin " << k;
            EXPECT_EQ(imagBins[k][1], rightBins[k].imag()) << "bin " << k;
        }
    }
}

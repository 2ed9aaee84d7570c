#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Wall-clock timing for the benchmarks that compare themselves with an outside command.
namespace bench
{
/** Seconds the function took. */
template <typename Function> double seconds(Function&& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/** The middle value (the upper one of an even count). */
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace bench

#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// Wall-clock timing for the benchmarks that compare themselves with an outside command: the
// contenders take turns, so that both meet the same load of a shared machine, and each reports the
// median of its runs.
namespace bench
{
/** Seconds the function took. */
template <typename Function> double seconds(Function&& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/** The middle value (the upper one of an even count); 0 for none. */
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/** Runs a shell command and exits the benchmark when it fails, so that a broken reference never
    passes for a fast one. */
inline void shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        std::exit(1);
}

/** A path in single quotes for the shell. */
inline std::string quoted(const std::string& path)
{
    std::string text(1, '\'');
    for (const auto c : path)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + '\'';
}
} // namespace bench

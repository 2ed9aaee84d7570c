#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace bench
{
/** Wall time, peak resident size and success of work run in a child process of its own. */
struct ChildMeasure
{
    double seconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

/** Runs work (returning whether it succeeded) in a forked child, so that the peak resident size is the
    child's own and not raised by earlier cases. An exception counts as failure and its message is printed. */
template <typename Work> ChildMeasure inChild(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    const auto child = ::fork();
    if (child == 0)
    {
        try
        {
            std::_Exit(work() ? 0 : 1);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "%s\n", error.what());
            std::_Exit(1);
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss,
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}
} // namespace bench

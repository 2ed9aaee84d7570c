#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** Runs a helper program as a child process, without a shell, and collects its standard output and
    standard error (interleaved, as the helper wrote them) while it runs, so a talkative helper never
    stalls on a full pipe. The caller's thread blocks until the child has ended.

    Between looks at the output it checks, every pollInterval, whether the cancel flag (may be null)
    is set or the time limit (none = no limit) has passed; either kills the child at once. */
struct HelperProcess
{
    enum class Ending
    {
        exited,    // the child ended by itself; exitCode holds its status
        cancelled, // the cancel flag was seen set; the child was killed
        timedOut,  // the time limit passed; the child was killed
    };

    struct Result
    {
        Ending ending = Ending::exited;
        int exitCode = -1; // -1 when the child was killed or ended by a signal
        std::string output;
    };

    /** Output kept from one run; a helper that writes more loses the excess, not the run. */
    static constexpr size_t outputLimit = 1 << 20;

    /** Throws std::runtime_error carrying startFailure when the program cannot be started. */
    static Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::atomic<bool>* cancel, std::chrono::milliseconds pollInterval,
                      std::optional<std::chrono::milliseconds> timeLimit, const std::string& startFailure);
};
} // namespace quillmere

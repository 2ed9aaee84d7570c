/*
 * Turns the command-line words after the program name into one mode call, chosen by their count
 * and first word. Any std::exception thrown below becomes exit status 1, with its message printed
 * on standard error.
 */
#include "Run.h"

#include "Build.h"
#include "Extract.h"
#include "Merge.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace native
{
int run(int argc, const char* const* argv)
{
    try
    {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));

        // Two words with no flag means build mode: the input spool and the output library. The
        // flush makes the summary reach standard output before returning.
        if (arguments.size() == 2)
        {
            const auto line = summaryLine(build(arguments[0], arguments[1]));
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
        else if (arguments.size() == 3 && arguments[0] == "--waveforms")
            extract(arguments[1], arguments[2], ExtractMode::waveformsOnly);
        else if (arguments.size() == 3 && arguments[0] == "--import")
            extract(arguments[1], arguments[2], ExtractMode::full);
        else if (arguments.size() == 3 && arguments[0] == "--merge")
            merge(arguments[1], arguments[2]);
        else
            throw std::runtime_error(usage);

        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fputs(failure.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}
} // namespace native

/*
 * Reports a broken thread contract on stderr with its condition and place, then aborts the
 * process.
 */
#include "engine/session/ThreadChecks.h"

#include <cstdio>
#include <cstdlib>

namespace quillmere
{
void threadContractBroken(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "Thread contract broken at %s:%d: %s\n", file, line, condition);
    std::abort();
}
} // namespace quillmere

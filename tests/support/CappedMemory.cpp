/*
 * Reads the virtual size in pages from /proc/self/statm, caps the address space at that many bytes
 * plus headroom, then exits with 0 when check passes and 1 otherwise.
 */
#include "support/CappedMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace quillmere::test
{
void exitWithCappedMemory(size_t headroom, const std::function<bool()>& check)
{
#if ! defined(__SANITIZE_ADDRESS__)
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + headroom, used + headroom};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    std::exit(check() ? 0 : 1);
}
} // namespace quillmere::test

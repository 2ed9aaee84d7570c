#pragma once

/** Checks of the thread contracts the Session's headers state: which thread may call what. Debug
    builds check them, and so does any build that defines QUILLMERE_THREAD_CHECKS to 1 (the sanitizer
    test build does); elsewhere they cost nothing. A broken contract stops the program at once with
    the condition and its place, on whichever thread broke it. */
#ifndef QUILLMERE_THREAD_CHECKS
#ifdef NDEBUG
#define QUILLMERE_THREAD_CHECKS 0
#else
#define QUILLMERE_THREAD_CHECKS 1
#endif
#endif

namespace quillmere
{
[[noreturn]] void threadContractBroken(const char* condition, const char* file, int line) noexcept;
} // namespace quillmere

#if QUILLMERE_THREAD_CHECKS
#define QUILLMERE_EXPECT_THREAD(condition)                                                                             \
    ((condition) ? void(0) : ::quillmere::threadContractBroken(#condition, __FILE__, __LINE__))
#else
#define QUILLMERE_EXPECT_THREAD(condition) void(0)
#endif

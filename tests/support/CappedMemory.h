#pragma once

#include <cstddef>
#include <functional>

namespace quillmere::test
{
/** For a death test's child: caps the address space at what the process uses now plus headroom
    bytes, runs check and exits with 0 exactly when it returned true. Code that allocated what a
    file declares before refusing it fails differently or dies. Under AddressSanitizer, whose shadow
    memory needs more address space than any cap allows, nothing is capped. */
[[noreturn]] void exitWithCappedMemory(size_t headroom, const std::function<bool()>& check);
} // namespace quillmere::test

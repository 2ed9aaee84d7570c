#pragma once

#include <cstddef>

namespace quillmere
{
/** Whether the bytes are well-formed UTF-8 without NUL: no stray continuation bytes, no truncated,
    overlong or surrogate sequences, nothing above U+10FFFF. JUCE's text code trusts the lead bytes
    of what it is given, so texts from outside files are checked with this first. */
bool isWellFormedUtf8(const char* data, size_t size) noexcept;
} // namespace quillmere

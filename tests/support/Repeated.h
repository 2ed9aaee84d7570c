#pragma once

#include <string>

namespace quillmere::test
{
/** text written times times in a row: long or deeply nested fixtures in one line. */
inline std::string repeated(const std::string& text, int times)
{
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(times > 0 ? times : 0));
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}
} // namespace quillmere::test

#pragma once

// Hand-written matchers for the short tokens that sample names carry: note names ('C#3', 'Db_3',
// 'A-1') and velocity marks ('V100'). Each token has a fixed shape whose optional parts can never
// be skipped to rescue a failed match, so one forward pass decides it: a search costs a bounded
// amount of work per start position, linear in the name, with no recursion. (A backtracking
// regular-expression engine recurses per character on long names.)
//
// Only ASCII bytes carry meaning; bytes of 0x80 or more never match a class.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::nametokens
{
constexpr bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
constexpr bool isUpper(char c) noexcept
{
    return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(char c) noexcept
{
    return c >= 'a' && c <= 'z';
}
constexpr bool isLetter(char c) noexcept
{
    return isUpper(c) || isLower(c);
}
constexpr char toUpper(char c) noexcept
{
    return isLower(c) ? char(c - 'a' + 'A') : c;
}
constexpr char toLower(char c) noexcept
{
    return isUpper(c) ? char(c - 'A' + 'a') : c;
}
constexpr bool isIn(char c, std::string_view set) noexcept
{
    return set.find(c) != std::string_view::npos;
}

inline std::string lowerCase(std::string text)
{
    for (auto& c : text)
        c = toLower(c);
    return text;
}

inline bool allDigits(std::string_view text) noexcept
{
    if (text.empty())
        return false;
    for (auto c : text)
        if (! isDigit(c))
            return false;
    return true;
}

/** Value of an optionally signed run of ASCII digits, saturated so that a number of any length
    stays far outside every range the rules accept. */
inline int64_t saturatedValue(std::string_view digits) noexcept
{
    bool negative = false;
    if (! digits.empty() && digits.front() == '-')
    {
        negative = true;
        digits.remove_prefix(1);
    }
    constexpr int64_t cap = 1'000'000'000;
    int64_t value = 0;
    for (auto c : digits)
        value = value >= cap ? cap : value * 10 + (c - '0');
    return negative ? -value : value;
}

/** The shape of a note token: a letter, an optional accidental, an optional '_' or ' ', an
    optional '-', then 1..maxDigits digits, which must be followed by the end or a follower. */
struct NoteShape
{
    std::string_view letters;
    std::string_view accidentals;
    size_t maxDigits = 1;
    std::string_view followers;
};

/** Length of the note token of that shape starting at `at`, 0 when there is none. */
inline size_t noteTokenAt(std::string_view s, size_t at, const NoteShape& shape) noexcept
{
    size_t i = at;
    if (i >= s.size() || ! isIn(s[i], shape.letters))
        return 0;
    ++i;
    if (i < s.size() && isIn(s[i], shape.accidentals))
        ++i;
    if (i < s.size() && (s[i] == '_' || s[i] == ' '))
        ++i;
    if (i < s.size() && s[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < s.size() && digits < shape.maxDigits && isDigit(s[i]))
    {
        ++i;
        ++digits;
    }
    if (digits == 0)
        return 0;
    // Fewer digits cannot help: the next character would then be a digit, never a follower.
    if (i < s.size() && ! isIn(s[i], shape.followers))
        return 0;
    return i - at;
}

/** Length of 'V' (either case) and 1..3 digits starting at `at`, followed by the end or a
    follower; 0 when there is none. */
inline size_t velocityTokenAt(std::string_view s, size_t at, std::string_view followers) noexcept
{
    size_t i = at;
    if (i >= s.size() || toUpper(s[i]) != 'V')
        return 0;
    ++i;
    size_t digits = 0;
    while (i < s.size() && digits < 3 && isDigit(s[i]))
    {
        ++i;
        ++digits;
    }
    if (digits == 0 || (i < s.size() && ! isIn(s[i], followers)))
        return 0;
    return i - at;
}

/** A token found by `search`: the whole match starts at `start` (with its leading separator, if
    any); the token itself is [tokenStart, tokenEnd). */
struct TokenMatch
{
    size_t start = 0;
    size_t tokenStart = 0;
    size_t tokenEnd = 0;
};

/** Leftmost token that stands at the start of the text or right after one of `leaders`, as
    "(?:^|[leaders])token" finds it. tokenAt(s, i) returns the token's length at i, 0 for none. */
template <typename TokenAt>
std::optional<TokenMatch> search(std::string_view s, std::string_view leaders, TokenAt&& tokenAt)
{
    for (size_t p = 0; p < s.size(); ++p)
    {
        if (p == 0)
            if (auto length = tokenAt(s, 0))
                return TokenMatch{0, 0, length};
        if (isIn(s[p], leaders))
            if (auto length = tokenAt(s, p + 1))
                return TokenMatch{p, p + 1, p + 1 + length};
    }
    return std::nullopt;
}
} // namespace quillmere::nametokens

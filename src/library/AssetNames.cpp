/*
 * Builds and checks the entry names of a library's asset folder, and recognises the names of
 * Yamaha-exported samples. media and native assemble names from a sha and a file name. safeMedia
 * and safeNative check names field by field at fixed offsets with isSha256 and safeFileName, and
 * shaOf reads the sha back from a name that passed either check. The Yamaha rules are matched by
 * small digit scanners: forward in yamahaWaveform and backward in withoutYamahaZoneSuffix, each in
 * a single pass that never backtracks.
 */
#include "library/AssetNames.h"

#include "engine/io/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace quillmere
{
namespace
{
constexpr std::string_view audioPrefix = "Audio/";
constexpr std::string_view nativePrefix = "Native/";
constexpr std::string_view nativeSuffix = ".X7L";
constexpr size_t shaDigits = 64;

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** The position just before the run of digits that ends at end (exclusive); end itself when there is none. */
size_t digitsBefore(std::string_view text, size_t end) noexcept
{
    // Example: in "V1-127" with end 6, the loop stops at 3, after the '-', so the digits "127" sit
    // at 3..5.
    while (end > 0 && isDigit(text[end - 1]))
        --end;
    return end;
}

/** Skips one run of at least one digit from at; the position after it, or nothing. */
std::optional<size_t> digitsFrom(std::string_view text, size_t at) noexcept
{
    const auto first = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    // An empty run gives nothing, so callers need no separate check for "no digits here".
    return at > first ? std::optional<size_t>(at) : std::nullopt;
}

/** Control characters: C0, DEL, and C1 (U+0080..U+009F, encoded C2 80..C2 9F). */
bool hasControlCharacter(std::string_view name) noexcept
{
    for (size_t i = 0; i < name.size(); ++i)
    {
        const auto byte = static_cast<uint8_t>(name[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // safeFileName only calls this on well-formed UTF-8, where the byte after C2 is a
        // continuation byte from 80 upwards. So "at most 9F" selects exactly U+0080..U+009F.
        if (byte == 0xC2 && i + 1 < name.size() && static_cast<uint8_t>(name[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}
} // namespace

std::string AssetNames::media(const std::string& sha, const std::string& fileName)
{
    return std::string(audioPrefix) + sha + "/" + fileName;
}

std::string AssetNames::native(const std::string& sha)
{
    return std::string(nativePrefix) + sha + std::string(nativeSuffix);
}

bool AssetNames::isSha256(std::string_view text) noexcept
{
    if (text.size() != shaDigits)
        return false;
    for (const auto c : text)
        if (! isDigit(c) && (c < 'a' || c > 'f'))
            return false;
    return true;
}

bool AssetNames::safeFileName(std::string_view name) noexcept
{
    // The name must not be empty, "." or "..", and must contain no separator of either kind, so it
    // can never leave the sha folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
        return false;
    return isWellFormedUtf8(name.data(), name.size()) && ! hasControlCharacter(name);
}

bool AssetNames::safeMedia(std::string_view name) noexcept
{
    // fileAt is 6 + 64 + 1 = 71, the first byte of the file name. Requiring size above 71 rules
    // out an empty file name before the substrings are taken.
    const auto fileAt = audioPrefix.size() + shaDigits + 1;
    return name.size() > fileAt && name.substr(0, audioPrefix.size()) == audioPrefix &&
           isSha256(name.substr(audioPrefix.size(), shaDigits)) && name[fileAt - 1] == '/' &&
           safeFileName(name.substr(fileAt));
}

bool AssetNames::safeNative(std::string_view name) noexcept
{
    // The only length that passes is 7 + 64 + 4 = 75, so a lower-case ".x7l" or any extra text
    // fails.
    return name.size() == nativePrefix.size() + shaDigits + nativeSuffix.size() &&
           name.substr(0, nativePrefix.size()) == nativePrefix &&
           isSha256(name.substr(nativePrefix.size(), shaDigits)) &&
           name.substr(nativePrefix.size() + shaDigits) == nativeSuffix;
}

std::string_view AssetNames::shaOf(std::string_view entry) noexcept
{
    // Any name without the Audio prefix is read as a Native name, so the entry must already have
    // passed safeMedia or safeNative.
    const auto prefix = entry.substr(0, audioPrefix.size()) == audioPrefix ? audioPrefix.size() : nativePrefix.size();
    return entry.substr(prefix, shaDigits);
}

std::optional<std::string> AssetNames::yamahaWaveform(std::string_view wavName)
{
    // P[0-9]+_W([0-9]+)_S[0-9]+\.wav
    constexpr std::string_view extension = ".wav";
    if (wavName.size() < extension.size() || wavName.substr(wavName.size() - extension.size()) != extension)
        return std::nullopt;
    const auto body = wavName.substr(0, wavName.size() - extension.size());

    if (body.empty() || body[0] != 'P')
        return std::nullopt;
    // Example: "P1_W23_S4.wav" has body "P1_W23_S4". The part digits end at 2, the waveform digits
    // run from 4 to 6, the sample digits end at 9, which is the body size, and "23" is returned.
    const auto afterPart = digitsFrom(body, 1);
    if (! afterPart || body.substr(*afterPart, 2) != "_W")
        return std::nullopt;
    const auto waveformAt = *afterPart + 2;
    const auto afterWaveform = digitsFrom(body, waveformAt);
    if (! afterWaveform || body.substr(*afterWaveform, 2) != "_S")
        return std::nullopt;
    const auto afterSample = digitsFrom(body, *afterWaveform + 2);
    // The sample digits must reach the end of the body, so any trailing text makes the whole name
    // fail.
    if (! afterSample || *afterSample != body.size())
        return std::nullopt;
    return std::string(body.substr(waveformAt, *afterWaveform - waveformAt));
}

std::string AssetNames::withoutYamahaZoneSuffix(const std::string& name)
{
    // _[A-G][#b]?-?[0-9]+_V[0-9]+-[0-9]+ at the end, read backwards: every step has one way to match.
    const std::string_view text(name);
    auto at = digitsBefore(text, text.size()); // high velocity
    // Example: in "Piano_C#-1_V1-127" the high digits start at 14 and position 13 is '-'. The low
    // digits start at 12, preceded by "_V". The octave digit is at 9, then '-' at 8, '#' at 7, and
    // 'C' at 6 with '_' at 5, so the result is the first five bytes, "Piano".
    if (at == text.size() || at == 0 || text[at - 1] != '-')
        return name;
    const auto lowEnd = at - 1;
    at = digitsBefore(text, lowEnd); // low velocity
    if (at == lowEnd || at < 2 || text[at - 1] != 'V' || text[at - 2] != '_')
        return name;
    const auto octaveEnd = at - 2;
    at = digitsBefore(text, octaveEnd); // octave
    if (at == octaveEnd)
        return name;
    // The minus and the accidental are each optional and taken at most once, in that order
    // backwards, so each step has only one way to match.
    if (at > 0 && text[at - 1] == '-')
        --at;
    if (at > 0 && (text[at - 1] == '#' || text[at - 1] == 'b'))
        --at;
    // The underscore before the note letter is part of the suffix, so the cut at at - 2 drops it
    // as well.
    if (at < 2 || text[at - 1] < 'A' || text[at - 1] > 'G' || text[at - 2] != '_')
        return name;
    return name.substr(0, at - 2);
}
} // namespace quillmere

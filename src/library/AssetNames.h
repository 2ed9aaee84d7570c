#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
/** Names inside a library's asset folder, which are also the entry names of its project file.

    Audio is stored once per content and file name under "Audio/" + sha + "/" + file name, a retained
    Yamaha library under "Native/" + sha + ".X7L", sha being the 64 lower-case hexadecimal digits of
    the content's SHA-256. Names come from project archives and imported files, so every rule here
    is matched by hand, byte by byte, in one pass: no pattern engine, whose backtracking recurses per
    character on long names. All functions are pure and safe on any thread. */
struct AssetNames
{
    /** "Audio/" + sha + "/" + fileName. The parts are not checked; see safeMedia. */
    static std::string media(const std::string& sha, const std::string& fileName);

    /** "Native/" + sha + ".X7L". */
    static std::string native(const std::string& sha);

    /** Exactly 64 characters from 0-9 and a-f. */
    static bool isSha256(std::string_view text) noexcept;

    /** Whether a file name may be stored in the folder: well-formed UTF-8, not empty, not "." or "..",
        and free of "/", "\" and control characters (C0, DEL and C1). */
    static bool safeFileName(std::string_view name) noexcept;

    /** "Audio/" + 64 lower-case hexadecimal digits + "/" + a safeFileName. */
    static bool safeMedia(std::string_view name) noexcept;

    /** "Native/" + 64 lower-case hexadecimal digits + ".X7L", letter case included. */
    static bool safeNative(std::string_view name) noexcept;

    /** The sha part of a name that passed safeMedia or safeNative. */
    static std::string_view shaOf(std::string_view entry) noexcept;

    /** For a WAV name written by the Yamaha helper, "P" digits "_W" digits "_S" digits ".wav" in full
        and in this letter case, the waveform number (the digits after "_W"); nothing otherwise. */
    static std::optional<std::string> yamahaWaveform(std::string_view wavName);

    /** The name without a final zone suffix "_" note "_V" low "-" high, as the Yamaha import names its
        samples ("Piano_C#-1_V1-127" gives "Piano"): note = a letter A-G, an optional "#" or "b", an
        optional "-" and one or more digits; low and high one or more digits each. A name without
        such a suffix comes back whole. */
    static std::string withoutYamahaZoneSuffix(const std::string& name);
};
} // namespace quillmere

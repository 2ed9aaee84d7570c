/*
 * Implements the export naming rules with hand-written scanners over byte strings. Names that
 * become files pass through normal and then fileBase's walk, so every separator ends up as a
 * single '_'. parse splits a stem into base words, note, velocity and trailing identifier for
 * suggest, which then makes the names unique, ignoring case, with numbered suffixes. Note tokens
 * are found with the nametokens search helpers and one of four NoteShape settings. midiNote,
 * noteName and forTarget convert between those tokens and MIDI numbers, with C3 at 60.
 */
#include "instrument/ExportNaming.h"

#include "instrument/NameTokens.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillmere
{
using namespace nametokens;

namespace
{
// Indexed by note % 12 in noteName; it has sharps only, so 61 is always written 'C#3', never
// 'Db3'.
constexpr std::array<const char*, 12> pitchClasses{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Note tokens of the sample names the naming review parses, of stems for a root key, of file
// bases for the per-file export (case folded, so 'B' also reads as a flat) and of SoundFont
// header names.
constexpr NoteShape suggestNote{"ABCDEFGabcdefg", "#b", 1, "-_ "};
constexpr NoteShape stemNote{"ABCDEFGHabcdefgh", "#b", 2, "-_ ."};
constexpr NoteShape targetNote{"ABCDEFGHabcdefgh", "#bB", 1, "_"};
constexpr NoteShape headerNote{"ABCDEFGabcdefg", "#b", 1, "_"};

// The six white-space characters of the C locale, tested directly so the result does not depend on
// the process locale.
bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// trim's set; '.' is included, so dots at either end of a name are stripped as well.
bool isTrimmed(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '_' || c == '-' || c == '.';
}

// Semitone above C for a note letter in either case; 'H' and 'h' share B's 11, and any other
// character gives -1.
int semitoneOf(char letter) noexcept
{
    switch (toUpper(letter))
    {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
    case 'H':
        return 11;
    default:
        return -1;
    }
}

bool isNoteLetter(char c) noexcept
{
    return isIn(c, "ABCDEFGHabcdefgh");
}

/** Whether the file base walk keeps text[at], a '-', as the sign of a negative octave: what it has
    built so far ends in a note letter with an optional '#' or 'b', standing first or after '_'; the
    '-' is followed by '1' or '2' and then by the end or a separator (bytes the walk drops in between
    do not count); and the token names a key ('C-2' to 'B-1', H for B). 'Piano A#-1' keeps 'A#-1',
    which reads back as the same key, where 'A#_1' would read two octaves higher; 'Pad-1', 'take-2'
    and 'A-5' are no such notes and keep the name rule. */
bool negativeOctaveSign(std::string_view built, std::string_view text, size_t at)
{
    // True when built ends in a note token of this many characters (a letter, or a letter then '#'
    // or 'b') standing first or right after '_'; 'Pad' fails because 'd' follows 'a', not '_'.
    const auto tokenOf = [built](size_t length)
    {
        if (built.size() < length || ! isNoteLetter(built[built.size() - length]))
            return false;
        if (length == 2 && built.back() != '#' && built.back() != 'b')
            return false;
        return built.size() == length || built[built.size() - length - 1] == '_';
    };
    // The two-character form is tried first so the accidental counts; for 'Ab', tokenOf(1) alone
    // would fail because 'b' follows 'A', not '_'.
    const auto length = tokenOf(2) ? size_t{2} : tokenOf(1) ? size_t{1} : size_t{0};
    if (length == 0 || at + 1 >= text.size() || (text[at + 1] != '1' && text[at + 1] != '2'))
        return false;
    // Scans the rest of the octave up to the next separator; a letter, digit, '#' or high byte
    // there means the '-' does not end a key, as in 'A-12' or 'C-1x'.
    for (auto next = at + 2; next < text.size() && ! isIn(text[next], " -._"); ++next)
        if (static_cast<unsigned char>(text[next]) >= 0x80 || isLetter(text[next]) || isDigit(text[next]) ||
            text[next] == '#')
            return false;

    // The key is 12 x octave + semitone + accidental + 24, so only 'Cb-2' lies below the keyboard.
    const int accidental = length == 1 ? 0 : built.back() == '#' ? 1 : -1;
    // Example 'A#-1': 12 + 9 + 1 = 22, so the '-' is kept; 'Cb-2': 0 + 0 - 1 = -1, so it becomes
    // '_'.
    return (text[at + 1] == '1' ? 12 : 0) + semitoneOf(built[built.size() - length]) + accidental >= 0;
}

/** "^[0-9]+[_ -]+" removed. */
std::string withoutLeadingCounter(const std::string& s)
{
    // Example '01 - Piano C3' gives 'Piano C3'; '07Piano' and '42' have no separator after the
    // digits and come back unchanged.
    size_t i = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i == 0)
        return s;
    size_t j = i;
    while (j < s.size() && isIn(s[j], "_ -"))
        ++j;
    return j == i ? s : s.substr(j);
}

/** Group of "[-_ ]([A-Z0-9]{4,8})$": the trailing run of upper-case letters and digits when it
    holds 4 to 8 of them and a separator stands before it. */
std::string trailingIdentifier(std::string_view s)
{
    // Example 'Piano_C3_AB12' gives 'AB12'; 'Pad_ABCDEFGHI' gives an empty result because the
    // whole run of nine counts, not its last eight.
    size_t begin = s.size();
    while (begin > 0 && (isUpper(s[begin - 1]) || isDigit(s[begin - 1])))
        --begin;
    const auto length = s.size() - begin;
    if (length < 4 || length > 8 || begin == 0 || ! isIn(s[begin - 1], "-_ "))
        return {};
    return std::string(s.substr(begin));
}

std::string decimalOfNext(size_t index)
{
    // index + 1 without wrapping at the top of size_t.
    auto text = std::to_string(index);
    for (auto i = text.size(); i-- > 0;)
    {
        if (text[i] != '9')
        {
            ++text[i];
            return text;
        }
        text[i] = '0';
    }
    // Every digit was 9 and is now 0, so a leading 1 completes the carry: '99' becomes '100'.
    return "1" + text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toLower(a[i]) != toLower(b[i]))
            return false;
    return true;
}
} // namespace

std::string ExportNaming::normal(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The sequence is matched only when all three bytes are present; it becomes one '-' and i
        // skips the two bytes after the first, while a sequence cut off at the end is copied as it
        // stands.
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\x93' || text[i + 2] == '\x94'))
        {
            result += '-';
            i += 2;
            continue;
        }
        result += text[i];
    }
    return result;
}

std::string ExportNaming::trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    // An empty or all-trimmed text gives an empty result, since begin reaches end.
    return text.substr(begin, end - begin);
}

std::string ExportNaming::words(const std::string& text)
{
    std::string spaced;
    spaced.reserve(text.size());
    bool inSpace = false;
    // Example 'Grand_Piano - Soft' gives 'Grand Piano Soft': the '_' and the run ' - ' each become
    // one space.
    for (auto c : normal(text))
    {
        if (c == '_' || c == '-' || isSpace(c))
        {
            if (! inSpace)
                spaced += ' ';
            inSpace = true;
            continue;
        }
        spaced += c;
        inSpace = false;
    }
    return trim(spaced);
}

std::string ExportNaming::fileBase(const std::string& name)
{
    const auto walk = [](const std::string& text)
    {
        std::string result;
        result.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
        {
            const auto c = text[i];
            const auto byte = static_cast<unsigned char>(c);
            // High bytes are kept, so UTF-8 names survive; a '-' is kept only as a negative-octave
            // sign, checked against what has been built so far, and otherwise falls through to the
            // separator branch.
            if (byte >= 0x80 || isLetter(c) || isDigit(c) || c == '#' ||
                (c == '-' && negativeOctaveSign(result, text, i)))
                result += c;
            else if (c == ' ' || c == '-' || c == '.' || c == '_')
            {
                // A separator adds '_' only after a kept character, which prevents a leading '_'
                // and collapses runs: 'My  Pad - take-2' becomes 'My_Pad_take_2'.
                if (! result.empty() && result.back() != '_')
                    result += '_';
            }
        }
        while (! result.empty() && result.back() == '_')
            result.pop_back();
        return result;
    };

    auto base = walk(normal(name));
    // In text that is not valid UTF-8, a dropped byte can bring the three bytes of a dash together
    // ("\xE2(\x80\x93"). One more pass makes every result its own file base, so a name that was
    // checked once never changes, or empties, when a writer passes it through here again.
    if (const auto again = normal(base); again != base)
        base = walk(again);
    return base;
}

bool ExportNaming::unique(const std::vector<std::string>& names)
{
    std::unordered_set<std::string> seen;
    for (const auto& name : names)
    {
        auto base = fileBase(name);
        // An empty base fails at once; keys are lower-cased, so 'Piano' and 'PIANO' collide.
        if (base.empty() || ! seen.insert(lowerCase(std::move(base))).second)
            return false;
    }
    return true;
}

ExportNaming::Parsed ExportNaming::parse(const std::filesystem::path& source)
{
    // The counter is removed after dash normalisation, so a counter followed by a dash in its
    // multi-byte form is removed as well.
    const auto s = withoutLeadingCounter(normal(source.stem().string()));
    Parsed parsed;

    const auto note =
        search(s, "-_ ", [](std::string_view text, size_t at) { return noteTokenAt(text, at, suggestNote); });
    // Without a note token the whole stem becomes the base, and note, velocity and id stay empty.
    if (! note)
    {
        parsed.base = words(s);
        return parsed;
    }

    parsed.hasNote = true;
    // Spaces and underscores inside the token are dropped and its letter is upper-cased, so the
    // stored note is compact.
    for (auto i = note->tokenStart; i < note->tokenEnd; ++i)
        if (s[i] != ' ' && s[i] != '_')
            parsed.note += s[i];
    parsed.note[0] = toUpper(parsed.note[0]);

    auto prefix = trim(s.substr(0, note->tokenStart));
    // Only the words after the last ' - ' are kept, so 'Library - Grand Piano C3' gives the base
    // 'Grand Piano'.
    if (const auto dash = prefix.rfind(" - "); dash != std::string::npos)
        prefix = prefix.substr(dash + 3);
    parsed.base = words(prefix);

    const std::string_view rest = std::string_view(s).substr(note->tokenEnd);
    // Velocity and id are sought only after the note token; the velocity keeps its digits as
    // written, behind a fresh 'V' in place of the token's first character.
    if (const auto velocity =
            search(rest, "-_ ", [](std::string_view text, size_t at) { return velocityTokenAt(text, at, "-_ "); }))
        parsed.velocity.append("V").append(
            rest.substr(velocity->tokenStart + 1, velocity->tokenEnd - velocity->tokenStart - 1));
    parsed.id = trailingIdentifier(rest);
    return parsed;
}

ExportNamePlan ExportNaming::suggest(const std::vector<ExportNameInput>& inputs)
{
    ExportNamePlan plan;
    if (inputs.empty())
        return plan;

    std::vector<Parsed> parsed;
    parsed.reserve(inputs.size());
    for (const auto& input : inputs)
        parsed.push_back(parse(input.source));

    const auto& firstBase = parsed.front().base;
    bool shared = ! firstBase.empty();
    for (const auto& p : parsed)
        shared = shared && equalIgnoringCase(p.base, firstBase);
    // The common base is used only when it is non-empty and every base matches it, ignoring case;
    // otherwise the first input's folder name as words, then 'Samples' when that is empty too.
    plan.project = shared ? firstBase : words(inputs.front().source.parent_path().filename().string());
    if (plan.project.empty())
        plan.project = "Samples";

    // Trailing ids are left out of every name only when there are at least two inputs and each one
    // carries an id.
    bool dropIds = inputs.size() > 1;
    for (const auto& p : parsed)
        dropIds = dropIds && ! p.id.empty();

    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, size_t> nextCounter; // per candidate, so many twins stay linear
    plan.names.reserve(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs[i];
        const auto& p = parsed[i];
        const auto stem = input.source.stem().string();

        std::string candidate;
        // A caller's name wins unless it merely repeats the file stem; next comes base, note,
        // velocity and id; a stem without a note or base is used as it stands.
        if (! input.name.empty() && input.name != stem)
            candidate = input.name;
        else if (p.hasNote && ! p.base.empty())
        {
            candidate = p.base + " " + p.note;
            if (! p.velocity.empty())
                candidate += " " + p.velocity;
            if (! p.id.empty() && ! dropIds)
                candidate += " " + p.id;
        }
        else
            candidate = stem;

        candidate = fileBase(candidate);
        // The fallback counts from 1 by input position, so the third input becomes 'Sample_3'.
        if (candidate.empty())
            candidate = "Sample_" + std::to_string(i + 1);

        auto chosen = candidate;
        auto key = lowerCase(chosen);
        // On a clash this candidate's counter resumes where it stopped: a third 'Piano_C3' goes
        // straight to 'Piano_C3_3', and 'piano_c3' shares that counter.
        if (taken.count(key) != 0)
        {
            auto& counter = nextCounter.try_emplace(lowerCase(candidate), 2).first->second;
            do
            {
                chosen = candidate + "_" + std::to_string(counter++);
                key = lowerCase(chosen);
            } while (taken.count(key) != 0);
        }
        taken.insert(std::move(key));
        plan.names.push_back(std::move(chosen));
    }
    return plan;
}

int ExportNaming::filenameRoot(const std::filesystem::path& file)
{
    const auto stem = file.stem().string();
    const auto note =
        search(stem, "-_ ", [](std::string_view text, size_t at) { return noteTokenAt(text, at, stemNote); });
    // -1 when the stem has no note token; a found token that midiNote rejects also gives -1.
    if (! note)
        return -1;
    return midiNote(stem.substr(note->tokenStart, note->tokenEnd - note->tokenStart));
}

int ExportNaming::midiNote(const std::string& text)
{
    std::string t = trim(text);

    // "^([A-Ga-gHh][#b]?)[_ ]+(-?[0-9]+)$" becomes "$1$2".
    if (! t.empty() && isNoteLetter(t[0]))
    {
        // Example 'C# 3' and 'Db__-1' lose their gap; 'C 3x' keeps it, because the rest is not all
        // digits, and then fails below.
        size_t i = 1;
        if (i < t.size() && (t[i] == '#' || t[i] == 'b'))
            ++i;
        size_t gap = i;
        while (gap < t.size() && (t[gap] == '_' || t[gap] == ' '))
            ++gap;
        size_t digits = gap < t.size() && t[gap] == '-' ? gap + 1 : gap;
        if (gap > i && digits < t.size() && allDigits(std::string_view(t).substr(digits)))
            t.erase(i, gap - i);
    }

    if (t.empty())
        return -1;
    if (allDigits(t))
    {
        // Example '007' gives 7 and '128' gives -1.
        const auto value = saturatedValue(t);
        return value <= 127 ? int(value) : -1;
    }

    // "^([A-Ga-gHh])([#b]?)(-?[0-9]+)$" as a whole-text match.
    if (! isNoteLetter(t[0]))
        return -1;
    size_t i = 1;
    int accidental = 0;
    if (i < t.size() && (t[i] == '#' || t[i] == 'b'))
        accidental = t[i++] == '#' ? 1 : -1;
    const std::string_view octave = std::string_view(t).substr(i);
    const auto digits = ! octave.empty() && octave.front() == '-' ? octave.substr(1) : octave;
    if (! allDigits(digits))
        return -1;
    // Example 'C#3': 36 + 1 + 1 + 24 = 61... more precisely 36 + 0 + 1 + 24 = 61; 'G8' gives 96 +
    // 7 + 24 = 127, while 'G#8' gives 128 and so -1.
    const auto note = 12 * saturatedValue(octave) + semitoneOf(t[0]) + accidental + 24;
    return note >= 0 && note <= 127 ? int(note) : -1;
}

std::string ExportNaming::noteName(int note, AudioNameTarget target)
{
    if (note < 0 || note > 127)
        return {};
    // Example 61: 61 % 12 = 1 gives 'C#' and 61 / 12 - 2 = 3, so 'C#3'; 11 gives 'B-1', or 'H-1'
    // for SampleRobot.
    std::string name = pitchClasses[size_t(note % 12)];
    if (target == AudioNameTarget::sampleRobot && name == "B")
        name = "H";
    return name + std::to_string(note / 12 - 2);
}

std::string ExportNaming::forTarget(const std::string& name, int root, AudioNameTarget target)
{
    // Example 'Piano C3' with root 62 gives 'Piano_D3' when C3 is found as its token; 'Pad' gives
    // 'Pad_D3', and an empty base gives just 'D3'.
    auto base = fileBase(name);
    if (target == AudioNameTarget::plain || root < 0 || root > 127)
        return base;

    const auto note = noteName(root, target);
    const auto token =
        search(base, "_", [](std::string_view text, size_t at) { return noteTokenAt(text, at, targetNote); });
    if (token)
        return base.replace(token->tokenStart, token->tokenEnd - token->tokenStart, note);
    return base.empty() ? note : base + "_" + note;
}

std::string ExportNaming::soundFontHeader(const std::string& name, size_t index, bool stereo, int channel)
{
    constexpr size_t limit = 19;
    const auto f = fileBase(name);

    // The suffix collects the name's note token, its velocity token and the 1-based export
    // position, with 'L' or 'R' added only for stereo.
    std::string suffix;
    if (const auto note =
            search(f, "_", [](std::string_view text, size_t at) { return noteTokenAt(text, at, headerNote); }))
        suffix.append("_").append(f, note->tokenStart, note->tokenEnd - note->tokenStart);
    if (const auto velocity =
            search(f, "_", [](std::string_view text, size_t at) { return velocityTokenAt(text, at, "_"); }))
        suffix.append("_").append(f, velocity->tokenStart, velocity->tokenEnd - velocity->tokenStart);
    const auto number = decimalOfNext(index);
    const std::string mark = stereo ? (channel == 0 ? "L" : "R") : "";
    suffix += "_" + number + mark;

    // The prefix is the first '_'-separated word with every high byte turned into '_', so this
    // part of the header holds only ASCII.
    auto prefix = f.substr(0, f.find('_'));
    for (auto& c : prefix)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '_';
    if (prefix.empty())
        prefix = "Sample";

    // The prefix fills whatever the suffix leaves: 'Grand Piano C3' at index 0, mono, gives the
    // suffix '_C3_1' and then 'Grand_C3_1'; a suffix of 19 or more gives 'S' plus number and mark,
    // such as 'S12L'.
    if (suffix.size() < limit)
        return prefix.substr(0, limit - suffix.size()) + suffix;
    return "S" + number + mark;
}
} // namespace quillmere

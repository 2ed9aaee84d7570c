#include "library/ProjectManifest.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/Utf8.h"
#include "instrument/VelocityLayerModel.h"
#include "library/AssetNames.h"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

namespace quillmere
{
namespace
{
[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

// Throws std::runtime_error with message when condition is false; every check of the reader goes
// through this or unsupported.
void require(bool condition, const std::string& message)
{
    if (! condition)
        fail(message);
}

[[noreturn]] void unsupported()
{
    fail("Unsupported Quillmere project");
}

// Passes the byte count explicitly, so the conversion reads exactly value.size() bytes instead of
// stopping at a terminator.
juce::String text(const std::string& value)
{
    return juce::String::fromUTF8(value.data(), static_cast<int>(value.size()));
}

//==============================================================================
// Writing

void set(juce::DynamicObject& object, const char* key, const std::string& value)
{
    object.setProperty(key, text(value));
}

// Writes every key that readSample requires, including the optional group keys, so a saved sample
// always reads back. A missing mapping is saved as a default SampleMapping. A missing recorded
// value is saved as -1, which the reader turns back into no value.
juce::var sampleObject(const ExportItem& item)
{
    const auto& state = item.state;
    const auto mapping = state.mapping.value_or(SampleMapping{});
    // The var takes over the reference-counted object, so object stays valid as long as result
    // lives and is freed with it.
    auto* object = new juce::DynamicObject();
    juce::var result(object);
    set(*object, "media",
        AssetNames::media(item.sourceSha256, std::filesystem::path(item.sourcePath).filename().string()));
    set(*object, "sha256", item.sourceSha256);
    set(*object, "name", state.name);
    set(*object, "sampleGroupId", state.sampleGroupId);
    set(*object, "sampleGroupName", state.sampleGroupName);
    object->setProperty("start", static_cast<juce::int64>(state.model.start));
    object->setProperty("end", static_cast<juce::int64>(state.model.end));
    object->setProperty("loopStart", static_cast<juce::int64>(state.model.loopStart));
    object->setProperty("loopEnd", static_cast<juce::int64>(state.model.loopEnd));
    object->setProperty("hasLoop", state.hasLoop);
    object->setProperty("trim", state.trim);
    object->setProperty("fade", static_cast<juce::int64>(state.crossfade.fade));
    object->setProperty("curve", static_cast<int>(state.crossfade.curve));
    object->setProperty("method", static_cast<int>(state.crossfade.method));
    object->setProperty("gain", state.normalize.gain);
    object->setProperty("bpm", state.bpm);
    // Saved as a flag; readSample turns it back into analysis.mode 1 or 0.
    object->setProperty("rhythm", state.analysis.rhythm());
    object->setProperty("root", mapping.root);
    object->setProperty("low", mapping.low);
    object->setProperty("high", mapping.high);
    object->setProperty("vl", mapping.vl);
    object->setProperty("vh", mapping.vh);
    object->setProperty("level", mapping.level);
    object->setProperty("loopOn", mapping.loopOn);
    object->setProperty("recorded", state.recorded.value_or(-1));
    return result;
}

// The native keys are written only for a performance with a native file. On reading, the presence
// of "native" alone marks a native performance, which may then have an empty sample list.
juce::var performanceObject(const YamahaPerformance& performance)
{
    auto* object = new juce::DynamicObject();
    juce::var result(object);
    set(*object, "name", performance.name);
    object->setProperty("nativeIndex", performance.nativeIndex);
    set(*object, "nativeVersion", performance.nativeVersion);
    set(*object, "importNotes", performance.importNotes);
    juce::Array<juce::var> samples;
    for (const auto& sample : performance.samples)
        samples.add(sampleObject(sample));
    object->setProperty("samples", samples);
    if (! performance.native.empty())
    {
        set(*object, "native", AssetNames::native(performance.nativeSha256));
        set(*object, "nativeSha256", performance.nativeSha256);
    }
    return result;
}

//==============================================================================
// The text check before parsing

bool isAsciiSpace(char c) noexcept
{
    // Only these six ASCII characters count as white space: between a key's closing quote and its
    // colon, and after a minus sign.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

int hexValue(char c) noexcept
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Its one caller passes only supplementary code points (0x10000 and up), which take four bytes.
// For example, U+1F600 gives F0 9F 98 80.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

/** Walks the manifest text once, copying it and checking what the parser cannot bear. */
class ManifestScan
{
public:
    // The output never grows past the input: escapes are copied as they are, and a 12-byte
    // surrogate pair shrinks to 4 bytes. Reserving the input size therefore avoids any
    // reallocation.
    explicit ManifestScan(std::string_view source) : in(source) { out.reserve(in.size()); }

    // Strings and numbers go to their own routines, so brackets, colons and digits inside a string
    // are never taken for structure. Only nesting depth is tracked here; the scan does not check
    // that a closer matches its opener.
    std::string run()
    {
        if (! isWellFormedUtf8(in.data(), in.size()))
            unsupported();
        while (at < in.size())
        {
            const char c = in[at];
            if (c == '"' || c == '\'')
                string(c);
            else if (c == '-' || isDigit(c))
                number();
            else
            {
                if (c == '{' || c == '[')
                    open(c);
                else if ((c == '}' || c == ']') && ! containers.empty())
                    containers.pop_back();
                out += c;
                ++at;
            }
        }
        return std::move(out);
    }

private:
    // kind tells an object from an array, so that keys are counted only for objects. keys counts
    // every key of this object, repeats included.
    struct Container
    {
        char kind;
        int keys;
    };

    // Fails once maxDepth containers are open, before the parser ever has to recurse that deep.
    void open(char kind)
    {
        if (containers.size() >= static_cast<size_t>(ProjectManifest::maxDepth))
            unsupported();
        containers.push_back({kind, 0});
    }

    /** A \\u escape at at (the backslash): four hexadecimal digits, or nothing. */
    std::optional<uint32_t> escapedUnit(size_t position) const
    {
        // The bounds check comes first, so the six bytes are read only when they all exist.
        if (position + 6 > in.size() || in[position] != '\\' || in[position + 1] != 'u')
            return std::nullopt;
        uint32_t unit = 0;
        for (size_t i = position + 2; i < position + 6; ++i)
        {
            const auto digit = hexValue(in[i]);
            if (digit < 0)
                return std::nullopt;
            unit = unit * 16 + static_cast<uint32_t>(digit);
        }
        return unit;
    }

    void string(char quote)
    {
        const auto first = at;
        out += in[at++];
        for (;;)
        {
            // Running out of text before the closing quote means the string is unterminated.
            if (at >= in.size())
                unsupported();
            const char c = in[at];
            if (c == quote)
                break;
            if (c != '\\')
            {
                out += c;
                ++at;
                continue;
            }
            if (at + 1 >= in.size())
                unsupported();
            // Any other escape, an escaped quote included, is copied as its two bytes, so it never
            // ends the string.
            if (in[at + 1] != 'u')
            {
                out.append(in.substr(at, 2));
                at += 2;
                continue;
            }
            const auto unit = escapedUnit(at);
            if (! unit)
                unsupported();
            if (*unit >= 0xDC00 && *unit <= 0xDFFF)
                unsupported(); // a low surrogate without its high one
            if (*unit >= 0xD800 && *unit <= 0xDBFF)
            {
                const auto low = escapedUnit(at + 6);
                if (! low || *low < 0xDC00 || *low > 0xDFFF)
                    unsupported();
                appendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                at += 12;
                continue;
            }
            // An escape outside the surrogate range is copied unchanged, as its six bytes.
            out.append(in.substr(at, 6));
            at += 6;
        }
        out += in[at++];

        // A string followed, after white space, by a colon inside an object is a key. Its name is
        // the raw text between the quotes, with escapes left undecoded. For "ab" at first 0, at is
        // 4 after the closing quote, so the length is 4 - 0 - 2 = 2.
        auto next = at;
        while (next < in.size() && isAsciiSpace(in[next]))
            ++next;
        if (next < in.size() && in[next] == ':' && ! containers.empty() && containers.back().kind == '{')
            key(in.substr(first + 1, at - first - 2));
    }

    // Two limits apply. The first is the number of keys in this object, repeats included. The
    // second is the number of distinct names in the whole manifest; a name already seen is still
    // accepted once that set is full.
    void key(std::string_view name)
    {
        if (++containers.back().keys > ProjectManifest::maxKeysPerObject)
            unsupported();
        if (keys.size() < ProjectManifest::maxDistinctKeys || keys.count(name) != 0)
            keys.emplace(name);
        else
            unsupported();
    }

    /** An optional minus, white space, the integer digits (which must fit 64 bits, as the parser adds
        them up in a signed 64-bit value), then a fraction or exponent that the parser reads as a double.
        The parser adds up the exponent's digits in an int too, past leading zeros: at most
        maxExponentDigits of them are let through. A double must also be finite: the parser gives an
        infinity for one beyond the range of a double, which no field of the manifest can hold. */
    void number()
    {
        // White space after the minus is copied as it is, but a digit must follow it.
        if (in[at] == '-')
        {
            out += in[at++];
            while (at < in.size() && isAsciiSpace(in[at]))
                out += in[at++];
            if (at >= in.size() || ! isDigit(in[at]))
                unsupported();
        }
        const auto first = at;
        while (at < in.size() && isDigit(in[at]))
            ++at;
        out.append(in.substr(first, at - first));
        // Leading zeros are ignored before comparing with the largest int64. "0009" passes as "9",
        // while "9223372036854775808" has 19 digits and is greater, so it fails.
        const auto integer = significant(in.substr(first, at - first));
        if (integer.size() > most64BitDigits.size() ||
            (integer.size() == most64BitDigits.size() && integer > most64BitDigits))
            unsupported();

        bool real = false;
        // Dots and digits are copied as they come; the parser's own reading settles their meaning.
        if (at < in.size() && in[at] == '.')
        {
            real = true;
            while (at < in.size() && (in[at] == '.' || isDigit(in[at])))
                out += in[at++];
        }
        if (at < in.size() && (in[at] == 'e' || in[at] == 'E'))
        {
            real = true;
            out += in[at++];
            if (at < in.size() && (in[at] == '+' || in[at] == '-'))
                out += in[at++];
            const auto exponentFirst = at;
            while (at < in.size() && isDigit(in[at]))
                out += in[at++];
            // Exponent digits are counted without leading zeros. "1e0000000005" passes with one
            // significant digit; "1e1234567890" fails with ten.
            if (significant(in.substr(exponentFirst, at - exponentFirst)).size() > maxExponentDigits)
                unsupported();
        }
        // Only fractions and exponents are read as doubles. For example, "1e400" reads as infinity
        // and fails.
        if (real)
        {
            // The parser's own reading of the text, from the first digit on, as it will read it.
            const std::string copy(in.substr(first, at - first));
            auto text = juce::CharPointer_UTF8(copy.c_str());
            if (! std::isfinite(juce::CharacterFunctions::readDoubleValue(text)))
                unsupported();
        }
    }

    /** The digits without their leading zeros (one zero stays of a run of zeros). */
    static std::string_view significant(std::string_view digits) noexcept
    {
        // "000" becomes "0", and an empty view stays empty.
        while (digits.size() > 1 && digits.front() == '0')
            digits.remove_prefix(1);
        return digits;
    }

    // The largest signed 64-bit value, compared as text of equal length.
    static constexpr std::string_view most64BitDigits = "9223372036854775807";
    // An int holds a nine-digit exponent plus the one the parser adds for an integer part of 19 digits.
    static constexpr size_t maxExponentDigits = 9;

    // The keys set holds views into in, so the source text must outlive the scan. In parsable it
    // does, since the scan is a temporary used up within that call.
    std::string_view in;
    size_t at = 0;
    std::string out;
    std::vector<Container> containers;
    std::set<std::string_view, std::less<>> keys;
};

//==============================================================================
// Field readers

bool has(const juce::var& object, const char* key)
{
    // False for any var that is not an object, so optional keys on a non-object read as absent.
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty(key);
}

// A missing key gives a void var, which each typed reader below rejects.
juce::var property(const juce::var& object, const char* key)
{
    return object.getProperty(key, juce::var());
}

std::string string(const juce::var& object, const char* key)
{
    const auto value = property(object, key);
    // A missing key or a non-string value fails with the same message.
    require(value.isString(), "Invalid project text");
    return value.toString().toStdString();
}

// Only integer vars are accepted, so 1.0 or "1" fails even though its value is in range. Both
// bounds are inclusive.
int64_t integer(const juce::var& object, const char* key, int64_t low, int64_t high)
{
    const auto value = property(object, key);
    require(value.isInt() || value.isInt64(), std::string("Invalid project field: ") + key);
    const auto number = static_cast<int64_t>(static_cast<juce::int64>(value));
    require(number >= low && number <= high, std::string("Project field out of range: ") + key);
    return number;
}

// Sample positions must lie from 0 to INT32_MAX. Their order and their fit within the file are
// checked later, by checkSample.
int64_t sample(const juce::var& object, const char* key)
{
    const auto value = property(object, key);
    require(value.isInt() || value.isInt64(), "Invalid sample position");
    const auto number = static_cast<int64_t>(static_cast<juce::int64>(value));
    require(number >= 0 && number <= std::numeric_limits<int32_t>::max(), "Invalid sample position");
    return number;
}

// Only a JSON true or false is accepted; 1 or "true" fails.
bool boolean(const juce::var& object, const char* key)
{
    const auto value = property(object, key);
    require(value.isBool(), "Invalid project flag");
    return static_cast<bool>(value);
}

/** A JSON number as a double; NaN for anything else, which every caller refuses. */
double number(const juce::var& object, const char* key)
{
    // Any numeric var is converted; strings, flags and missing keys give NaN.
    const auto value = property(object, key);
    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double>(value);
    return std::numeric_limits<double>::quiet_NaN();
}

// Note, key and velocity values must lie from 0 to 127 unless a lower high is given, as "level"
// does with 9.
int mappingValue(const juce::var& object, const char* key, int high = 127)
{
    return static_cast<int>(integer(object, key, 0, high));
}

// The media entry is checked before any other field is read: its name must be safe, its file a
// real file, and its fingerprint equal both the "sha256" field and the hash in the entry name. The
// caches record the result, so a file shared by several samples is checked only once.
ExportItem readSample(const QuillLibrary& library, const juce::var& object, bool nativePerformance,
                      ProjectManifest::Caches& caches)
{
    const auto media = string(object, "media");
    const auto sha = string(object, "sha256");
    require(AssetNames::safeMedia(media), "Invalid project media path");
    const auto file = library.assets->file(media);
    // symlink_status does not follow a link, so a symbolic link counts as missing.
    require(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)),
            "Missing or damaged project audio");
    const auto checked = checkedMedia(file, caches.media);
    // The entry's own name must tell its content, as it does in every folder that holds it.
    require(checked.fingerprint == sha && AssetNames::shaOf(media) == sha, "Missing or damaged project audio");

    EditorState state;
    state.name = string(object, "name");
    if (has(object, "sampleGroupId"))
        state.sampleGroupId = string(object, "sampleGroupId");
    if (has(object, "sampleGroupName"))
        state.sampleGroupName = string(object, "sampleGroupName");

    state.model.start = sample(object, "start");
    state.model.loopStart = sample(object, "loopStart");
    state.model.loopEnd = sample(object, "loopEnd");
    state.model.end = sample(object, "end");
    state.hasLoop = boolean(object, "hasLoop");
    state.trim = boolean(object, "trim");

    state.crossfade.fade = sample(object, "fade");
    // Only the values 0 and 1 are accepted for curve and method before the casts.
    state.crossfade.curve = static_cast<CrossfadeCurve>(integer(object, "curve", 0, 1));
    state.crossfade.method = static_cast<int32_t>(integer(object, "method", 0, 1));

    state.normalize.gain = number(object, "gain");
    state.bpm = number(object, "bpm");
    state.analysis.mode = boolean(object, "rhythm") ? 1 : 0;

    SampleMapping mapping;
    mapping.root = mappingValue(object, "root");
    mapping.low = mappingValue(object, "low");
    mapping.high = mappingValue(object, "high");
    mapping.vl = mappingValue(object, "vl");
    mapping.vh = mappingValue(object, "vh");
    mapping.level = mappingValue(object, "level", 9);
    mapping.loopOn = boolean(object, "loopOn");
    // A project always stores the full mapping, so all the flags that mark its parts as present
    // are set.
    mapping.hasRoot = mapping.hasRange = mapping.edited = mapping.hasVelocity = true;
    state.mapping = mapping;

    // -1 stands for no recorded value, and 0 is treated the same way: only a value from 1 to 127
    // is kept.
    const auto recorded = integer(object, "recorded", -1, 127);
    state.velocityOverride = true;
    if (recorded > 0)
        state.recorded = static_cast<int32_t>(recorded);

    // Positions, loop and fade are checked here against the frame count taken from the checked
    // media.
    QuillLibrary::checkSample(state, checked.frames);

    // A sample of a native performance with no stored group gets one derived from its file name,
    // when that name is a Yamaha waveform name.
    if (nativePerformance && state.sampleGroupId.empty())
    {
        if (const auto waveform = AssetNames::yamahaWaveform(file.filename().string()))
        {
            state.sampleGroupId = "yamaha:" + *waveform;
            state.sampleGroupName = AssetNames::withoutYamahaZoneSuffix(state.name);
        }
    }
    return {std::move(state), file.string(), sha};
}

YamahaPerformance readPerformance(const QuillLibrary& library, const juce::var& object, ProjectManifest::Caches& caches)
{
    YamahaPerformance performance;
    performance.name = string(object, "name");
    if (has(object, "nativeIndex"))
        performance.nativeIndex = static_cast<int>(integer(object, "nativeIndex", 0, 127));
    if (has(object, "nativeVersion"))
        performance.nativeVersion = string(object, "nativeVersion");
    if (has(object, "importNotes"))
        performance.importNotes = string(object, "importNotes");
    library.uniqueName(performance.name, -1);

    const bool native = has(object, "native");
    const auto samples = property(object, "samples");
    const auto* list = samples.getArray();
    // The list must exist and hold at most maxSamples entries. It may be empty only for a native
    // performance.
    require(list != nullptr && static_cast<size_t>(list->size()) <= QuillLibrary::maxSamples &&
                (! list->isEmpty() || native),
            "Invalid sample list");
    for (const auto& sampleObject : *list)
        performance.samples.push_back(readSample(library, sampleObject, native, caches));

    // Layer gaps, overlaps and duplicates are refused only for non-native performances with no
    // import notes.
    if (! native && performance.importNotes.empty())
    {
        for (const auto& issues : VelocityLayerModel::inspect(VelocityLayerModel::recognize(performance.samples)))
            require(! issues.invalid && ! issues.gap && ! issues.overlap && ! issues.duplicate,
                    "Invalid project mapping");
    }

    if (native)
    {
        const auto entry = string(object, "native");
        require(AssetNames::safeNative(entry), "Invalid native asset path");
        const auto file = library.assets->file(entry);
        performance.native = file.string();
        performance.nativeSha256 = string(object, "nativeSha256");
        require(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)), "Damaged native Yamaha asset");
        // Fingerprints are cached by path, so a native file shared by several performances is
        // hashed once. The filled cache also tells the caller which entries were already verified.
        auto cached = caches.natives.find(file);
        if (cached == caches.natives.end())
            cached = caches.natives.emplace(file, AudioFileService::fingerprint(file)).first;
        require(cached->second == performance.nativeSha256 && AssetNames::shaOf(entry) == performance.nativeSha256,
                "Damaged native Yamaha asset");
    }
    return performance;
}
} // namespace

// Writes version 2. juce::JSON::toString is called with multiple lines and up to 15 decimal
// places, so gain and bpm read back close to their saved values.
std::string ProjectManifest::write(const QuillLibrary& library)
{
    auto* object = new juce::DynamicObject();
    juce::var root(object);
    set(*object, "format", "Quillmere Library");
    object->setProperty("version", 2);
    set(*object, "name", library.name);
    juce::Array<juce::var> performances;
    for (const auto& performance : library.performances)
        performances.add(performanceObject(performance));
    object->setProperty("performances", performances);
    return juce::JSON::toString(root, false, 15).toStdString();
}

// Returns the scanned copy, with surrogate-pair escapes already turned into UTF-8, or throws
// "Unsupported Quillmere project".
std::string ProjectManifest::parsable(std::string_view text)
{
    return ManifestScan(text).run();
}

// The order matters: the scan runs before parsing, and the format, version and name are checked
// before any performance is read. Performances are appended to library as they are read, so a
// throw leaves it partly filled.
void ProjectManifest::read(QuillLibrary& library, std::string_view manifest, Caches& caches)
{
    const auto prepared = parsable(manifest);
    const auto root = juce::JSON::parse(text(prepared));
    if (root.getDynamicObject() == nullptr) // an array counts as an object to juce::var
        unsupported();
    if (string(root, "format") != "Quillmere Library")
        unsupported();
    // Both versions 1 and 2 are accepted, and the value is not used further.
    integer(root, "version", 1, 2);

    library.name = string(root, "name");
    QuillLibrary::checkName(library.name);

    const auto performances = property(root, "performances");
    const auto* list = performances.getArray();
    // The list must exist and hold at most maxPerformances entries; an empty list is accepted.
    require(list != nullptr && static_cast<size_t>(list->size()) <= QuillLibrary::maxPerformances,
            "Invalid Performance list");
    for (const auto& object : *list)
        library.performances.push_back(readPerformance(library, object, caches));
}
} // namespace quillmere

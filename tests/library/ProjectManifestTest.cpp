/*
 * Tests the project reader against manifests built field by field. Small helpers turn ordered key
 * and value lists into JSON text, and the fixture derives a reference sample and Performance from
 * them. read packs a manifest with one tone and one native file into a zip and opens it through
 * QuillLibrary::open. Each case alters a field or two of the reference and expects success or an
 * exact refusal. ProjectManifest::parsable is tested alone for limits on nesting, keys, number
 * size and text encoding, and a last test round-trips a name outside the basic plane.
 */
#include "library/ProjectManifest.h"

#include "LibraryFixtures.h"
#include "ZipBytes.h"
#include "engine/io/Sha256.h"
#include "library/AssetNames.h"
#include "support/FailureText.h"
#include "support/SaveFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace quillmere
{
namespace
{
using test::failureOf;

/** JSON object members as key and raw JSON text, in order. */
using Fields = std::vector<std::pair<std::string, std::string>>;

/** The fields with each change applied: a new value replaces the old one in place or is appended; an
    empty value removes the key. */
Fields changed(Fields fields, const Fields& changes)
{
    // Changes apply in order, so a later change to a key sees the result of an earlier one; only
    // the first field with a matching key is replaced or removed.
    for (const auto& [key, value] : changes)
    {
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
        if (found == fields.end())
            fields.emplace_back(key, value);
        else if (value.empty())
            fields.erase(found);
        else
            found->second = value;
    }
    return fields;
}

// Writes fields as a JSON object in their given order, adding ", " before each key once the text
// holds more than its brace; {{"a","1"},{"b","2"}} gives {"a": 1, "b": 2}. Values are raw JSON and
// pass unchanged.
std::string object(const Fields& fields)
{
    std::string text = "{";
    for (const auto& [key, value] : fields)
        text.append(text.size() > 1 ? ", \"" : "\"").append(key).append("\": ").append(value);
    return text + "}";
}

// Joins raw JSON elements the same way; {"1","2"} gives [1, 2], and no elements give [].
std::string array(const std::vector<std::string>& elements)
{
    std::string text = "[";
    for (const auto& element : elements)
        text.append(text.size() > 1 ? ", " : "").append(element);
    return text + "]";
}

// Adds quotes and no escaping, so it suits only texts that need none.
std::string jsonText(const std::string& text)
{
    return "\"" + text + "\"";
}

/** Projects of one 1000-frame tone and one native file, with manifests built field by field. */
class ProjectReaderTest : public testing::Test
{
protected:
    // The tone is read into bytes and fingerprinted, then its file is deleted in the body, so
    // every project must take its audio from the archive alone.
    ProjectReaderTest()
        : tone(test::fileBytes(test::toneWav(folder / "tone.wav"))), sha(sha256OfBytes(tone.data(), tone.size())),
          native(test::bytesOf("native library")), nativeSha(sha256OfBytes(native.data(), native.size()))
    {
        std::filesystem::remove(folder / "tone.wav");
    }

    // The reference sample is valid: it spans the whole 1000-frame tone with a loop over the same
    // range, maps root 60 across all keys and velocities, and has recorded -1.
    Fields sample(const Fields& changes = {}) const
    {
        return changed({{"media", jsonText(AssetNames::media(sha, "tone.wav"))},
                        {"sha256", jsonText(sha)},
                        {"name", "\"Tone\""},
                        {"sampleGroupId", "\"\""},
                        {"sampleGroupName", "\"\""},
                        {"start", "0"},
                        {"end", "1000"},
                        {"loopStart", "0"},
                        {"loopEnd", "1000"},
                        {"hasLoop", "false"},
                        {"trim", "false"},
                        {"fade", "0"},
                        {"curve", "0"},
                        {"method", "0"},
                        {"gain", "1.0"},
                        {"bpm", "0.0"},
                        {"rhythm", "false"},
                        {"root", "60"},
                        {"low", "0"},
                        {"high", "127"},
                        {"vl", "0"},
                        {"vh", "127"},
                        {"level", "0"},
                        {"loopOn", "false"},
                        {"recorded", "-1"}},
                       changes);
    }

    // changes act on the Performance's own fields and sampleChanges on its single sample, so a
    // case can also replace samples wholesale.
    Fields performance(const Fields& changes = {}, const Fields& sampleChanges = {}) const
    {
        return changed({{"name", "\"Perf\""},
                        {"nativeIndex", "0"},
                        {"nativeVersion", "\"\""},
                        {"importNotes", "\"\""},
                        {"samples", array({object(sample(sampleChanges))})}},
                       changes);
    }

    // Performances are joined into list text first and changes apply to the top-level fields
    // after, so a change can also replace performances with a non-list.
    std::string manifest(const Fields& changes, const std::vector<Fields>& performances) const
    {
        std::string list = "[";
        for (const auto& p : performances)
            list += (list.size() > 1 ? ", " : "") + object(p);
        return object(changed(
            {{"format", "\"Quillmere Library\""}, {"version", "2"}, {"name", "\"Lib\""}, {"performances", list + "]"}},
            changes));
    }

    /** Opens a project of the tone, the native file and the manifest; the refusal, or "" with the library. */
    std::string read(const std::string& text, std::optional<QuillLibrary>* result = nullptr) const
    {
        const auto file = folder / "Lib.qmlibrary";
        // The archive holds the tone under its media name, the native file under its native name
        // and the manifest deflated, as save lays them out.
        test::writeFile(file, test::zipArchive({test::stored(AssetNames::media(sha, "tone.wav"), tone),
                                                test::stored(AssetNames::native(nativeSha), native),
                                                test::deflated("library.json", test::bytesOf(text))}));
        // failureOf gives empty text when open succeeds; the library is moved out only when the
        // caller asks for it.
        return failureOf(
            [&]
            {
                auto library = QuillLibrary::open(file);
                if (result != nullptr)
                    result->emplace(std::move(library));
            });
    }

    test::TempFolder folder;
    // Cases check this stays empty after every read, successful or not.
    test::PrivateTemporaryFolder temporary;
    test::Bytes tone;
    std::string sha;
    test::Bytes native;
    std::string nativeSha;
};
} // namespace

TEST_F(ProjectReaderTest, EveryFieldIsCheckedForTypeAndRange)
{
    // A Performance takes its native asset through these two keys, which withNative puts before
    // its other changes.
    const Fields nativeFields{{"native", jsonText(AssetNames::native(nativeSha))},
                              {"nativeSha256", jsonText(nativeSha)}};
    const auto withNative = [&](Fields more)
    {
        more.insert(more.begin(), nativeFields.begin(), nativeFields.end());
        return more;
    };
    const auto one = [&](const Fields& performanceChanges, const Fields& sampleChanges = {})
    { return manifest({}, {performance(performanceChanges, sampleChanges)}); };
    // Two identical reference samples cover the same key and velocity range, so they overlap.
    const auto twoSamples = array({object(sample()), object(sample())});

    // Notable thresholds below: nativeIndex 128 and root 128 are out of range; an overlap fade may
    // reach half a loop rounded down, so a loop from 100 to 201 (101 frames) takes 50 but not 51;
    // an empty loop is refused even with the loop off; overlapping zones pass only with
    // importNotes set; a gain with a ten-digit exponent or past the largest double fails as
    // unsupported text before its field is checked.
    const struct
    {
        const char* what;
        std::string manifest;
        const char* failure;
    } cases[] = {
        {"the reference project", one({}), ""},
        {"version 1 reads alike", manifest({{"version", "1"}}, {performance()}), ""},
        {"version as text", manifest({{"version", "\"2\""}}, {}), "Invalid project field: version"},
        {"version 0", manifest({{"version", "0"}}, {}), "Project field out of range: version"},
        {"no format", manifest({{"format", ""}}, {}), "Invalid project text"},
        {"an array", "[]", "Unsupported Quillmere project"},
        {"blank library name", manifest({{"name", "\"   \""}}, {}), "Enter a name."},
        {"performances not a list", manifest({{"performances", "{}"}}, {}), "Invalid Performance list"},
        {"two Performances named alike", manifest({}, {performance(), performance({{"name", "\"PERF\""}})}),
         "A Performance with this name already exists."},
        {"name of 21 bytes", one({{"name", "\"ABCDEFGHIJKLMNOPQRSTU\""}}), "Use a name of 1-20 plain characters."},
        {"nativeIndex 128", one({{"nativeIndex", "128"}}), "Project field out of range: nativeIndex"},
        {"notes not a text", one({{"importNotes", "1"}}), "Invalid project text"},
        {"no samples, no native file", one({{"samples", "[]"}}), "Invalid sample list"},
        {"no samples list", one({{"samples", ""}}), "Invalid sample list"},
        {"no samples with a native file", one(withNative({{"samples", "[]"}})), ""},
        {"native name outside the layout", one(withNative({{"native", jsonText("Native/" + nativeSha + ".x7l")}})),
         "Invalid native asset path"},
        {"native fingerprint differs", one(withNative({{"nativeSha256", jsonText(sha)}})),
         "Damaged native Yamaha asset"},
        {"media outside the layout", one({}, {{"media", "\"Audio/../tone.wav\""}}), "Invalid project media path"},
        {"media not in the archive", one({}, {{"media", jsonText(AssetNames::media(sha, "other.wav"))}}),
         "Missing or damaged project audio"},
        {"fingerprint differs", one({}, {{"sha256", jsonText(std::string(64, '0'))}}),
         "Missing or damaged project audio"},
        {"sample name missing", one({}, {{"name", ""}}), "Invalid project text"},
        {"position beyond 32 bits", one({}, {{"start", "2147483648"}}), "Invalid sample position"},
        {"fractional position", one({}, {{"end", "999.5"}}), "Invalid sample position"},
        {"negative fade", one({}, {{"fade", "-1"}}), "Invalid sample position"},
        {"flag as text", one({}, {{"hasLoop", "\"true\""}}), "Invalid project flag"},
        {"rhythm missing", one({}, {{"rhythm", ""}}), "Invalid project flag"},
        {"curve 2", one({}, {{"curve", "2"}}), "Project field out of range: curve"},
        {"method -1", one({}, {{"method", "-1"}}), "Project field out of range: method"},
        {"gain 0", one({}, {{"gain", "0"}}), "Invalid project gain/tempo"},
        {"gain as text", one({}, {{"gain", "\"1\""}}), "Invalid project gain/tempo"},
        {"negative tempo", one({}, {{"bpm", "-1"}}), "Invalid project gain/tempo"},
        {"gain of a ten-digit exponent", one({}, {{"gain", "1e9999999999"}}), "Unsupported Quillmere project"},
        {"gain beyond the largest double", one({}, {{"gain", "2e308"}}), "Unsupported Quillmere project"},
        {"tempo below the smallest double", one({}, {{"bpm", "1e-999999999"}}), ""},
        {"root 128", one({}, {{"root", "128"}}), "Project field out of range: root"},
        {"level 10", one({}, {{"level", "10"}}), "Project field out of range: level"},
        {"recorded 0 reads as none", one({}, {{"recorded", "0"}}), ""},
        {"recorded -2", one({}, {{"recorded", "-2"}}), "Project field out of range: recorded"},
        {"empty loop", one({}, {{"loopStart", "500"}, {"loopEnd", "500"}}), "Invalid project sample bounds"},
        {"empty loop, loop off", one({}, {{"loopStart", "500"}, {"loopEnd", "500"}, {"hasLoop", "false"}}),
         "Invalid project sample bounds"},
        {"end past the file", one({}, {{"end", "1001"}, {"loopEnd", "1001"}}), "Invalid project sample bounds"},
        {"sustain fade from frame 0", one({}, {{"method", "1"}, {"fade", "1"}}), "Invalid project crossfade"},
        {"overlap fade of half of 101 frames", one({}, {{"loopStart", "100"}, {"loopEnd", "201"}, {"fade", "50"}}), ""},
        {"overlap fade above half of 101 frames", one({}, {{"loopStart", "100"}, {"loopEnd", "201"}, {"fade", "51"}}),
         "Invalid project crossfade"},
        {"overlapping zones made in the workspace", one({{"samples", twoSamples}}), "Invalid project mapping"},
        {"overlapping zones imported", one({{"samples", twoSamples}, {"importNotes", "\"SFZ\""}}), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case writes Lib.qmlibrary afresh, so no case depends on another; recorded 0 and a
        // tempo below the smallest double read fine, while recorded -2 is refused.
        EXPECT_EQ(read(c.manifest), c.failure);
        EXPECT_TRUE(test::listing(temporary.path()).empty());
    }
}

// Drops every optional key from the first Performance and its sample, and gives the second
// Performance a native file and no samples, to show what open fills in.
TEST_F(ProjectReaderTest, AbsentFieldsTakeTheirDefaults)
{
    std::optional<QuillLibrary> library;
    ASSERT_EQ(read(manifest({}, {performance({{"nativeIndex", ""}, {"nativeVersion", ""}, {"importNotes", ""}},
                                             {{"sampleGroupId", ""}, {"sampleGroupName", ""}, {"recorded", "0"}}),
                                 performance({{"name", "\"Native\""},
                                              {"samples", "[]"},
                                              {"native", jsonText(AssetNames::native(nativeSha))},
                                              {"nativeSha256", jsonText(nativeSha)}})}),
                   &library),
              "");
    const auto& performances = library->performances;
    ASSERT_EQ(performances.size(), 2u);
    EXPECT_EQ(performances[0].nativeIndex, 0);
    EXPECT_TRUE(performances[0].nativeVersion.empty());
    const auto& state = performances[0].samples.at(0).state;
    // recorded 0 leaves the sample with no recorded value.
    EXPECT_FALSE(state.recorded);
    EXPECT_TRUE(state.velocityOverride);
    EXPECT_TRUE(state.sampleGroupId.empty());
    // A project stores no envelope, so the opened sample has the default one.
    EXPECT_EQ(state.envelope, InstrumentEnvelope{});
    // The native key names an archive entry, and after opening the Performance points at that
    // entry's file in the new asset store.
    EXPECT_EQ(performances[1].native, library->assets->file(AssetNames::native(nativeSha)).string());
    EXPECT_TRUE(performances[1].samples.empty());
}

// Feeds parsable raw texts at the edge of each limit; every refusal gives the same text, and an
// accepted text is returned for the parser.
TEST(ProjectManifestTextTest, TextsThatWouldHurtTheParserAreRefused)
{
    const auto nestedArrays = [](int depth)
    { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    std::string manyKeys = "{", distinctKeys = "[";
    // i runs from 0 to the limit inclusive, so manyKeys holds one key more than maxKeysPerObject
    // allows in a single object.
    for (int i = 0; i <= ProjectManifest::maxKeysPerObject; ++i)
        manyKeys.append(i ? ", \"k" : "\"k").append(std::to_string(i)).append("\": 0");
    // Likewise one more distinct key than maxDistinctKeys, each in its own object, so that limit
    // counts keys across the whole text, not per object.
    for (size_t i = 0; i <= ProjectManifest::maxDistinctKeys; ++i)
        distinctKeys.append(i ? ", {\"k" : "{\"k").append(std::to_string(i)).append("\": 0}");
    // Repeating one key name across objects adds no distinct keys.
    const std::string sameKeys = R"([{"a": 1}, {"a": 2}])";

    const struct
    {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"32 levels", nestedArrays(32), true},
        {"33 levels", nestedArrays(33), false},
        {"brackets inside texts do not nest", array({jsonText(std::string(100, '['))}), true},
        {"65 keys in one object", manyKeys + "}", false},
        {"257 different keys", distinctKeys + "]", false},
        {"the same key in many objects", sameKeys, true},
        {"largest 64-bit integer", "[9223372036854775807, -9223372036854775807]", true},
        {"integer beyond 64 bits", "[9223372036854775808]", false},
        {"long integer part of a fraction", "[99999999999999999999.5]", false},
        {"leading zeros", "[00000000000000000000001]", true},
        {"long fraction", "[0.12345678901234567890123]", true},
        {"exponent of ten digits", "[1e9999999999]", false},
        {"negative exponent of ten digits", "[1e-1000000000]", false},
        {"exponent of nine digits after leading zeros", "[1e-000000000999999999, 2E+0000000000000005]", true},
        {"largest double", "[1.7976931348623157e308, -1.7976931348623157e308]", true},
        {"beyond the largest double", "[1.8e308]", false},
        {"negative beyond the largest double", "[-1e309]", false},
        {"nine-digit exponent beyond the range", "[0.5e999999999]", false},
        {"19-digit integer part beyond the range", "[9223372036854775807e300]", false},
        {"minus without digits", "[- x]", false},
        {"unterminated text", "[\"abc", false},
        {"lone low surrogate", "[\"\\udc00\"]", false},
        {"high surrogate alone", "[\"\\ud83c x\"]", false},
        {"not UTF-8", "[\"\xC3\"]", false},
    };
    // Integers are limited to signed 64 bits; leading zeros do not count toward length, so an
    // exponent with nine significant digits passes while ten fail; any value beyond the largest
    // double is refused, and long fractions pass.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // parsable throws on refusal, and failureOf turns that into its message.
        EXPECT_EQ(failureOf([&] { ProjectManifest::parsable(c.text); }),
                  c.accepted ? "" : "Unsupported Quillmere project");
    }
    // Escaped surrogate pairs become the UTF-8 the parser cannot make of them; other escapes stay.
    EXPECT_EQ(ProjectManifest::parsable("[\"\\ud83c\\udfb9 \\u00e9\\n\"]"), "[\"\xF0\x9F\x8E\xB9 \\u00e9\\n\"]");
}

// Saves a library whose tone file name holds a four-byte UTF-8 character and opens it again, so
// the name passes through the manifest writer, parsable and the parser.
TEST_F(ProjectReaderTest, NamesOutsideTheBasicPlaneSurviveSaveAndOpen)
{
    const auto file = test::toneWav(folder / "Pad \xF0\x9F\x8E\xB9.wav");
    QuillLibrary library;
    library.put("Pad", {test::zoneItem(file, {60})}, -1);
    library.save(folder / "Pad.qmlibrary");
    const auto opened = QuillLibrary::open(folder / "Pad.qmlibrary");
    const auto& sample = opened.performances.at(0).samples.at(0);
    // The sample's name is the file name without its extension, and both keep the same bytes after
    // the round trip.
    EXPECT_EQ(sample.state.name, "Pad \xF0\x9F\x8E\xB9");
    EXPECT_EQ(std::filesystem::path(sample.sourcePath).filename().string(), "Pad \xF0\x9F\x8E\xB9.wav");
}
} // namespace quillmere

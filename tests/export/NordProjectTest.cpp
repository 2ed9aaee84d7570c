/*
 * Tests the Nord sample project writer: the template text, the position and level texts, create()
 * for a new multi-sample project, write() and readMappings() round trips, and matchSources() block
 * matching. The NordUpdateTest fixture writes an existing two-sample project with CRLF line ends.
 * Its tests then call write() or update() against that project into a separate stage folder,
 * checking which bytes change, which media are copied and which inputs are refused. Small helpers
 * create placeholder files, split text into lines, build default ExportSampleInfo values and
 * collect the fields of every shared block.
 */
#include "export/NordProject.h"
#include "export/NordProjectText.h"

#include "support/FailureText.h"
#include "support/SampleFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace quillmere::NordProject
{
namespace
{
namespace fs = std::filesystem;
using test::failureOf;

// Creates the parent folders first. The default content is only the four letters "RIFF", which is
// not real audio, so it serves just as a file that exists.
void touch(const fs::path& file, const std::string& bytes = "RIFF")
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Splits only on '\n', so a CRLF file keeps its '\r' at the end of each line; the update test
// relies on this.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Defaults used by the worked numbers below: start 40, loop 1000 to 5000, and end equal to the
// frame count (8000 unless given).
ExportSampleInfo sample(const fs::path& media, int64_t frames = 8000, bool loop = true)
{
    ExportSampleInfo info;
    info.source = media.string();
    info.media = media.string();
    info.sampleRate = 44100.0;
    info.frames = frames;
    info.start = 40;
    info.loopStart = 1000;
    info.loopEnd = 5000;
    info.end = frames;
    info.loop = loop;
    return info;
}

// Every block outside the per-sample blocks, as "path of block names: key = value".
std::multiset<std::string> sharedFields(const Project& project, const std::set<std::string>& ignored)
{
    // Blocks with these names, and everything nested inside them, are repeated per sample and
    // skipped.
    static const std::set<std::string> perSample{"audio_file", "common_zone", "instrument_zone", "map_audiofile",
                                                 "map_zone"};
    std::multiset<std::string> result;
    // Each node is walked up through its parents to the root, where the parent index falls below
    // 0. This builds a "root/.../name/" path and marks the node as per-sample if any node on the
    // way has a per-sample name.
    for (size_t i = 0; i < project.nodes().size(); ++i)
    {
        std::string path;
        bool inSample = false;
        for (auto n = static_cast<int>(i); n >= 0; n = project.nodes()[static_cast<size_t>(n)].parent)
        {
            inSample = inSample || perSample.count(project.nodes()[static_cast<size_t>(n)].name) > 0;
            path = project.nodes()[static_cast<size_t>(n)].name + "/" + path;
        }
        if (inSample)
            continue;
        // The ignored set is matched against "path + key" without the value, and the multiset
        // keeps duplicate fields so that repeated equal fields still count.
        for (const auto& [key, field] : project.nodes()[i].fields)
            if (ignored.count(path + key) == 0)
                result.insert(path + key + " = " + field.text);
    }
    return result;
}

TEST(NordProjectTest, TemplateIsTheFormat54SingleSampleProject)
{
    const auto text = templateText();
    const auto lines = linesOf(text);
    // The template has 785 lines ending in '\n', with no carriage returns or tabs, and holds 92
    // note_info blocks.
    EXPECT_EQ(lines.size(), 785u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find_first_of("\r\t"), std::string::npos);

    const Project project(text, true);
    EXPECT_EQ(project.find("note_info").size(), 92u);
    EXPECT_EQ(project.value(project.find("map_zone").front(), "m_rootKey"), "48");

    // Headers and closing lines sit at 2 x depth spaces, scalars two further in.
    int depth = 0;
    // For "}" the depth is decremented before the compare, and for a " {" header it is incremented
    // after. A line that closes a block thus sits at its header's indent, and the lines between
    // sit one level deeper.
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line);
        const auto indent = line.find_first_not_of(' ');
        if (line.substr(indent) == "}")
            EXPECT_EQ(indent, static_cast<size_t>(2 * --depth));
        else if (line.size() >= 2 && line.compare(line.size() - 2, 2, " {") == 0)
            EXPECT_EQ(indent, static_cast<size_t>(2 * depth++));
        else
            EXPECT_EQ(indent, static_cast<size_t>(2 * depth)); // depth already counts the open block
    }
}

TEST(NordProjectTest, PositionsOfLoopedAndUnloopedSamples)
{
    auto info = sample("a.wav");
    // Looped worked numbers: m_stop is the loop end 5000, m_loopLengthLong is 5000 - 1000 = 4000,
    // and m_end follows the 8000 frames.
    const std::map<std::string, std::string> looped = {{"m_begin", "0.000000"},
                                                       {"m_end", "8000.000000"},
                                                       {"m_start", "40.000000"},
                                                       {"m_startSecondary", "40.000000"},
                                                       {"m_stop", "5000.000000"},
                                                       {"m_loopEnabled", "1"},
                                                       {"m_shortLoopEnabled", "0"},
                                                       {"m_loopStart", "1000.000000"},
                                                       {"m_loopLengthLong", "4000.000000"},
                                                       {"m_loopXFadeLengthLong", "0.000000"}};
    EXPECT_EQ(positions(info), looped);

    // Unlooped worked numbers: m_stop follows end (7000), m_loopStart falls back to start (40),
    // and the loop length is 0.
    info.loop = false;
    info.end = 7000;
    const auto plain = positions(info);
    EXPECT_EQ(plain.at("m_stop"), "7000.000000");
    EXPECT_EQ(plain.at("m_loopStart"), "40.000000");
    EXPECT_EQ(plain.at("m_loopLengthLong"), "0.000000");
    EXPECT_EQ(plain.at("m_loopEnabled"), "0");
}

TEST(NordProjectTest, LevelsAreGainTexts)
{
    // Each text is 10^(dB/20) with six decimals; for example, 3 dB gives 1.412538 and 9 dB gives
    // 2.818383.
    const std::pair<int, const char*> cases[] = {{0, "1.000000"}, {3, "1.412538"}, {6, "1.995262"}, {9, "2.818383"}};
    for (const auto& [db, gain] : cases)
    {
        SampleMapping mapping;
        mapping.level = db;
        EXPECT_EQ(level(mapping), gain);
    }
}

TEST(NordProjectTest, CreateRepeatsPerSampleBlocksAndChangesOnlyTheirFields)
{
    test::TempFolder folder;
    const auto project = folder / "Grand Piano.nsmpproj";
    std::vector<ExportSampleInfo> samples;
    // Three samples differ in root, range and level, so every per-sample field can be traced back
    // to its own sample.
    for (int i = 0; i < 3; ++i)
    {
        auto info = sample(folder / "Grand Piano_Media" / ("s" + std::to_string(i) + ".wav"));
        info.sampleRate = 48000.0;
        info.mapping.root = 48 + i;
        info.mapping.low = 40 + 5 * i;
        info.mapping.high = 44 + 5 * i;
        info.mapping.level = 3 * i;
        samples.push_back(info);
    }

    const Project result(create(samples, project), true);
    const Project base(templateText(), true);

    const auto files = result.find("audio_file");
    ASSERT_EQ(files.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Audio ids count from 1 and zone ids from 129. m_fullName is relative to the project's
        // folder, and the 48000 Hz sample rate is written without decimals.
        EXPECT_EQ(result.value(files[static_cast<size_t>(i)], "m_id"), std::to_string(i + 1));
        EXPECT_EQ(result.value(files[static_cast<size_t>(i)], "m_fullName"),
                  "Grand Piano_Media/s" + std::to_string(i) + ".wav");
        EXPECT_EQ(result.value(files[static_cast<size_t>(i)], "m_sampleRate"), "48000");
        EXPECT_EQ(result.value(result.find("common_zone")[static_cast<size_t>(i)], "m_zoneId"),
                  std::to_string(129 + i));
        EXPECT_EQ(result.value(result.find("instrument_zone")[static_cast<size_t>(i)], "m_zoneId"),
                  std::to_string(129 + i));
        EXPECT_EQ(result.value(result.find("map_audiofile")[static_cast<size_t>(i)], "m_id"), std::to_string(i + 1));
        const auto stroke = result.find("common_stroke")[static_cast<size_t>(i)];
        EXPECT_EQ(result.value(stroke, "m_fileID"), std::to_string(i + 1));
        EXPECT_EQ(result.value(stroke, "m_strength"), "0");
        // The sample loops, so the stroke stops at the loop end 5000.
        EXPECT_EQ(result.value(stroke, "m_stop"), "5000.000000");
        EXPECT_EQ(result.value(stroke, "m_loopDecay"), "20.000000"); // untouched template value
        const auto mapZone = result.find("map_zone")[static_cast<size_t>(i)];
        EXPECT_EQ(result.value(mapZone, "m_rootKey"), std::to_string(48 + i));
        EXPECT_EQ(result.value(mapZone, "m_btmNote"), std::to_string(40 + 5 * i));
        EXPECT_EQ(result.value(result.find("map_stroke")[static_cast<size_t>(i)], "m_gain"), i == 0   ? "1.000000"
                                                                                             : i == 1 ? "1.412538"
                                                                                                      : "1.995262");
    }

    // Only these shared fields may differ from the template: the four count fields and the
    // instrument name.
    const std::set<std::string> changed{"SMACEditorProject/document/m_zones.size",
                                        "SMACEditorProject/document/m_audioFiles.size",
                                        "SMACEditorProject/instrument/m_zones.size",
                                        "SMACEditorProject/instrument/m_name",
                                        "SMACEditorProject/instrument/map_info/m_zones.size",
                                        "SMACEditorProject/instrument/map_info/m_files.size"};
    EXPECT_EQ(sharedFields(result, changed), sharedFields(base, changed));
    for (const auto& key : changed)
    {
        // map_info is tested first because its path also contains "instrument". The counts must
        // read "3" and the name must be the project file's stem.
        const auto node = key.find("map_info") != std::string::npos     ? result.find("map_info").front()
                          : key.find("instrument") != std::string::npos ? result.find("instrument").front()
                                                                        : result.find("document").front();
        const auto field = key.substr(key.rfind('/') + 1);
        EXPECT_EQ(result.value(node, field), field == "m_name" ? "Grand Piano" : "3") << key;
    }

    // Two more copies of the five per-sample blocks: 6 + 37 + 9 + 5 + 91 lines each time.
    EXPECT_EQ(linesOf(result.text()).size(), 785u + 2 * 148u);
}

TEST(NordProjectTest, WriteChecksMediaAndReadMappingsReadsItBack)
{
    test::TempFolder folder;
    const auto project = folder / "Keys.nsmpproj";
    auto info = sample(folder / "Keys_Media" / "a.wav");
    // The mapping lists root 50, low 45, high 55, velocities 10 to 100 and level 6 dB, then five
    // flags.
    info.mapping = {50, 45, 55, 10, 100, 6, true, true, false, false, true};
    // Writing checks its input before creating anything. The empty samples list and the missing
    // media both fail, and no project file is left behind.
    EXPECT_EQ(failureOf([&] { write({}, project, folder / "Keys_Media", {}); }), "Nord: no samples");
    EXPECT_EQ(failureOf([&] { write({info}, project, folder / "Keys_Media", {}); }), "Nord: exported media missing");
    EXPECT_FALSE(fs::exists(project));

    touch(info.media);
    write({info}, project, folder / "Keys_Media", {});
    const auto mappings = readMappings(project);
    ASSERT_EQ(mappings.size(), 1u);
    // readMappings resolves each block's media to a weakly canonical path and pairs it with the
    // mapping read back from the zone.
    EXPECT_EQ(mappings[0].first, fs::weakly_canonical(info.media));
    const auto& m = mappings[0].second;
    EXPECT_EQ(std::vector<int>({m.root, m.low, m.high, m.vl, m.vh, m.level}),
              std::vector<int>({50, 45, 55, 10, 100, 6}));
    EXPECT_TRUE(m.hasRoot && m.hasRange && m.loopOn);
    EXPECT_FALSE(m.hasVelocity || m.edited);
}

TEST(NordProjectTest, ReadMappingsRefusesLevelsBetweenChoices)
{
    test::TempFolder folder;
    const auto project = folder / "P.nsmpproj";
    touch(folder / "P_Media" / "a.wav");
    auto text = create({sample(folder / "P_Media" / "a.wav")}, project);
    // An empty message means readMappings succeeds. Gains for +9 and +3 dB are accepted, 1.1 and 0
    // fall between the allowed choices, and "loud" fails to parse.
    const std::pair<const char*, std::string> cases[] = {
        {"2.818383", ""},
        {"1.412538", ""},
        {"1.1", "Nord: existing sample level is outside 0, +3, +6, +9 dB choices"},
        {"0", "Nord: existing sample level is outside 0, +3, +6, +9 dB choices"},
        {"loud", "Nord: the value of m_gain is not a number"}};
    for (const auto& [gain, message] : cases)
    {
        SCOPED_TRACE(gain);
        // Each case rewrites m_gain in the text that create() returned, so the cases do not stack.
        std::ofstream(project, std::ios::binary | std::ios::trunc) << fields(text, {{"m_gain", gain}});
        EXPECT_EQ(failureOf([&] { readMappings(project); }), message);
    }
}

TEST(NordProjectTest, SourcesMatchByExactPathBeforeFileName)
{
    const fs::path d("/projects/piano");
    const struct
    {
        // media holds the file each block names, sources holds each sample's source path, and
        // candidates holds, per block, the indices of the samples that may take it. exportedAs
        // lists, per sample, the media files that sample was earlier exported as.
        const char* what;
        std::vector<fs::path> media;
        std::vector<fs::path> sources;
        std::vector<std::vector<size_t>> candidates;
        std::vector<std::vector<fs::path>> exportedAs = {};
    } cases[] = {
        {"exact paths", {d / "a.wav", d / "b.wav"}, {d / "b.wav", d / "a.wav"}, {{1}, {0}}},
        {"file name when no path matches", {d / "a.wav"}, {"/other/a.wav"}, {{0}}},
        {"a namesake never takes an exact file's zone", {d / "a.wav", "/other/a.wav"}, {"/other/a.wav"}, {{}, {0}}},
        {"the name falls back to unnamed sources only",
         {d / "a.wav", "/other/a.wav"},
         {"/other/a.wav", "/third/a.wav"},
         {{1}, {0}}},
        {"two namesakes are ambiguous", {d / "a.wav"}, {"/x/a.wav", "/y/a.wav"}, {{0, 1}}},
        {"the same file twice is ambiguous", {d / "a.wav"}, {d / "a.wav", d / "." / "a.wav"}, {{0, 1}}},
        {"the media a sample was exported as",
         {d / "Piano_C1_V110.wav", d / "Piano_D1_V110.wav"},
         {"/rec/piano d1.wav", "/rec/piano c1.wav"},
         {{1}, {0}},
         {{d / "Piano_D1_V110.wav"}, {"/old/Piano_C1.wav", d / "." / "Piano_C1_V110.wav"}}},
        {"the source's own file comes first", {d / "a.wav"}, {"/x/b.wav", d / "a.wav"}, {{1}}, {{d / "a.wav"}}},
        {"a sample exported as one block's file is no namesake of another",
         {"/other/a.wav", d / "Pad.wav"},
         {"/rec/a.wav"},
         {{}, {0}},
         {{d / "Pad.wav"}}},
        {"the exported file's name alone matches nothing", {"/other/Pad.wav"}, {"/rec/a.wav"}, {{}}, {{d / "Pad.wav"}}},
    };
    // In the exported-as case, block 0 takes sample 1 because sample 1 lists
    // "d/./Piano_C1_V110.wav", the same file once normalised. Block 1 takes sample 0 through its
    // D1 entry. A path through "." counts as the same file, which is also why the "same file
    // twice" case is ambiguous.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto matches = matchSources(c.media, c.sources, c.exportedAs);
        ASSERT_EQ(matches.size(), c.candidates.size());
        for (size_t block = 0; block < matches.size(); ++block)
            EXPECT_EQ(matches[block].samples, c.candidates[block]) << "block " << block;
    }
}

class NordUpdateTest : public ::testing::Test
{
protected:
    // An existing project with two samples a.wav and b.wav, written with carriage-return line ends.
    void SetUp() override
    {
        // Each media file holds its own name as bytes, so copies of a and b can be told apart.
        // Both existing zones get root 60.
        old = folder / "old" / "Lib.nsmpproj";
        for (const auto* name : {"a.wav", "b.wav"})
        {
            touch(folder / "old" / "Lib_Media" / name, name);
            auto info = sample(folder / "old" / "Lib_Media" / name);
            info.mapping.root = 60;
            existing.push_back(info);
        }
        std::string crlf;
        // Every '\n' that create() writes becomes "\r\n", so update must keep line ends it did not
        // produce.
        for (const auto c : create(existing, old))
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::ofstream(old, std::ios::binary) << crlf;
        fs::create_directories(media);
    }

    ExportSampleInfo exported(const char* name, const fs::path& source)
    {
        // 9000 frames and loop start 2000 differ from the existing 8000 and 1000. An update of a
        // matched block therefore changes m_end, m_loopStart and m_loopLengthLong (5000 - 2000 =
        // 3000 instead of 4000), while m_stop stays 5000.
        auto info = sample(media / name, 9000);
        info.source = source.string();
        info.loopStart = 2000;
        touch(media / name);
        return info;
    }

    test::TempFolder folder;
    fs::path old;
    // The new project and its media go to a separate stage folder, leaving the old project
    // untouched for comparison.
    fs::path staged = folder / "stage" / "Lib.nsmpproj";
    fs::path media = folder / "stage" / "Lib_Media";
    std::vector<ExportSampleInfo> existing;
};

TEST_F(NordUpdateTest, KeepsEveryUntouchedByteAndCopiesKeptMedia)
{
    const auto a = exported("a.wav", folder / "old" / "Lib_Media" / "a.wav");
    write({a}, staged, media, old);

    const auto before = read(old);
    const auto after = read(staged);
    const auto oldLines = linesOf(before), newLines = linesOf(after);
    // The line count stays the same and every line keeps its '\r'. Only the four keys named below
    // may differ, with their original indentation.
    ASSERT_EQ(oldLines.size(), newLines.size());
    std::set<std::string> changedKeys;
    for (size_t i = 0; i < oldLines.size(); ++i)
    {
        EXPECT_EQ(newLines[i].back(), '\r');
        if (oldLines[i] != newLines[i])
            changedKeys.insert(oldLines[i].substr(0, oldLines[i].find(" = ")));
    }
    EXPECT_EQ(changedKeys,
              (std::set<std::string>{"    m_fullName", "      m_end", "      m_loopStart", "      m_loopLengthLong"}));

    // b.wav was not exported again: kept as a copy named for its id, only its name changes.
    EXPECT_TRUE(fs::exists(media / "existing_2.wav"));
    const Project result(after, true);
    EXPECT_EQ(result.value(result.find("audio_file")[1], "m_fullName"), "Lib_Media/existing_2.wav");
    EXPECT_EQ(result.value(result.find("audio_file")[0], "m_fullName"), "Lib_Media/a.wav");
    // The exported sample carries no mapping, so its zone keeps the existing root of 60.
    EXPECT_EQ(result.value(result.find("map_zone")[0], "m_rootKey"), "60"); // unmapped: left as it was
}

TEST_F(NordUpdateTest, MappedSamplesReplaceTheirZone)
{
    auto a = exported("a.wav", folder / "old" / "Lib_Media" / "a.wav");
    a.hasMapping = true;
    a.mapping = {72, 70, 75, 1, 64, 9, true, true, true, true, true};
    write({a}, staged, media, old);
    const auto mappings = readMappings(staged);
    // hasMapping makes the zone take root 72, top velocity 64 and level 9 from the sample, while
    // the other block keeps root 60.
    EXPECT_EQ(mappings[0].second.root, 72);
    EXPECT_EQ(mappings[0].second.vh, 64);
    EXPECT_EQ(mappings[0].second.level, 9);
    EXPECT_EQ(mappings[1].second.root, 60);
}

TEST_F(NordUpdateTest, MatchesByPathBeforeFileName)
{
    const auto exact = exported("a.wav", folder / "old" / "Lib_Media" / "a.wav");
    const auto namesake = exported("a2.wav", folder / "elsewhere" / "a.wav");
    write({exact}, staged, media, old);
    // The copy of b that the write left behind is removed before each update, so the media folder
    // starts without it.
    fs::remove(media / "existing_2.wav");
    // exact takes block a by path. The namesake only matches a by name and finds it taken, leaving
    // it and block b unmatched.
    EXPECT_EQ(failureOf(
                  [&] {
                      update({exact, namesake}, staged, media, old);
                  }),
              "Nord: not every Quillmere sample matches the existing project");

    const auto other = exported("a3.wav", folder / "third" / "a.wav");
    fs::remove(media / "existing_2.wav");
    // Two namesakes from different folders both match block a by name alone, which is refused as
    // ambiguous rather than picked at random.
    EXPECT_EQ(failureOf(
                  [&] {
                      update({namesake, other}, staged, media, old);
                  }),
              "Nord: ambiguous source match; use unique filenames");
}

TEST_F(NordUpdateTest, ASampleFindsTheMediaItWasExportedAs)
{
    // The project was exported from recordings elsewhere: it holds their renamed media, not their files.
    auto a = exported("a2.wav", folder / "recordings" / "piano c1.wav");
    auto b = exported("b2.wav", folder / "recordings" / "piano d1.wav");
    // Sources named "piano c1" and "piano d1" match neither block by path or by name.
    EXPECT_EQ(failureOf(
                  [&] {
                      update({a, b}, staged, media, old);
                  }),
              "Nord: not every Quillmere sample matches the existing project");
    // The media folder is emptied before the second update starts.
    fs::remove_all(media);
    fs::create_directories(media);

    a.exportedAs = {(folder / "old" / "Lib_Media" / "a.wav").string()};
    b.exportedAs = {(folder / "elsewhere" / "b.wav").string(), (folder / "old" / "Lib_Media" / "b.wav").string()};
    // Blocks keep the project's order: the samples are passed as b, a, but the names come out a2
    // then b2. Both blocks are replaced, so no existing_ copies are made.
    const Project result(update({b, a}, staged, media, old), true);
    std::vector<std::string> fullNames;
    for (const auto file : result.find("audio_file"))
        fullNames.push_back(result.value(file, "m_fullName"));
    EXPECT_EQ(fullNames, (std::vector<std::string>{"Lib_Media/a2.wav", "Lib_Media/b2.wav"}));
    EXPECT_FALSE(fs::exists(media / "existing_1.wav"));
    EXPECT_FALSE(fs::exists(media / "existing_2.wav"));
}

TEST_F(NordUpdateTest, AnExactMatchKeepsItsZoneFromANamesakeInAnotherFolder)
{
    // The second block names Other/a.wav, a namesake of the first block's Lib_Media/a.wav.
    const auto text = read(old);
    const Project project(text, true);
    std::vector<Edit> edits;
    // Renames the second block's media through an edit, so the rest of the old file stays byte for
    // byte.
    project.set(edits, project.find("audio_file")[1], "m_fullName", "Other/a.wav");
    std::ofstream(old, std::ios::binary | std::ios::trunc) << applyEdits(text, edits);
    touch(folder / "old" / "Other" / "a.wav", "other a");

    const auto exact = exported("a2.wav", folder / "old" / "Other" / "a.wav");
    const auto names = [&](const std::vector<ExportSampleInfo>& samples)
    {
        const Project result(update(samples, staged, media, old), true);
        std::vector<std::string> fullNames;
        for (const auto file : result.find("audio_file"))
            fullNames.push_back(result.value(file, "m_fullName"));
        // Each call empties the stage media folder afterwards, so the next call starts fresh.
        fs::remove_all(media);
        fs::create_directories(media);
        return fullNames;
    };
    // The first block is no file of the export: it keeps its own sample.
    EXPECT_EQ(names({exact}), (std::vector<std::string>{"Lib_Media/existing_1.wav", "Lib_Media/a2.wav"}));
    // A namesake that no block names exactly still finds the block that only its name matches.
    const auto namesake = exported("a3.wav", folder / "elsewhere" / "a.wav");
    // exact keeps the block that names its path, and the namesake takes the first block by file
    // name.
    EXPECT_EQ(names({exact, namesake}), (std::vector<std::string>{"Lib_Media/a3.wav", "Lib_Media/a2.wav"}));
}

TEST_F(NordUpdateTest, KeptAudioIsCopiedFromWhereverTheProjectPoints)
{
    const auto a = exported("a.wav", folder / "old" / "Lib_Media" / "a.wav");
    const struct
    {
        const char* what;
        fs::path file;
        std::string fullName;
        bool aiff;
    } cases[] = {
        {"sibling folder", folder / "Samples" / "b.wav", "../Samples/b.wav", false},
        {"absolute path", folder / "elsewhere" / "b.aif", (folder / "elsewhere" / "b.aif").string(), true},
    };
    // The Project is parsed once from the original text, and each case applies its edit to that
    // same text.
    const auto text = read(old);
    const Project project(text, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.file.parent_path());
        // Real audio is written so that the file passes the WAV or AIFF check required for media
        // outside the project folder.
        test::writeSampleFile(c.file, {{0.0f, 0.5f, -0.5f, 0.25f}}, 44100.0, 16, {}, c.aiff);
        std::vector<Edit> edits;
        // A relative name is resolved against the project's folder, as "../Samples/b.wav" shows,
        // while an absolute name is used as it stands.
        project.set(edits, project.find("audio_file")[1], "m_fullName", c.fullName);
        std::ofstream(old, std::ios::binary | std::ios::trunc) << applyEdits(text, edits);

        const Project result(update({a}, staged, media, old), true);
        // The copy is named for the audio id and keeps the source's extension, so the AIFF case
        // gives existing_2.aif.
        const auto copy = "existing_2" + c.file.extension().string();
        EXPECT_EQ(result.value(result.find("audio_file")[1], "m_fullName"), "Lib_Media/" + copy);
        EXPECT_EQ(read(media / copy), read(c.file));
        fs::remove(media / copy);
    }
}

TEST_F(NordUpdateTest, RefusesWhatCannotBeUpdatedSafely)
{
    const auto a = exported("a.wav", folder / "old" / "Lib_Media" / "a.wav");
    const auto text = read(old);
    const Project project(text, true);
    // Every rewrite starts from the original text, so a case's change does not carry into the next
    // case.
    const auto rewrite = [&](int node, const char* key, const std::string& value)
    {
        std::vector<Edit> edits;
        project.set(edits, node, key, value);
        std::ofstream(old, std::ios::binary | std::ios::trunc) << applyEdits(text, edits);
    };
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::string message;
    };
    const auto fileB = project.find("audio_file")[1];
    // The notes file is text outside the project folder. The symlink inside Lib_Media points to
    // it, and the FIFO is not a regular file.
    touch(folder / "notes" / "b.wav", "private notes");
    fs::create_symlink(folder / "notes" / "b.wav", folder / "old" / "Lib_Media" / "link.wav");
    ASSERT_EQ(mkfifo((folder / "old" / "Lib_Media" / "fifo.wav").c_str(), 0600), 0);
    // Outside media must be WAV or AIFF audio, and a link counts as lying where it leads. The FIFO
    // is reported as missing media. The id case changes m_id and m_fileID together so that the
    // stroke still names the file. The last case points a second stroke at file 1, giving that
    // file two regions.
    const Case cases[] = {
        {"kept media missing", [&] { rewrite(fileB, "m_fullName", "Lib_Media/gone.wav"); },
         "Nord: missing existing-project media " + (folder / "old" / "Lib_Media" / "gone.wav").string()},
        {"kept text file in a sibling folder", [&] { rewrite(fileB, "m_fullName", "../notes/b.wav"); },
         "Nord: existing-project media ../notes/b.wav lies outside the project folder and is not WAV or AIFF audio"},
        {"kept file by absolute path", [&] { rewrite(fileB, "m_fullName", "/etc/passwd"); },
         "Nord: existing-project media /etc/passwd lies outside the project folder and is not WAV or AIFF audio"},
        {"kept link that leads out of the folder", [&] { rewrite(fileB, "m_fullName", "Lib_Media/link.wav"); },
         "Nord: existing-project media Lib_Media/link.wav lies outside the project folder and is not WAV or AIFF "
         "audio"},
        {"kept FIFO", [&] { rewrite(fileB, "m_fullName", "Lib_Media/fifo.wav"); },
         "Nord: missing existing-project media " + (folder / "old" / "Lib_Media" / "fifo.wav").string()},
        {"id that is no number",
         [&]
         {
             std::vector<Edit> edits;
             project.set(edits, fileB, "m_id", "../x");
             project.set(edits, project.find("common_stroke")[1], "m_fileID", "../x");
             std::ofstream(old, std::ios::binary | std::ios::trunc) << applyEdits(text, edits);
         },
         "Nord: audio ID ../x is not a plain number"},
        {"two regions", [&] { rewrite(project.find("common_stroke")[1], "m_fileID", "1"); },
         "Nord: updating a file with multiple regions is ambiguous; export a new project instead"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case's change rewrites the old project before the update runs.
        c.change();
        EXPECT_EQ(failureOf([&] { update({a}, staged, media, old); }), c.message);
        // After each failure the stage media folder is emptied and a.wav recreated, because the
        // exported media must exist for the next case's update.
        fs::remove_all(media);
        fs::create_directories(media);
        touch(media / "a.wav");
    }
}
} // namespace
} // namespace quillmere::NordProject

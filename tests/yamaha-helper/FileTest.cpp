/*
 * Tests `native::File`, which parses a library container into its version, its Waveforms keyed by
 * ID, and its Performances with their Parts, Elements and dependencies. Libraries come from the
 * `Library` model, its block list, or raw bytes, and are then edited to reach each check. The
 * boolean constructor argument selects waveforms-only reading, which accepts more versions and
 * non-empty extra blocks but refuses a file without user Waveforms. The damaged-library test
 * builds each case lazily through small lambdas over blocks, bytes, the model or Performance data,
 * then compares the refusal message.
 */
#include "File.h"

#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace yamahatest;

namespace
{
// Full mode gives this refusal for any unrecognised block that is not empty.
const char* const extraResources = "Library contains additional Yamaha resources (arpeggios, curves, live sets or "
                                   "settings). Full dependency import is not supported; original file unchanged.";
const char* const unsupportedVersion =
    "Unsupported Yamaha version; use classic X7L/X7U, X8L/X8U or waveform import for MOTIF/MOXF/Y2L";

// Offset of the first Element body in performanceData() with `parts` Parts.
std::size_t firstElementBody(std::size_t parts)
{
    // Adds fixed section sizes plus 28 bytes per Part with two extra records. For 1 Part that is
    // 516 + 48 + 4 + 84 + 8 + 4 = 664. The Element bodies that follow are 153 bytes apart.
    return 516 + 4 * 12 + 4 + (parts + 2) * 28 + 8 + 4;
}

std::size_t blockOffset(const Bytes& bytes, const std::string& id)
{
    // The big-endian word at offset 32 is the catalog's byte size. Entries start at 64 and are 8
    // bytes each: a 4-character ID followed by the block's offset.
    const auto count = getBe32(bytes, 32) / 8;
    for (std::size_t i = 0; i < count; ++i)
        if (std::string(reinterpret_cast<const char*>(bytes.data()) + 64 + 8 * i, 4) == id)
            return getBe32(bytes, 68 + 8 * i);
    // The throw makes a test whose fixture lacks the block fail loudly instead of editing offset
    // 0.
    throw std::runtime_error("no block " + id);
}

Library twoPerformances()
{
    Library library;
    library.addMonoWave(0x10001, "256:Pad E1");
    library.addMonoWave(0x10002, "256:Pad E2", 6, 40);
    // No Performance uses this Waveform.
    library.addMonoWave(0x10003, "256:Unused E3", 2, 90);
    // Pad has two Elements on user Waveforms and one on a preset, and lists its dependencies in
    // the reverse of Element order.
    library.addPerformance(0x3F2000, "Pad", awm2Performance({{1, 1, 1}, {1, 1, 2}, {1, 0, 7}}), {0x10002, 0x10001});
    // Keys has one Element switched on, one switched off but naming user Waveform 3, and one
    // switched off that names no user Waveform.
    library.addPerformance(0x3F2001, "Keys", awm2Performance({{1, 1, 2}, {0, 1, 3}, {0, 9, 999}}), {0x10002});
    return library;
}
} // namespace

TEST(File, ReadsPerformancesWaveformsAndTheirReferences)
{
    const native::File file(twoPerformances().bytes(), false);

    EXPECT_EQ(file.version, "4.0.5");
    // The numeric version joins the three digits of "4.0.5" into 405.
    EXPECT_EQ(file.versionNumber, 405);
    ASSERT_EQ(file.waves.size(), 3u);
    EXPECT_EQ(file.waves.at(0x10002)->entry.title, "256:Pad E2");
    EXPECT_EQ(file.waves.at(0x10002)->audio.data, waveAudio({pcm(6, 40)}));

    ASSERT_EQ(file.performances.size(), 2u);
    const auto& pad = file.performances[0];
    EXPECT_EQ(pad.entry.title, "256:Pad");
    EXPECT_EQ(pad.entry.name, "Pad");
    EXPECT_EQ(pad.entry.dependencies, (std::vector<std::uint32_t>{0x10002, 0x10001}));
    EXPECT_EQ(pad.version, "4.0.5");
    EXPECT_EQ(pad.partCount, 1u);
    EXPECT_EQ(pad.presetElements, 1u);
    ASSERT_EQ(pad.waves.size(), 2u);
    // Comparing the pointers checks that both refer to one shared Waveform object.
    EXPECT_EQ(pad.waves.at(0x10001), file.waves.at(0x10001)) << "Waveforms are shared, not copied";
    const auto first = firstElementBody(1);
    // Only the two Elements on user Waveforms are listed, 153 bytes apart; the preset Element is
    // counted in `presetElements` instead.
    EXPECT_EQ(pad.elementOffsets, (std::vector<std::uint64_t>{first, first + 153}));
    EXPECT_TRUE(pad.idleElementOffsets.empty());

    const auto& keys = file.performances[1];
    EXPECT_EQ(keys.waves.size(), 1u);
    EXPECT_EQ(keys.presetElements, 0u);
    EXPECT_EQ(keys.idleElementOffsets, (std::vector<std::uint64_t>{first + 153}))
        << "switched-off Elements are remembered only when they name a user Waveform";

    // The header is kept in the 4.0.3 layout, the serial zeroed: data size, data offset, id, attributes.
    Bytes header;
    be32(header, static_cast<std::uint32_t>(pad.entry.data.size()));
    be32(header, 12);
    be32(header, 0x3F2000);
    // These are the attribute bytes, whose fourth byte is 2, followed by a zeroed serial.
    header.insert(header.end(), {0, 0, 0, 2, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(pad.entry.header, header);
}

TEST(File, ReadsEveryPartLayout)
{
    Library library;
    library.addMonoWave(0x10001, "256:W");
    // Only the last of the drum Part's 73 keys uses a Waveform.
    std::vector<Element> drumKeys(73, Element{0, 0, 0});
    drumKeys[72] = {1, 1, 1};
    library.addPerformance(0x3F2000, "Mixed",
                           performanceData({Part{2, 8, {}}, Part{1, 73, drumKeys}, Part{0, 8, {{1, 0, 3}}}}),
                           {0x10001, 0x10001});
    const native::File file(library.bytes(), false);
    ASSERT_EQ(file.performances.size(), 1u);
    EXPECT_EQ(file.performances[0].partCount, 3u);
    EXPECT_EQ(file.performances[0].presetElements, 1u);
    EXPECT_EQ(file.performances[0].waves.size(), 1u) << "a dependency listed twice is accepted";
}

TEST(File, EntryBodyEndingAtTheTitleHasAnEmptyNameAndNoDependencies)
{
    auto library = oneWaveLibrary();
    auto [ewfm, dwfm] = entryBlocks("EWFM", "DWFM", library.waves, 405);
    // Cut the name's zero byte: the body now ends right after the title.
    putBe32(ewfm.bytes, 4, getBe32(ewfm.bytes, 4) - 1);
    putBe32(ewfm.bytes, 16, getBe32(ewfm.bytes, 16) - 1);
    ewfm.bytes.pop_back();
    auto blocks = library.blocks();
    // `blocks[1]` holds the Waveform entries, so the edited copy replaces it.
    blocks[1] = ewfm;

    const native::File file(container("4.0.5", blocks), false);
    EXPECT_EQ(file.waves.at(0x10001)->entry.title, "256:Pad E1");
    EXPECT_EQ(file.waves.at(0x10001)->entry.name, "");
    EXPECT_TRUE(file.waves.at(0x10001)->entry.dependencies.empty());
}

TEST(File, ReadsOlderEntryLayoutsIntoTheNormalisedHeader)
{
    for (const std::string version : {"4.0.0", "4.0.2", "5.0.1"})
    {
        SCOPED_TRACE(version);
        const native::File file(oneWaveLibrary(version).bytes(), false);
        ASSERT_EQ(file.performances.size(), 1u);
        EXPECT_EQ(file.performances[0].entry.title, "256:Pad");
        // Every layout is normalised to the same 22-byte header as 4.0.5: attribute byte 15 is 2
        // and the serial at 18 is zero.
        EXPECT_EQ(file.performances[0].entry.header.size(), 22u);
        EXPECT_EQ(file.performances[0].entry.header[15], 2);
        EXPECT_EQ(getBe32(file.performances[0].entry.header, 18), 0u);
    }
}

TEST(File, VersionsForWaveformImportOnly)
{
    for (const std::string version : {"1.0.1", "1.0.2", "1.0.3", "4.1.0"})
    {
        SCOPED_TRACE(version);
        const auto bytes = oneWaveLibrary(version).bytes();
        // Full mode refuses these versions.
        EXPECT_EQ(failureOf([&] { native::File(bytes, false); }), unsupportedVersion);

        const native::File file(bytes, true);
        // Waveforms-only mode reads them and keeps their version but skips Performances.
        EXPECT_EQ(file.versionNumber, versionNumber(version));
        EXPECT_TRUE(file.performances.empty());
        ASSERT_EQ(file.waves.size(), 1u);
        EXPECT_EQ(file.waves.at(0x10001)->entry.title, "256:Pad E1");
        EXPECT_EQ(file.waves.at(0x10001)->entry.header.size(), 22u);
    }
    // 4.0.6 is refused in both modes.
    EXPECT_EQ(failureOf([] { native::File(oneWaveLibrary("4.0.6").bytes(), true); }), unsupportedVersion);
}

TEST(File, LibraryWithoutUserWaveformsReadsWhenOnlyPresetWaveformsAreUsed)
{
    Library library;
    library.addPerformance(0x3F2000, "Preset", awm2Performance({{1, 0, 5}, {1, 0, 6}}), {});
    auto blocks = library.blocks();
    // These two erasures leave only the Performance entry and data blocks, at original indexes 0
    // and 3.
    blocks.erase(blocks.begin() + 4, blocks.end());
    blocks.erase(blocks.begin() + 1, blocks.begin() + 3);
    // A catalog lists at least four blocks.
    blocks.push_back(block("ECRV", 0, {}));
    blocks.push_back(block("DCRV", 0, {}));

    const auto bytes = container("4.0.5", blocks);
    const native::File file(bytes, false);
    EXPECT_TRUE(file.waves.empty());
    // Both Elements use preset Waveforms, so no Waveform blocks are needed in full mode.
    EXPECT_EQ(file.performances.at(0).presetElements, 2u);
    // Waveforms-only mode has nothing to extract here and refuses.
    EXPECT_EQ(failureOf([&] { native::File(bytes, true); }), "No user waveform samples in this file");
}

TEST(File, OtherBlocksMustBeEmptyUnlessOnlyWaveformsAreRead)
{
    auto blocks = oneWaveLibrary().blocks();
    blocks.push_back(block("ECRV", 0, {}));
    // An empty extra block is tolerated in full mode.
    EXPECT_EQ(native::File(container("4.0.5", blocks), false).performances.size(), 1u);

    blocks.back() = block("ECRV", 1, {1, 2, 3, 4});
    const auto bytes = container("4.0.5", blocks);
    EXPECT_EQ(failureOf([&] { native::File(bytes, false); }), extraResources);
    // Waveforms-only mode ignores the non-empty extra block.
    EXPECT_EQ(native::File(bytes, true).waves.size(), 1u);
}

TEST(File, RefusesDamagedLibrariesWithTheirMessage)
{
    struct Case
    {
        const char* what;
        std::function<Bytes()> make;
        std::string message;
        bool waveformsOnly = false;
    };

    // Rebuilds the container from the edited block list with the library's own version, so sizes
    // and offsets stay consistent apart from the edit.
    const auto withBlocks =
        [](std::function<void(std::vector<Block>&)> change, const Library& library = oneWaveLibrary())
    {
        return [=]
        {
            auto blocks = library.blocks();
            change(blocks);
            return container(library.version, blocks);
        };
    };
    // Edits the finished bytes, for damage that a consistent rebuild would undo.
    const auto withBytes = [](std::function<void(Bytes&)> change, const Library& library = oneWaveLibrary())
    {
        return [=]
        {
            auto bytes = library.bytes();
            change(bytes);
            return bytes;
        };
    };
    const auto withLibrary = [](std::function<void(Library&)> change)
    {
        return [=]
        {
            auto library = oneWaveLibrary();
            change(library);
            return library.bytes();
        };
    };
    // Replaces the Performance with one built from the given Parts and dependencies; the default
    // dependency is 0x10001.
    const auto withPerformance = [&](std::vector<Part> parts, std::vector<std::uint32_t> dependencies = {0x10001})
    {
        return withLibrary([=](Library& l)
                           { l.performances[0] = {0x3F2000, "256:P", "P", dependencies, performanceData(parts), 2}; });
    };
    const auto withPerformanceData = [&](std::function<void(Bytes&)> change)
    { return withLibrary([=](Library& l) { change(l.performances[0].data); }); };
    const std::vector<Element> onWave1{{1, 1, 1}};

    // The limits checked include a catalog that is a multiple of 8 from 32 to 4,096 bytes, at most
    // 32,768 entries per block, 1-128 Performances, 1-16 Parts, at most 8 operators, and Element
    // bodies other than 148 bytes. Catalog offsets 68, 76 and 108 are the offset words of the
    // first, second and sixth entries.
    const std::vector<Case> cases{
        {"95 bytes", [] { return Bytes(95, 0); }, "Invalid or oversized Yamaha library (maximum 1 GiB)"},
        {"other magic", withBytes([](Bytes& b) { b[10] = 'D'; }),
         "Not a Yamaha YSFC file (backup containers are not supported)"},
        {"version not digits", withBytes([](Bytes& b) { b[18] = 'x'; }), "Invalid Yamaha version"},
        {"version 4.0.6", withBytes([](Bytes& b) { b[20] = '6'; }), unsupportedVersion},
        {"version 4.1.0 in full mode",
         withBytes(
             [](Bytes& b)
             {
                 b[18] = '1';
                 b[20] = '0';
             }),
         unsupportedVersion},
        {"catalog size not a multiple of 8", withBytes([](Bytes& b) { putBe32(b, 32, 44); }), "Invalid Yamaha catalog"},
        {"catalog over 4,096 bytes", withBytes([](Bytes& b) { putBe32(b, 32, 4104); }), "Invalid Yamaha catalog"},
        {"catalog under 32 bytes", withBytes([](Bytes& b) { putBe32(b, 32, 24); }), "Invalid Yamaha catalog"},
        {"fill over 1 MiB", withBytes([](Bytes& b) { putBe32(b, 48, 0x100001); }), "Invalid Yamaha catalog"},
        {"header past the end", withBytes([](Bytes& b) { putBe32(b, 48, 0x100000); }), "Truncated Yamaha header"},
        {"block inside the header", withBytes([](Bytes& b) { putBe32(b, 68, 192); }), "Invalid Yamaha catalog entry"},
        {"two catalog entries at one offset", withBytes([](Bytes& b) { putBe32(b, 76, getBe32(b, 68)); }),
         "Invalid Yamaha catalog entry"},
        {"catalog id differs from the block's", withBytes([](Bytes& b) { b[64] = 'X'; }),
         "Invalid Yamaha catalog entry"},
        {"block offset past the end",
         withBytes([](Bytes& b) { putBe32(b, 108, static_cast<std::uint32_t>(b.size() - 2)); }),
         "Yamaha field outside file"},
        {"block size below 4", withBytes([](Bytes& b) { putBe32(b, blockOffset(b, "DWIM") + 4, 3); }),
         "Invalid Yamaha block size"},
        {"block past the end", withBytes([](Bytes& b) { putBe32(b, blockOffset(b, "DWIM") + 4, 1000000); }),
         "Yamaha field outside file"},
        {"duplicate block", withBlocks([](auto& blocks) { blocks.push_back(block("EWFM", 0, {})); }),
         "Duplicate Yamaha block"},
        {"gap between blocks", withBlocks([](auto& blocks) { blocks[2].padding = 1; }),
         "Overlapping or unrecognized Yamaha data"},
        {"overlapping blocks",
         withBlocks([](auto& blocks) { putBe32(blocks[2].bytes, 4, getBe32(blocks[2].bytes, 4) + 4); }),
         "Overlapping or unrecognized Yamaha data"},
        {"trailing byte", withBytes([](Bytes& b) { b.push_back(0); }), "Unexpected Yamaha trailing data"},
        {"unknown non-empty block", withBlocks([](auto& blocks) { blocks.push_back(block("ELST", 1, {9})); }),
         extraResources},
        {"missing data block", withBlocks([](auto& blocks) { blocks.erase(blocks.begin() + 4); }),
         "Missing Yamaha resource block"},
        {"missing Performance data block", withBlocks([](auto& blocks) { blocks.erase(blocks.begin() + 3); }),
         "Missing Yamaha resource block"},
        {"entry counts differ", withBlocks([](auto& blocks) { putBe32(blocks[4].bytes, 8, 2); }),
         "Invalid Yamaha entry count"},
        {"entry count over 32,768",
         withBlocks(
             [](auto& blocks)
             {
                 putBe32(blocks[1].bytes, 8, 32769);
                 putBe32(blocks[4].bytes, 8, 32769);
             }),
         "Invalid Yamaha entry count"},
        {"count 0 with bytes",
         withBlocks(
             [](auto& blocks)
             {
                 blocks[0] = block("EPFM", 0, {1, 2, 3, 4});
                 blocks[3] = block("DPFM", 0, {});
             }),
         "Unreferenced Yamaha data"},
        {"chunk bytes after the last entry",
         withBlocks(
             [](auto& blocks)
             {
                 blocks[5].bytes.insert(blocks[5].bytes.end(), {'D', 'a', 't', 'a', 0, 0, 0, 0});
                 putBe32(blocks[5].bytes, 4, getBe32(blocks[5].bytes, 4) + 8);
             }),
         "Unreferenced Yamaha data"},
        {"not an entry", withBlocks([](auto& blocks) { blocks[1].bytes[15] = 'X'; }), "Invalid Yamaha entry"},
        {"duplicate resource id", withLibrary([](Library& l) { l.performances.push_back(l.performances[0]); }),
         "Duplicate Yamaha resource ID"},
        {"data offset off by one", withBlocks([](auto& blocks) { putBe32(blocks[1].bytes, 12 + 8 + 4, 13); }),
         "Invalid Yamaha data reference"},
        {"data size differs", withBlocks([](auto& blocks) { putBe32(blocks[4].bytes, 16, 5); }),
         "Invalid Yamaha data reference"},
        {"title without end", withLibrary([](Library& l) { l.waves[0].title.assign(4096, 'T'); }),
         "Invalid Yamaha text"},
        {"dependency list not whole words",
         withBlocks(
             [](auto& blocks)
             {
                 auto& e = blocks[0].bytes;
                 e.push_back(0);
                 putBe32(e, 4, getBe32(e, 4) + 1);
                 putBe32(e, 16, getBe32(e, 16) + 1);
             }),
         "Invalid Yamaha dependency list"},
        {"waveform without audio", withLibrary([](Library& l) { l.audio.clear(); }), "Missing waveform audio"},
        {"audio of another id", withLibrary([](Library& l) { l.audio[0].id = 0x10002; }),
         "Unsupported waveform dependency"},
        {"waveform with dependencies", withLibrary([](Library& l) { l.waves[0].dependencies = {0x10001}; }),
         "Unsupported waveform dependency"},
        {"no Performances", withLibrary([](Library& l) { l.performances.clear(); }),
         "Use 1-128 Performances per library"},
        {"129 Performances",
         withLibrary(
             [](Library& l)
             {
                 for (std::uint32_t i = 1; i < 129; ++i)
                     l.addPerformance(0x3F2000 + i, "P", l.performances[0].data, {0x10001});
             }),
         "Use 1-128 Performances per library"},
        {"17 Parts", withPerformance(std::vector<Part>(17, Part{0, 8, onWave1})), "Invalid Performance Part count"},
        {"no Parts", withPerformance({}, {}), "Invalid Performance Part count"},
        {"9 FM operators", withPerformance({Part{2, 9, {}}}, {}), "Invalid FM operator count"},
        {"seven Elements", withPerformance({Part{0, 7, onWave1}}), "Unsupported Yamaha engine/Element layout"},
        {"drum Part of 72 keys", withPerformance({Part{1, 72, onWave1}}), "Unsupported Yamaha engine/Element layout"},
        {"Element of 148 bytes", withPerformanceData([](Bytes& d) { putBe32(d, firstElementBody(1) - 4, 148); }),
         "Unsupported Yamaha Element layout"},
        {"Element switch 2", withPerformance({Part{0, 8, {{2, 1, 1}}}}), "Invalid Element switch"},
        {"Waveform of another library", withPerformance({Part{0, 8, {{1, 2, 1}}}}),
         "Performance references external library samples; save a self-contained Library first"},
        {"missing user Waveform", withPerformance({Part{0, 8, {{1, 1, 2}}}}, {0x10002}),
         "Performance references missing samples"},
        {"dependency that no Element uses", withPerformance({Part{0, 8, onWave1}}, {0x10001, 0x10002}),
         "Performance has unsupported/missing dependencies"},
        {"used Waveform not a dependency", withPerformance({Part{0, 8, onWave1}}, {}),
         "Performance has unsupported/missing dependencies"},
        {"section past the data", withPerformanceData([](Bytes& d) { putBe32(d, 0, 100000); }),
         "Yamaha field outside file"},
        {"data ends inside the Elements", withPerformanceData([](Bytes& d) { d.resize(firstElementBody(1) + 100); }),
         "Yamaha field outside file"},
        {"data ends before a Part record", withPerformanceData([](Bytes& d) { d.resize(firstElementBody(1) - 10); }),
         "Truncated input"},
        {"no waveforms in waveforms-only mode",
         withLibrary(
             [](Library& l)
             {
                 l.waves.clear();
                 l.audio.clear();
             }),
         "No user waveform samples in this file", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto bytes = c.make();
        // Each case's bytes are built once and read in that case's mode.
        EXPECT_EQ(failureOf([&] { native::File(bytes, c.waveformsOnly); }), c.message);
    }
}

TEST(File, ShortEntryBodiesAreRefused)
{
    auto library = oneWaveLibrary();
    auto blocks = library.blocks();
    // Make the first Waveform entry's body 21 bytes long: one byte short of the fixed part.
    Block& ewfm = blocks[1];
    // The body follows 12 + 8 leading bytes. The block size word at 4 and the body size at 16 are
    // kept consistent, so only the body's shortness is wrong.
    ewfm.bytes.resize(12 + 8 + 21);
    putBe32(ewfm.bytes, 16, 21);
    putBe32(ewfm.bytes, 4, static_cast<std::uint32_t>(ewfm.bytes.size() - 8));
    EXPECT_EQ(failureOf([&] { native::File(container("4.0.5", blocks), false); }), "Short Yamaha entry");
}

TEST(File, SwitchedOffElementsAreNotChecked)
{
    auto library = oneWaveLibrary();
    // The switched-off Elements name an out-of-range Waveform and an unknown bank yet pass, and
    // only the one naming user bank 1 is remembered.
    library.performances[0].data = awm2Performance({{1, 1, 1}, {0, 1, 40000}, {0, 7, 1}});
    const native::File file(library.bytes(), false);
    EXPECT_EQ(file.performances.at(0).waves.size(), 1u);
    EXPECT_EQ(file.performances.at(0).idleElementOffsets.size(), 1u);
}

TEST(File, LoadsFromDiskThroughTheSizeGate)
{
    // The path constructor fails at open before any size or content check is reached.
    EXPECT_EQ(failureOf([] { native::File("/nonexistent/library.X7L", false); }), "Cannot open Yamaha library");
}

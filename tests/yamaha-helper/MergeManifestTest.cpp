/*
 * Exercises MergeManifest, which reads items of source path, name and index from a merge
 * manifest's bytes one at a time. A caller asks itemCount, calls next that many times, then calls
 * finish; readAll does exactly this. Faults are thrown as failures whose messages the tests
 * compare through failureOf. The static read adds checks on the file itself, refusing a missing
 * file and one longer than maximumSize before its bytes are loaded.
 */
#include "MergeManifest.h"

#include "support/TempFolder.h"
#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

using native::Bytes;
using yamahatest::failureOf;

namespace
{
// Walking every item and then finishing makes any fault surface, including trailing bytes, which
// only finish can see.
void readAll(native::MergeManifest manifest)
{
    for (std::uint32_t i = 0; i < manifest.itemCount(); ++i)
        manifest.next();
    manifest.finish();
}

// A valid magic and the given count with no items after them.
Bytes header(std::uint32_t count)
{
    return yamahatest::wireHeader(native::mergeManifestMagic, count);
}
} // namespace

TEST(MergeManifest, ReadsItemsInOrder)
{
    native::MergeManifest manifest(
        yamahatest::mergeManifestBytes({{"/libs/a.X7L", "Piano", 3}, {std::string(4096, 'p'), "Pad", 0}}));
    ASSERT_EQ(manifest.itemCount(), 2u);

    const auto first = manifest.next();
    EXPECT_EQ(first.source, "/libs/a.X7L");
    EXPECT_EQ(first.name, "Piano");
    EXPECT_EQ(first.index, 3u);
    EXPECT_EQ(manifest.next().source.size(), 4096u);
    EXPECT_NO_THROW(manifest.finish());
}

TEST(MergeManifest, RefusesEachFaultWithItsMessage)
{
    // One extra byte after a valid manifest, which finish reports as unexpected data.
    auto spare = yamahatest::mergeManifestBytes({{"a.X7L", "A", 0}});
    spare.push_back(0);
    // Dropping the last byte leaves the index word incomplete.
    auto noIndex = yamahatest::mergeManifestBytes({{"a.X7L", "A", 0}});
    noIndex.resize(noIndex.size() - 1);
    // The text length claims 10 bytes but only two follow, so the text runs past the end of the
    // input.
    auto shortText = header(1);
    yamahatest::le32(shortText, 10);
    shortText.insert(shortText.end(), {'a', 'b'});
    auto otherMagic = yamahatest::mergeManifestBytes({{"a.X7L", "A", 0}});
    // Changing one magic byte must fail the same way as an input too short to hold the header.
    otherMagic[4] = 'L';

    const std::vector<std::pair<std::string, Bytes>> cases{
        {"Invalid merge manifest", Bytes(otherMagic.begin(), otherMagic.begin() + 11)},
        {"Invalid merge manifest", otherMagic},
        {"Invalid merge count", header(0)},
        {"Invalid merge count", header(0xFFFFFFFFu)},
        {"Invalid merge count", header(129)},
        {"Truncated input", header(1)},
        {"Invalid merge text", yamahatest::mergeManifestBytes({{"", "A", 0}})},
        {"Invalid merge text", yamahatest::mergeManifestBytes({{std::string(4097, 'p'), "A", 0}})},
        {"Invalid merge text", yamahatest::mergeManifestBytes({{"a.X7L", "", 0}})},
        {"Yamaha field outside file", shortText},
        {"Truncated input", noIndex},
        {"Unexpected merge data", spare},
    };

    for (const auto& [message, bytes] : cases)
    {
        SCOPED_TRACE(message + " / " + std::to_string(bytes.size()) + " bytes");
        // Each case builds a fresh reader and walks it fully, so the first fault met decides the
        // message.
        EXPECT_EQ(failureOf([&input = bytes] { readAll(native::MergeManifest(input)); }), message);
    }
}

TEST(MergeManifest, FileLevelRefusals)
{
    quillmere::test::TempFolder folder;
    EXPECT_EQ(failureOf([&] { native::MergeManifest::read((folder / "missing.bin").string()); }),
              "Cannot open merge manifest");

    // Longer than any valid manifest: refused before it is read into memory.
    yamahatest::writeFile(folder / "huge.bin", header(1));
    // Growing the file to one byte past maximumSize makes read refuse it by its size alone, with
    // the same message as a bad magic.
    std::filesystem::resize_file(folder / "huge.bin", native::MergeManifest::maximumSize + 1);
    EXPECT_EQ(failureOf([&] { native::MergeManifest::read((folder / "huge.bin").string()); }),
              "Invalid merge manifest");

    yamahatest::writeFile(folder / "merge.bin", yamahatest::mergeManifestBytes({{"a.X7L", "A", 1}}));
    EXPECT_EQ(native::MergeManifest::read((folder / "merge.bin").string()).next().index, 1u);
}

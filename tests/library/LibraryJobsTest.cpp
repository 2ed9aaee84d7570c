/*
 * Tests LibraryJobs on SoundFont import and sample export, using process-level probes. ScopedUmask
 * swaps the umask for a scope, and bytesRead reads the rchar counter from /proc/self/io. The first
 * test lists a bank's presets, alters the file in several ways and then imports by the listing's
 * fingerprint, expecting a refusal whenever the bytes changed and no leftovers in a private
 * TMPDIR. The second measures that an import reads the bank about twice. The third checks that
 * exported samples take their mode from the umask, not from the private library copy.
 */
#include "library/LibraryJobs.h"

#include "LibraryFixtures.h"
#include "support/FailureText.h"
#include "support/SoundFontBanks.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace quillmere
{
namespace
{
/** Sets the process's umask while it lives. */
class ScopedUmask
{
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous;
};

/** Bytes this process has read through read calls so far (mapped pages are not counted); none when the
    system does not tell. */
std::optional<uint64_t> bytesRead()
{
    std::ifstream io("/proc/self/io");
    // The file is a sequence of "key: value" pairs; each pass reads one key and the number after
    // it.
    for (std::string key; io >> key;)
    {
        uint64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    // Reached when the file is absent or has no rchar line.
    return std::nullopt;
}

TEST(LibraryJobsTest, ASoundFontChangedAfterItsPresetsWereListedIsRefusedWhateverItHoldsNow)
{
    namespace sf = test::soundfont;
    test::TempFolder folder;
    // Redirects TMPDIR so that the check at the end of each case sees any working folder the
    // import left behind.
    const test::PrivateTemporaryFolder temporary;
    const auto file = folder / "Bank.sf2";
    // A bank that differs from the piano bank only in its preset name, used to replace the file
    // with other content.
    auto strings = sf::pianoBank();
    strings.presets[0].name = "Strings";

    const struct
    {
        const char* what;
        std::function<void()> change;
        std::string failure; // "" when imported
    } cases[] = {
        {"unchanged", [] {}, ""},
        {"another bank", [&] { test::writeFile(file, sf::bank(strings)); },
         "SoundFont changed after preset selection. Open it again."},
        {"no bank any more", [&] { std::ofstream(file, std::ios::trunc) << "RIFF"; },
         "SoundFont changed after preset selection. Open it again."},
        {"gone", [&] { std::filesystem::remove(file); }, "Cannot read source file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from the same unchanged bank, so its listing and fingerprint are fresh.
        test::writeFile(file, sf::bank(sf::pianoBank()));
        const auto listing = LibraryJobs::listPresets(file);
        ASSERT_EQ(listing.labels, std::vector<std::string>{"Piano \xE2\x80\x94 bank 0, program 0"});
        // The change comes after the listing, so the fingerprint matches only in the unchanged
        // case.
        c.change();
        std::optional<QuillLibrary> imported;
        EXPECT_EQ(test::failureOf([&] { imported = LibraryJobs::importPreset(file, listing.fingerprint, 0); }),
                  c.failure);
        if (c.failure.empty())
        {
            ASSERT_TRUE(imported.has_value());
            ASSERT_EQ(imported->performances.size(), 1u);
            EXPECT_EQ(imported->performances[0].name, "Piano");
            // Released before the temporary folder is listed, so the listing sees only what
            // outlives the import.
            imported.reset();
        }
        EXPECT_EQ(test::listing(temporary.path()), std::vector<std::string>{}) << "a refused import keeps nothing";
    }
}

TEST(LibraryJobsTest, AListedSoundFontIsReadThroughTwiceByItsImport)
{
    // A bank of 2 MiB whose one preset plays 100 points of it: the fingerprint alongside the import and
    // the one after it read the bank, the extraction writes and reads back next to nothing.
    namespace sf = test::soundfont;
    auto recipe = sf::pianoBank();
    // Enlarges the sample pool so that the bank's size dominates the bytes counted.
    recipe.pool = sf::rampPool(size_t{1} << 20);
    test::TempFolder folder;
    const auto file = folder / "Large.sf2";
    test::writeFile(file, sf::bank(recipe));
    const auto size = std::filesystem::file_size(file);
    const auto listing = LibraryJobs::listPresets(file);

    // Taken after listPresets, so only the import's reads are measured.
    const auto before = bytesRead();
    if (! before)
        GTEST_SKIP() << "the system does not count the bytes a process reads";
    const auto imported = LibraryJobs::importPreset(file, listing.fingerprint, 0);
    const auto read = *bytesRead() - *before;
    EXPECT_EQ(imported.performances.size(), 1u);
    // Between two full reads and two and a half: for a bank of about 2 MiB, the import must read
    // between about 4 and 5 MiB.
    EXPECT_GE(read, 2 * size);
    EXPECT_LT(read, 2 * size + size / 2) << read / static_cast<double>(size) << " times the bank";
}

TEST(LibraryJobsTest, AnExportedSampleGetsTheModeOfANewFileWhateverItsLibraryCopyHas)
{
    test::TempFolder folder;
    QuillLibrary library;
    library.put("Tone", {test::zoneItem(test::toneWav(folder / "tone.wav"), {60})}, -1);
    // The sample as it is stored in the library; sourcePath names the library's copy, whose mode
    // is then narrowed.
    const auto& sample = library.performances[0].samples[0];
    // Private, as the copies extracted from a project or a SoundFont bank are.
    ASSERT_EQ(::chmod(sample.sourcePath.c_str(), 0600), 0);

    // The expected mode is 0666 without the umask bits: 022 gives 0644, 027 gives 0640 and 002
    // gives 0664.
    const struct
    {
        mode_t umask;
        bool aiff;
        mode_t mode;
    } cases[] = {
        {022, false, 0644},
        {027, true, 0640}, // converted through a private temporary file first
        {002, false, 0664},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.umask);
        const auto target = folder / ("Exported " + std::to_string(c.umask) + (c.aiff ? ".aiff" : ".wav"));
        {
            // Scoped so the umask is restored before the mode is checked and before the next case.
            const ScopedUmask mask(c.umask);
            LibraryJobs::exportSample(sample, target, c.aiff);
        }
        struct stat status = {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        // Only the permission bits are compared; the file-type bits are masked off.
        EXPECT_EQ(status.st_mode & 0777, c.mode);
    }
}
} // namespace
} // namespace quillmere

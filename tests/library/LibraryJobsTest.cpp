#include "library/LibraryJobs.h"

#include "LibraryFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace quillmere
{
namespace
{
/** Sets the process's umask while it lives. */
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous;
};

TEST(LibraryJobsTest, AnExportedSampleGetsTheModeOfANewFileWhateverItsLibraryCopyHas)
{
    test::TempFolder folder;
    QuillLibrary library;
    library.put("Tone", {test::zoneItem(test::toneWav(folder / "tone.wav"), {60})}, -1);
    const auto& sample = library.performances[0].samples[0];
    // Private, as the copies extracted from a project or a SoundFont bank are.
    ASSERT_EQ(::chmod(sample.sourcePath.c_str(), 0600), 0);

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
            const ScopedUmask mask(c.umask);
            LibraryJobs::exportSample(sample, target, c.aiff);
        }
        struct stat status = {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode);
    }
}
} // namespace
} // namespace quillmere

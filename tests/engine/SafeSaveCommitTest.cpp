/*
 * Tests attemptSave against real files in a temporary folder. Each test builds a Scene: a WAV
 * written from the fixtures, its original bytes, the model loaded from it, and a request aimed at
 * loop.wav beside it. The test then calls attemptSave and checks the returned message, which is
 * empty on success. After that it checks the source, the target, any backups and the leftovers in
 * the folder. Some tests pass a callback that changes the target or source while the save runs.
 * Extended attributes are read and set through getfattr and setfattr, and FileSizeLimit makes
 * writes fail partway through.
 */
#include "engine/io/SafeSaveCommit.h"

#include "engine/io/AudioFileService.h"
#include "support/NoFileOverride.h"
#include "support/RunCommand.h"
#include "support/SaveFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::test;

namespace
{
// Owner read-write plus group read; the in-place test expects both the rewritten source and its
// backup to carry exactly this mode.
constexpr auto readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

// Members are initialised in declaration order before the constructor body runs, so folder exists
// before source is formed from it.
struct Scene
{
    Scene()
    {
        writeFile(source, wav16(2, wave16(2, 1000)));
        // Kept so each test can show that a failed or refused save never touched the source.
        original = fileBytes(source);
        model = AudioFileService::load(source);
        // A loop from frame 100 to 900, 800 frames, inside a 1000-frame range; the invalid
        // crossfade case relies on that length.
        request.model = {0, 100, 900, 1000};
        request.target = folder / "loop.wav";
    }

    TempFolder folder;
    fs::path source = folder / "take.wav";
    Bytes original;
    std::shared_ptr<AudioFileModel> model;
    SaveRequest request;
};

std::string attribute(const fs::path& file, const std::string& name)
{
    const auto result =
        runCommand("getfattr --absolute-names --only-values -n " + name + " " + shellQuoted(file.string()));
    return result.status == 0 ? result.output : "<none>";
}

void setAttribute(const fs::path& file, const std::string& name, const std::string& value)
{
    const auto result =
        runCommand("setfattr -n " + name + " -v " + shellQuoted(value) + " " + shellQuoted(file.string()));
    // A fatal assertion in a void helper returns only from the helper; the test is marked failed,
    // shows the command output and carries on.
    ASSERT_EQ(result.status, 0) << result.output;
}

/** The process may write files of at most limit bytes while it lives; larger writes fail with EFBIG
    instead of raising SIGXFSZ, as on a full disk. */
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored before the limit drops, so no write in between can end the process; only
    // the soft limit is lowered, which leaves the hard limit in place and lets the destructor
    // raise the soft limit back.
    explicit FileSizeLimit(rlim_t limit)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse order: the old limit is back before the old SIGXFSZ
    // disposition returns.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    // Not copyable, since each copy would restore the same saved limit and handler.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};
} // namespace

TEST(SafeSaveCommitTest, NewFileKeepsTheSourcePermissionsAndAttributes)
{
    Scene scene;
    fs::permissions(scene.source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    setAttribute(scene.source, "user.origin", "studio B");
    // An empty message means the save succeeded.
    ASSERT_EQ(attemptSave(*scene.model, scene.request), "");

    EXPECT_EQ(fs::status(scene.request.target).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(attribute(scene.request.target, "user.origin"), "studio B");
    EXPECT_EQ(fs::hard_link_count(scene.request.target), 1u);
    EXPECT_EQ(fileBytes(scene.source), scene.original);
    EXPECT_TRUE(leftovers(scene.folder.path()).empty());
}

// take.wav.bak and take.wav.bak.1 are already taken, so the backup of an in-place save must go to
// take.wav.bak.2 and leave both alone.
TEST(SafeSaveCommitTest, InPlaceSaveTakesTheNextFreeBackupName)
{
    Scene scene;
    fs::permissions(scene.source, readWrite);
    setAttribute(scene.source, "user.origin", "studio B");
    writeFile(scene.folder / "take.wav.bak", {1});
    writeFile(scene.folder / "take.wav.bak.1", {2});
    // A target equal to the source with overwrite on is an in-place save; backup asks for a copy
    // of the old bytes.
    scene.request.target = scene.source;
    scene.request.overwrite = true;
    scene.request.backup = true;
    ASSERT_EQ(attemptSave(*scene.model, scene.request), "");

    const auto backup = scene.folder / "take.wav.bak.2";
    EXPECT_EQ(fileBytes(backup), scene.original);
    EXPECT_EQ(fileBytes(scene.folder / "take.wav.bak"), Bytes{1});
    EXPECT_EQ(fileBytes(scene.folder / "take.wav.bak.1"), Bytes{2});
    for (const auto& file : {scene.source, backup})
    {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(fs::status(file).permissions(), readWrite);
        EXPECT_EQ(attribute(file, "user.origin"), "studio B");
        EXPECT_EQ(fs::hard_link_count(file), 1u);
    }
    // The source now holds new bytes, which load back with an embedded loop.
    EXPECT_NE(fileBytes(scene.source), scene.original);
    EXPECT_TRUE(AudioFileService::load(scene.source)->embeddedLoop);
    EXPECT_TRUE(leftovers(scene.folder.path()).empty());

    // Without a backup the source is replaced and nothing else appears.
    const auto saved = AudioFileService::load(scene.source);
    scene.request.backup = false;
    ASSERT_EQ(attemptSave(*saved, scene.request), "");
    // A backup would have taken the next free name, take.wav.bak.3.
    EXPECT_FALSE(fs::exists(scene.folder / "take.wav.bak.3"));
}

// A folder that can be listed but not written refuses the temporary file; the folder stays empty
// and the source unchanged.
TEST(SafeSaveCommitTest, ReadOnlyFolderLeavesNothingBehind)
{
    Scene scene;
    const auto locked = scene.folder / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    scene.request.target = locked / "loop.wav";
    {
        // Active only inside this block, so the checks below run without it.
        NoFileOverride asAnOrdinaryUser;
        EXPECT_EQ(attemptSave(*scene.model, scene.request), "Cannot create temporary output in destination folder");
    }
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_EQ(fileBytes(scene.source), scene.original);
}

// The callback writes a file at the target while the save is under way; the save must refuse, keep
// the other program's bytes and remove its own temporary file.
TEST(SafeSaveCommitTest, TargetCreatedByAnotherProgramBeforeTheCommitIsLeftAlone)
{
    Scene scene;
    const auto message = attemptSave(*scene.model, scene.request,
                                     [&] {
                                         writeFile(scene.request.target, {'m', 'i', 'n', 'e'});
                                     });
    EXPECT_EQ(message,
              "Could not create new file; target may already exist or filesystem does not support safe commit");
    EXPECT_EQ(fileBytes(scene.request.target), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(fileBytes(scene.source), scene.original);
    EXPECT_TRUE(leftovers(scene.folder.path()).empty());
}

// In both modes the callback rewrites the source mid-save; the save cancels, keeps those bytes and
// creates neither loop.wav nor a backup.
TEST(SafeSaveCommitTest, SourceChangedDuringVerificationCancelsTheSave)
{
    for (const bool overwrite : {false, true})
    {
        SCOPED_TRACE(overwrite ? "in place" : "new file");
        Scene scene;
        scene.request.overwrite = overwrite;
        scene.request.backup = overwrite;
        if (overwrite)
            scene.request.target = scene.source;
        Bytes changed = scene.original;
        // XOR with a non-zero constant always changes the byte, so the content differs from what
        // was opened.
        changed.back() ^= 0x55;
        const auto message = attemptSave(*scene.model, scene.request, [&] { writeFile(scene.source, changed); });
        EXPECT_EQ(message, "Source changed during save; replacement cancelled");
        EXPECT_EQ(fileBytes(scene.source), changed);
        EXPECT_FALSE(fs::exists(scene.folder / "loop.wav"));
        EXPECT_FALSE(fs::exists(scene.folder / "take.wav.bak"));
        EXPECT_TRUE(leftovers(scene.folder.path()).empty());
    }
}

// The first fingerprint is taken while the new file is already being written, yet a source changed
// since it was opened refuses with that sentence ahead of whatever else would fail, and the file
// written meanwhile is gone.
TEST(SafeSaveCommitTest, SourceChangedSinceOpeningRefusesFirstAndLeavesNothingBehind)
{
    // Each case adds a second reason to fail on top of the changed source, showing that the
    // changed-source message is the one returned.
    struct Case
    {
        const char* name;
        bool invalidFade;
        bool readOnlyFolder;
    } cases[] = {{"only the source changed", false, false},
                 {"and the crossfade is invalid", true, false},
                 {"and the folder cannot take a temporary file", false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scene scene;
        Bytes changed = scene.original;
        changed.back() ^= 0x55;
        // Written after Scene loaded the model and before attemptSave starts.
        writeFile(scene.source, changed);
        if (c.invalidFade)
            scene.request.crossfade = {801, CrossfadeCurve::linear, 0}; // above half the 800-frame loop
        // A folder of its own, so its emptiness can be checked apart from the folder that holds
        // the source.
        const auto destination = scene.folder / "destination";
        fs::create_directory(destination);
        scene.request.target = destination / "loop.wav";
        if (c.readOnlyFolder)
            fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_exec);

        // Lives to the end of each iteration, across the save and its checks.
        NoFileOverride asAnOrdinaryUser;
        EXPECT_EQ(attemptSave(*scene.model, scene.request), "Source changed since opening. Reopen it before saving.");
        EXPECT_TRUE(fs::is_empty(destination));
        EXPECT_EQ(fileBytes(scene.source), changed);
    }
}

// A symbolic link at the target is refused whether it points at the source or at nothing, with or
// without overwrite; a source with a second hard link is refused for in-place overwrite.
TEST(SafeSaveCommitTest, LinksAndSymbolicLinksAreNotReplaced)
{
    Scene scene;
    fs::create_symlink(scene.source, scene.folder / "alias.wav");
    fs::create_symlink(scene.folder / "nowhere.wav", scene.folder / "dangling.wav");
    struct Case
    {
        const char* name;
        fs::path target;
        bool overwrite;
        std::string expected;
    } cases[] = {
        {"symbolic link to the source", scene.folder / "alias.wav", true, "Refusing to replace a symbolic link"},
        {"dangling symbolic link", scene.folder / "dangling.wav", false, "Refusing to replace a symbolic link"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene.request.target = c.target;
        scene.request.overwrite = c.overwrite;
        EXPECT_EQ(attemptSave(*scene.model, scene.request), c.expected);
        EXPECT_TRUE(fs::is_symlink(c.target));
    }

    // twin.wav raises the source's link count to 2.
    fs::create_hard_link(scene.source, scene.folder / "twin.wav");
    scene.request.target = scene.source;
    scene.request.overwrite = true;
    EXPECT_EQ(attemptSave(*scene.model, scene.request),
              "Refusing overwrite of a multiply-linked file; save a new copy");
    EXPECT_EQ(fileBytes(scene.source), scene.original);
    // Still 2: neither name was replaced.
    EXPECT_EQ(fs::hard_link_count(scene.source), 2u);
    EXPECT_TRUE(leftovers(scene.folder.path()).empty());
}

// In both modes, a write that fails partway must leave the source as it was, create no target and
// remove the temporary file.
TEST(SafeSaveCommitTest, WriteFailingPartWayLeavesSourceAndTargetUntouched)
{
    for (const bool overwrite : {false, true})
    {
        SCOPED_TRACE(overwrite ? "in place" : "new file");
        Scene scene;
        scene.request.overwrite = overwrite;
        if (overwrite)
            scene.request.target = scene.source;
        // Declared outside the block so the result outlives the limit, which is lifted before any
        // check runs.
        std::string message;
        {
            // Room for the header and metadata but not for the whole audio chunk, like a disk that fills up.
            FileSizeLimit fullDisk(scene.original.size() / 2);
            message = attemptSave(*scene.model, scene.request);
        }
        // File too large is the system text for EFBIG, and it follows the prefix.
        EXPECT_EQ(message, "Temporary file write failed: File too large");
        EXPECT_EQ(fileBytes(scene.source), scene.original);
        EXPECT_FALSE(fs::exists(scene.folder / "loop.wav"));
        EXPECT_TRUE(leftovers(scene.folder.path()).empty());
    }
}

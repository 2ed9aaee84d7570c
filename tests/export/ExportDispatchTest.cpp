/*
 * Checks DestinationExport::write, which takes a destination, a list of items and a target path.
 * Bad requests are refused before anything is created. Each destination publishes only its own
 * file and media folder, and media names are made unique without regard to case. Nord loops and
 * Decent Sampler velocities are refused when out of range. A cancel, or a target appearing
 * mid-export, leaves nothing the export made and keeps the other writer's file.
 */
#include "export/DestinationExport.h"

#include "support/FailureText.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::failureOf;

// Paths are listed relative to the folder and recursively, so the contents of media folders are
// compared too.
std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

class ExportDispatchTest : public ::testing::Test
{
protected:
    /** A loaded item named name: a mono 44.1 kHz tone, a loop from loopStart, mapped explicitly. */
    ExportItem item(const std::string& name, int64_t frames = 20000, int64_t loopStart = 5000)
    {
        // The counter keeps source files apart when items share a name, such as "Pad" and "pad" on
        // a file system that ignores case.
        const auto file = sources / (name + std::to_string(counter++) + ".wav");
        fs::create_directories(sources);
        // A mono 441 Hz sine at half amplitude, written as 24-bit at 44.1 kHz.
        test::writeSampleFile(file, {synth::sine(44100.0, 441.0, frames, 0.5)}, 44100.0, 24);
        auto zone = test::loadedItem(file, loopStart, frames);
        zone.state.name = name;
        SampleMapping mapping;
        mapping.root = 60;
        mapping.low = 48;
        mapping.high = 72;
        // An explicit root and range, so no detection from the file is involved.
        mapping.hasRoot = mapping.hasRange = true;
        mapping.loopOn = true;
        zone.state.mapping = mapping;
        return zone;
    }

    void write(ExportDestination destination, const std::vector<ExportItem>& items, const fs::path& target,
               const std::atomic<bool>* cancel = nullptr)
    {
        DestinationExport::write(destination, items, target, {}, cancel, std::nullopt);
    }

    test::TempFolder folder;
    fs::path out = folder / "out";
    fs::path sources = folder / "sources";
    int counter = 0;

    // The output folder exists before each test, so only the "missing folder" case lacks one.
    void SetUp() override { fs::create_directories(out); }
};

TEST_F(ExportDispatchTest, RefusesBadRequestsBeforeCreatingAnything)
{
    const auto one = item("Pad");
    // A file and a folder take sf2 names, a plain file stands where a parent folder is expected,
    // and Piano_Media already exists for the Nord case.
    std::ofstream(out / "Taken.sf2") << "theirs";
    fs::create_directories(out / "Folder.sf2");
    std::ofstream(out / "file") << "x";
    fs::create_directories(out / "Piano_Media");

    struct Case
    {
        const char* what;
        ExportDestination destination;
        std::vector<ExportItem> items;
        fs::path target;
        std::string message;
    };
    // The extension check is case-sensitive in both directions: ".SF2" is refused, and so is a
    // lower-case Yamaha extension.
    const Case cases[] = {
        {"no destination",
         ExportDestination::none,
         {one},
         out / "a.sf2",
         "Choose an instrument export target and at least one sample."},
        {"no items",
         ExportDestination::soundFont2,
         {},
         out / "a.sf2",
         "Choose an instrument export target and at least one sample."},
        {"missing folder",
         ExportDestination::soundFont2,
         {one},
         out / "nowhere" / "a.sf2",
         "Output folder does not exist."},
        {"parent is a file",
         ExportDestination::soundFont2,
         {one},
         out / "file" / "a.sf2",
         "Output folder does not exist."},
        {"existing file",
         ExportDestination::soundFont2,
         {one},
         out / "Taken.sf2",
         "Export requires a new file. Existing files are never overwritten."},
        {"existing folder",
         ExportDestination::soundFont2,
         {one},
         out / "Folder.sf2",
         "Export requires a new file. Existing files are never overwritten."},
        {"upper-case extension",
         ExportDestination::soundFont2,
         {one},
         out / "Piano.SF2",
         "Choose the correct export extension."},
        {"lower-case Yamaha extension",
         ExportDestination::yamaha,
         {one},
         out / "bank.x7l",
         "Choose the correct export extension."},
        {"media folder exists",
         ExportDestination::nord,
         {one},
         out / "Piano.nsmpproj",
         "Choose a new project name; its media folder already exists."},
    };
    // Each refusal must leave the listing exactly as it was before any case ran.
    const auto before = listing(out);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf([&] { write(c.destination, c.items, c.target); }), c.message);
        EXPECT_EQ(listing(out), before);
    }

    // A bank beside that media folder does not care about it.
    write(ExportDestination::soundFont2, {one}, out / "Piano.sf2");
    EXPECT_TRUE(fs::is_regular_file(out / "Piano.sf2"));
}

TEST_F(ExportDispatchTest, EachDestinationPublishesOnlyItsFiles)
{
    // "pad" collides with "Pad" without regard to case, so its media file becomes pad_2. SoundFont
    // 2 publishes only the bank, while the other two each add a folder named after the target's
    // stem.
    const std::vector<ExportItem> items{item("Pad"), item("pad"), item("Lead")};

    write(ExportDestination::soundFont2, items, out / "Bank.sf2");
    write(ExportDestination::decentSampler, items, out / "Preset.dspreset");
    write(ExportDestination::nord, items, out / "Keys.nsmpproj");

    EXPECT_EQ(listing(out),
              (std::set<std::string>{"Bank.sf2", "Preset.dspreset", "Preset_Media", "Preset_Media/Pad.wav",
                                     "Preset_Media/pad_2.wav", "Preset_Media/Lead.wav", "Keys.nsmpproj", "Keys_Media",
                                     "Keys_Media/Pad.wav", "Keys_Media/pad_2.wav", "Keys_Media/Lead.wav"}));
    EXPECT_EQ(fs::hard_link_count(out / "Bank.sf2"), 1u); // the staging link is gone
}

TEST_F(ExportDispatchTest, UniqueMediaNamesIgnoreCase)
{
    // The second "a" cannot take a_2, which another item already uses, so it becomes a_3.
    write(ExportDestination::decentSampler, {item("A"), item("a_2"), item("a")}, out / "P.dspreset");
    EXPECT_EQ(listing(out / "P_Media"), (std::set<std::string>{"A.wav", "a_2.wav", "a_3.wav"}));
}

TEST_F(ExportDispatchTest, NordNeedsLoopsToStartAtLeast92FramesAfterStart)
{
    // A loop beginning 91 frames after start is refused with the item's name, 92 is accepted, and
    // the refused case publishes nothing.
    EXPECT_EQ(
        failureOf([&] { write(ExportDestination::nord, {item("Near", 20000, 91)}, out / "A.nsmpproj"); }),
        "Nord Sample Editor moves loops beginning within 92 samples of Start. Use WAV/AIFF or SF2 to keep this exact "
        "loop: Near");
    EXPECT_EQ(listing(out), std::set<std::string>{});
    write(ExportDestination::nord, {item("Far", 20000, 92)}, out / "B.nsmpproj");
    // An item with its loop switched off is not checked against the 92-frame rule, even with loop
    // start 20.
    auto unlooped = item("Plain", 20000, 20);
    unlooped.state.hasLoop = false;
    unlooped.state.mapping->loopOn = false;
    write(ExportDestination::nord, {unlooped}, out / "C.nsmpproj");
    EXPECT_TRUE(fs::exists(out / "B.nsmpproj") && fs::exists(out / "C.nsmpproj"));
}

TEST_F(ExportDispatchTest, DecentSamplerNeedsAPlayableVelocityRange)
{
    auto silent = item("Silent");
    // A velocity high of 0 leaves no playable range, so the export is refused and nothing is
    // written.
    silent.state.mapping->vh = 0;
    EXPECT_EQ(failureOf([&] { write(ExportDestination::decentSampler, {silent}, out / "S.dspreset"); }),
              "Decent Sampler requires mono/stereo audio and a playable velocity range.");
    EXPECT_EQ(listing(out), std::set<std::string>{});
}

TEST_F(ExportDispatchTest, CancellingDuringTheThirdItemLeavesNothing)
{
    // The third item has three million frames, so its media file takes long enough to write for
    // the watcher to see it.
    const std::vector<ExportItem> items{item("One"), item("Two"), item("Three", 3000000)};
    std::atomic<bool> cancel{false};
    std::thread watcher(
        [&]
        {
            // Cancel once the third media file has begun.
            for (int tries = 0; tries < 20000 && ! cancel.load(); ++tries)
            {
                // Export staging entries may appear and vanish while the scan runs. Permission
                // errors are skipped so the scan keeps going.
                for (const auto& entry :
                     fs::recursive_directory_iterator(out, fs::directory_options::skip_permission_denied))
                    if (entry.path().filename() == "Three.wav")
                        cancel.store(true);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    const auto message = failureOf([&] { write(ExportDestination::nord, items, out / "Big.nsmpproj", &cancel); });
    watcher.join();
    EXPECT_EQ(message, "Export cancelled. No files published.");
    // After the cancel, the output folder is empty: no staging entry and no partial media folder
    // remain.
    EXPECT_EQ(listing(out), std::set<std::string>{});
}

TEST_F(ExportDispatchTest, ATargetThatAppearsMeanwhileIsLeftAlone)
{
    // The single long item keeps the export busy while the other thread creates the target.
    const std::vector<ExportItem> items{item("Slow", 3000000)};
    std::thread other(
        [&]
        {
            for (int tries = 0; tries < 20000; ++tries)
            {
                for (const auto& entry : fs::directory_iterator(out))
                    if (entry.path().filename().string().rfind(".Quillmere-export-", 0) == 0)
                    {
                        std::ofstream(out / "Late.dspreset") << "theirs";
                        return;
                    }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    const auto message = failureOf([&] { write(ExportDestination::decentSampler, items, out / "Late.dspreset"); });
    other.join();
    // The exact message is not fixed here, only that the export fails.
    EXPECT_FALSE(message.empty());
    // Only the other writer's file remains, and the check below shows its content is untouched.
    EXPECT_EQ(listing(out), std::set<std::string>{"Late.dspreset"});
    std::ifstream theirs(out / "Late.dspreset");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
}

TEST_F(ExportDispatchTest, ADanglingLinkAtTheTargetIsNeverReplaced)
{
    // The link points at nothing, yet it occupies the target name and must be kept as a link.
    fs::create_symlink(out / "nowhere", out / "Link.sf2");
    EXPECT_FALSE(failureOf([&] { write(ExportDestination::soundFont2, {item("Pad")}, out / "Link.sf2"); }).empty());
    EXPECT_EQ(listing(out), std::set<std::string>{"Link.sf2"});
    EXPECT_TRUE(fs::is_symlink(out / "Link.sf2"));
}
} // namespace
} // namespace quillmere

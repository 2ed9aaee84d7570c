/*
 * Runs LibraryScanner on a real juce::TimeSliceThread and checks what it posts back to the message
 * thread. It delivers each file's duration once, with -- for anything unreadable, lists a folder's
 * audio files, and delivers nothing once the scanner is destroyed. Scanning owns the thread and
 * records each onDuration call by path and by count. The tests pump the message loop until the
 * expected callbacks arrive.
 */
#include "editor/LibraryScanner.h"

#include "WindowTesting.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere
{
namespace
{
using test::pumpUntil;

juce::File fileIn(const test::TempFolder& folder, const char* name)
{
    return juce::File(juce::String((folder / name).string()));
}

struct Scanning
{
    juce::TimeSliceThread thread{"Quillmere library"};
    std::map<juce::String, juce::String> durations;
    int deliveries = 0;

    Scanning() { thread.startThread(); }
    // stopThread waits up to 2000 ms for the thread to finish its current slice.
    ~Scanning() { thread.stopThread(2000); }

    void listen(LibraryScanner& scanner)
    {
        // The map is keyed by path, so a repeated delivery would only overwrite an entry; the
        // deliveries count is what reveals a second read.
        scanner.onDuration = [this](const juce::String& path, const juce::String& text)
        {
            durations[path] = text;
            ++deliveries;
        };
    }
};

TEST(LibraryScannerTest, DurationsAreReadOffTheMessageThreadOncePerFile)
{
    const test::TempFolder folder;
    // 524000 samples at 8000 Hz is 65.5 seconds; the expected text drops the half second.
    synth::writeWav(folder / "pad.wav", {synth::sine(8000.0, 440.0, 8000 * 65 + 4000)}, 8000.0); // 1:05.5
    fileIn(folder, "broken.wav").replaceWithText("not audio");
    // It is expected to come back as -- like the broken and missing files; the four results can
    // only arrive if reading it does not block the scanner.
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0); // opening it would wait for a writer
    const juce::Array<juce::File> files{fileIn(folder, "pipe.wav"), fileIn(folder, "pad.wav"),
                                        fileIn(folder, "broken.wav"), fileIn(folder, "missing.wav")};

    Scanning scanning;
    LibraryScanner scanner(scanning.thread);
    scanning.listen(scanner);
    scanner.readDurations(files);
    ASSERT_TRUE(pumpUntil([&] { return scanning.durations.size() == 4; }));
    EXPECT_EQ(scanning.durations[files[0].getFullPathName()], "--");
    EXPECT_EQ(scanning.durations[files[1].getFullPathName()], "1:05");
    EXPECT_EQ(scanning.durations[files[2].getFullPathName()], "--");
    EXPECT_EQ(scanning.durations[files[3].getFullPathName()], "--");

    // Asked again (every search keystroke rebuilds the list), nothing is read twice.
    scanner.readDurations(files);
    // Dispatches for a while so that a second round of results, if any were posted, is counted
    // before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(scanning.deliveries, 4);
}

TEST(LibraryScannerTest, FolderListingGivesItsAudioFilesOnly)
{
    const test::TempFolder folder;
    // .hidden.aif is expected in the listing; notes.txt and the directory sub.wav, with its inner
    // file, are not.
    for (const char* name : {"a.wav", "B.AIFF", ".hidden.aif", "notes.txt", "c.aifc"})
        fileIn(folder, name).replaceWithText("x");
    ASSERT_TRUE(fileIn(folder, "sub.wav").createDirectory());
    fileIn(folder, "sub.wav").getChildFile("inner.wav").replaceWithText("x");

    Scanning scanning;
    LibraryScanner scanner(scanning.thread);
    juce::File listedFolder;
    juce::Array<juce::File> listed;
    bool arrived = false;
    scanner.onFolderListed = [&](const juce::File& f, const juce::Array<juce::File>& files)
    {
        listedFolder = f;
        listed = files;
        arrived = true;
    };
    const juce::File chosen(juce::String(folder.path().string()));
    scanner.listFolder(chosen);
    ASSERT_TRUE(pumpUntil([&] { return arrived; }));

    EXPECT_EQ(listedFolder, chosen);
    juce::StringArray names;
    for (const auto& file : listed)
        names.add(file.getFileName());
    names.sort(true);
    // The names are sorted ignoring case, so the order in which the scanner lists them does not
    // matter.
    EXPECT_EQ(names.joinIntoString(","), ".hidden.aif,a.wav,B.AIFF,c.aifc");
}

TEST(LibraryScannerTest, ResultsAfterTheScannerIsGoneAreDropped)
{
    const test::TempFolder folder;
    synth::writeWav(folder / "pad.wav", {synth::sine(8000.0, 440.0, 8000)}, 8000.0);
    synth::writeWav(folder / "next.wav", {synth::sine(8000.0, 440.0, 8000)}, 8000.0);
    // The thread reads one file per time slice, in order, and posts each result before it opens the
    // next file: once next.wav is opened, the result for pad.wav waits in the message queue.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (folder / "next.wav").c_str(), IN_OPEN), 0);
    // Returns true once any event has been read; the descriptor is non-blocking, so an empty queue
    // returns at once.
    const auto opened = [watch]
    {
        alignas(inotify_event) char events[4096];
        return ::read(watch, events, sizeof events) > 0;
    };

    Scanning scanning;
    {
        LibraryScanner scanner(scanning.thread);
        scanning.listen(scanner);
        scanner.readDurations({fileIn(folder, "pad.wav"), fileIn(folder, "next.wav")});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool read = false;
        // Sleeps without pumping messages, so the posted result stays queued; it gives up after 10
        // seconds.
        while (! (read = opened()) && std::chrono::steady_clock::now() < deadline)
            juce::Thread::sleep(1);
        ::close(watch);
        ASSERT_TRUE(read) << "the scanner never read its files";
    }

    // Everything posted before this marker is dispatched before it.
    bool marker = false;
    juce::MessageManager::callAsync([&marker] { marker = true; });
    ASSERT_TRUE(pumpUntil([&] { return marker; }));
    // pad.wav's result was posted while the scanner lived, yet it is not delivered because the
    // scanner was destroyed first.
    EXPECT_EQ(scanning.deliveries, 0);
}
} // namespace
} // namespace quillmere

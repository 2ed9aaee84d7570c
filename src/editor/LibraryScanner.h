#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace quillmere
{
/** The file work of the editor's file list, done on the library's time-slice thread so that no folder
    listing and no file header is read on the message thread: the duration texts of listed files and
    the audio files of a folder chosen with "Places".

    Threads: the owner calls every public function on the message thread; one job runs per time slice
    on the given thread; results come back through the callbacks, posted to the message thread, and are
    dropped once the scanner is gone. Only regular files are opened, so a FIFO or a device named like
    a sample never blocks the thread. */
class LibraryScanner final : private juce::TimeSliceClient
{
public:
    /** Registers with thread, which must outlive the scanner (it may already run). */
    explicit LibraryScanner(juce::TimeSliceThread& thread);
    /** Waits at most for the one header read in progress. */
    ~LibraryScanner() override;

    LibraryScanner(const LibraryScanner&) = delete;
    LibraryScanner& operator=(const LibraryScanner&) = delete;

    /** A file's full path and its duration text ("3:25", or "--" when it cannot be read). */
    std::function<void(const juce::String& path, const juce::String& duration)> onDuration;
    /** A folder and its audio files (wav, aif, aiff, aifc in any case), in listing order. */
    std::function<void(const juce::File& folder, const juce::Array<juce::File>& files)> onFolderListed;

    /** Queues the files whose duration has not been asked for before in this scanner's life. */
    void readDurations(const juce::Array<juce::File>& files);
    /** Queues a listing of the folder's files, not recursive, hidden files included, links followed. */
    void listFolder(const juce::File& folder);

private:
    struct Job
    {
        enum class Kind
        {
            duration,
            folder,
        } kind = Kind::duration;
        juce::File file;
    };

    /** What posted results reach: cleared by the destructor, so a late result finds nobody. */
    struct Inbox
    {
        LibraryScanner* owner = nullptr;
    };

    int useTimeSlice() override;
    void deliver(std::function<void(LibraryScanner&)> result);

    juce::TimeSliceThread& thread;
    std::shared_ptr<Inbox> inbox;
    std::set<juce::String> asked; // message thread only
    std::mutex jobsMutex;
    std::deque<Job> jobs;
};
} // namespace quillmere

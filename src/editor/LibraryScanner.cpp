/*
 * Runs the file list's disk work on a shared time-slice thread. The message thread queues duration
 * and folder jobs under jobsMutex, useTimeSlice takes one job per slice, and deliver posts each
 * result back to the message thread. Results reach the scanner only through the shared Inbox,
 * whose owner the destructor clears, so anything posted after that is dropped. The set asked makes
 * each path's duration queued at most once per scanner.
 */
#include "editor/LibraryScanner.h"

#include "editor/FileRules.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>

namespace quillmere
{
namespace
{
// How long the thread waits before asking again when no job is queued; new jobs call
// moveToFrontOfQueue so they need not wait this long.
constexpr int idleMilliseconds = 500;

bool isRegularFile(const juce::File& file)
{
    std::error_code error;
    // The error_code overload returns false instead of throwing for a missing or unreadable path.
    // The test follows links and rejects folders, FIFOs and devices.
    return std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error);
}

juce::String readDuration(const juce::File& file)
{
    if (! isRegularFile(file))
        return "--";
    // A fresh manager per read; the basic formats include WAV and AIFF.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return "--";
    return durationText(reader->lengthInSamples, reader->sampleRate);
}

juce::Array<juce::File> audioFilesIn(const juce::File& folder)
{
    juce::Array<juce::File> audio;
    // Not recursive and files only; the wildcard takes every name and isAudioFileName does the
    // filtering.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
        if (isAudioFileName(entry.getFile()))
            audio.add(entry.getFile());
    return audio;
}
} // namespace

LibraryScanner::LibraryScanner(juce::TimeSliceThread& t) : thread(t), inbox(std::make_shared<Inbox>())
{
    inbox->owner = this;
    thread.addTimeSliceClient(this);
}

LibraryScanner::~LibraryScanner()
{
    // Cleared first, so a result that reaches the message thread from now on finds no owner and
    // does nothing.
    inbox->owner = nullptr;
    thread.removeTimeSliceClient(this);
}

void LibraryScanner::readDurations(const juce::Array<juce::File>& files)
{
    bool queued = false;
    {
        const std::lock_guard lock(jobsMutex);
        for (const auto& file : files)
            if (asked.insert(file.getFullPathName()).second)
            {
                jobs.push_back({Job::Kind::duration, file});
                queued = true;
            }
    }
    if (queued)
        thread.moveToFrontOfQueue(this);
}

void LibraryScanner::listFolder(const juce::File& folder)
{
    {
        const std::lock_guard lock(jobsMutex);
        // Folder jobs are not deduplicated; listing a folder twice lists it twice.
        jobs.push_back({Job::Kind::folder, folder});
    }
    thread.moveToFrontOfQueue(this);
}

int LibraryScanner::useTimeSlice()
{
    Job job;
    {
        const std::lock_guard lock(jobsMutex);
        if (jobs.empty())
            return idleMilliseconds; // never -1: a job queued meanwhile would be left behind
        // The job is copied and popped under the lock and the disk work runs outside it, so the
        // message thread can keep queueing meanwhile.
        job = jobs.front();
        jobs.pop_front();
    }

    if (job.kind == Job::Kind::duration)
    {
        // readDuration runs here, on the time-slice thread, while the capture is built; only the
        // lambda's body runs on the message thread.
        deliver(
            [path = job.file.getFullPathName(), text = readDuration(job.file)](LibraryScanner& scanner)
            {
                if (scanner.onDuration)
                    scanner.onDuration(path, text);
            });
    }
    else
    {
        deliver(
            [folder = job.file, files = audioFilesIn(job.file)](LibraryScanner& scanner)
            {
                if (scanner.onFolderListed)
                    scanner.onFolderListed(folder, files);
            });
    }
    // 0 asks for the next slice at once, so queued jobs run back to back.
    return 0;
}

void LibraryScanner::deliver(std::function<void(LibraryScanner&)> result)
{
    juce::MessageManager::callAsync(
        [weak = std::weak_ptr<Inbox>(inbox), result = std::move(result)]
        {
            // weak.lock() fails once the scanner has released inbox; owner is null once the
            // destructor has run.
            if (const auto box = weak.lock(); box != nullptr && box->owner != nullptr)
                result(*box->owner);
        });
}
} // namespace quillmere

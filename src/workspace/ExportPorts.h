#pragma once

#include "instrument/SampleMapping.h"
#include "workspace/ExportFlow.h"
#include "workspace/ExportJobs.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillmere
{
/** A copy of one batch row taken for a pass of Export All. */
struct ExportRowCopy
{
    ExportJobRow row;
    int channels = 0;
    bool analysed = false; // the row holds a proposal
};

/** The rows Export All exports. Message thread. */
class ExportRowSource
{
public:
    virtual ~ExportRowSource() = default;

    /** Rebuilds the pool and describes every batch row, in row order. */
    virtual std::vector<ExportCandidate> candidates() = 0;
    /** Copies of the given rows, taken under the row mutex; every index is a row of the last candidates. */
    virtual std::vector<ExportRowCopy> copyRows(const std::vector<size_t>& rows) = 0;
    /** The name of the library Performance being edited, or empty. */
    virtual juce::String performanceName() const = 0;
};

/** Where the review dialogs' names and mappings, and the jobs' row statuses, are stored. The rows are those
    a pass captured (row indices in pass order); an item index is a position in that list. */
class ExportRowStore
{
public:
    virtual ~ExportRowStore() = default;

    /** applyExportNames over the batch rows under the row mutex; whether the names were written (names that
        no longer fit the batch change nothing). Message thread. */
    virtual bool applyNames(const std::vector<size_t>& captured, const std::vector<std::string>& names,
                            const std::vector<int>& rootKeys, AudioNameTarget target) = 0;
    /** storeExportMapping over the batch rows under the row mutex. Message thread. */
    virtual void storeMapping(const std::vector<size_t>& captured, size_t item, const SampleMapping& mapping) = 0;
    /** storeExportEnvelope over the batch rows under the row mutex. Message thread. */
    virtual void storeEnvelope(const InstrumentEnvelope& envelope) = 0;
    /** Writes a job's row status (the ExportStatusSink of the export jobs). Worker thread: the store takes its
        row mutex, and outlives every job it was handed to. */
    virtual void rowStatus(const juce::File& source, const juce::String& status, RowMatch match,
                           const juce::File& written) = 0;
};

/** The workspace around Export All: its job protocol, its status line, its list and its audition. Message
    thread. */
class ExportHost
{
public:
    virtual ~ExportHost() = default;

    /** A job or a library save runs: the workspace refuses new work. (An open target chooser of Export All
        itself is known there and need not be reported.) */
    virtual bool busy() const = 0;
    /** The item id selected in the destination list. */
    virtual int destinationId() const = 0;
    /** Starts a job through the workspace's job protocol: total rows, its start text, and the body, which runs
        on the worker thread and returns the closing status line. */
    virtual void startExportJob(int32_t total, const juce::String& status,
                                std::function<juce::String(const ExportProgress&)> body) = 0;
    /** Shows a status line and repaints. */
    virtual void showStatus(const juce::String& text) = 0;
    /** Selects the list line of a row (a take in conflict). */
    virtual void selectRow(size_t row) = 0;
    /** Gives the keyboard focus back where batch playback wants it. */
    virtual void focusPlayback() = 0;
    /** Stops the audition. */
    virtual void stopAudition() = 0;
    /** Selects the row and toggles batch playback. */
    virtual void toggleRowPlayback(size_t row) = 0;
    /** Plays a mapped note of the row as an instrument zone. */
    virtual void auditionNote(size_t row, int note, int velocity, InstrumentEnvelope envelope) = 0;
    /** Releases the mapped note; stop: stop playback instead of releasing the note. */
    virtual void releaseNote(bool stop) = 0;
};
} // namespace quillmere

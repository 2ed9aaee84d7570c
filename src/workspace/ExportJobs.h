#pragma once

#include "engine/model/EditorState.h"
#include "export/DecentTemplate.h"
#include "instrument/ExportItem.h"
#include "instrument/ExportRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** What an export job needs of one batch row: its file, its editing state (without decoded audio), the
    fingerprint of the file when the row last loaded it (empty when it never loaded) and the files
    earlier exports wrote its sample to. */
struct ExportJobRow
{
    juce::File source;
    EditorState state;
    std::string sourceSha256;
    std::vector<juce::File> exportedAs = {};
};

/** The row as an export item: its state, the full path of its file, that fingerprint and the files it was
    exported as. */
ExportItem exportItemOf(const ExportJobRow& row);

/** Which batch rows of a source file a status goes to. */
enum class RowMatch
{
    first, // the first row of that file
    every, // every row of that file
};

/** How a job reports while it runs, on its worker thread: a row status for the rows of a source file, and
    the file the export just wrote that sample to (the empty file when it wrote none). The workspace
    writes both under its row mutex. */
using ExportStatusSink =
    std::function<void(const juce::File& source, const juce::String& status, RowMatch, const juce::File& written)>;

/** The job's view of the workspace's progress atomics. */
struct ExportProgress
{
    const std::atomic<bool>& cancel;
    std::atomic<int32_t>& done;
};

/** An instrument export: every row into one file through DestinationExport::write. */
struct DestinationExportJob
{
    juce::File target; // extension already the destination's
    ExportDestination destination = ExportDestination::none;
    juce::File existingProject; // the Nord project to update; the empty file for a new one
    std::optional<DecentTemplate> design;
    std::vector<ExportJobRow> rows;
};

/** A per-file export: each row as its own audio file in folder. */
struct PerFileExportJob
{
    juce::File folder;
    std::vector<ExportJobRow> rows;
};

/** Runs an instrument export on the calling (worker) thread. On success every row of every exported
    file reads "Exported: " + the target's name, with the media file its sample became when the
    destination has a media folder, and done reaches the number of rows; on failure,
    cancellation included, nothing is published and the rows read "Error: " + the reason. Returns the
    closing status line. Never throws. */
juce::String runDestinationExport(const DestinationExportJob& job, const ExportProgress& progress,
                                  const ExportStatusSink& report);

/** Runs a per-file export on the calling (worker) thread: row by row, each reloaded and checked against
    its fingerprint, then written beside the others under its export name without replacing anything.
    A failed row reads "Error: " + the reason and the job goes on; cancel is read before each row, so a
    row in progress finishes. done counts every row handled. Returns the summary line. Never throws. */
juce::String runPerFileExport(const PerFileExportJob& job, const ExportProgress& progress,
                              const ExportStatusSink& report);

/** The file base a per-file export writes a sample under: its export name, else its file's name, made
    file-name-safe; when that leaves nothing, the safe form of the file's name, and then "Sample". Never
    empty, so a sample never becomes a hidden ".wav". */
std::string exportFileBase(const std::string& name, const juce::File& source);

/** The new file in folder for a sample: the base with the source's own extension, or the first name
    with a number in brackets that is free. */
juce::File perFileTarget(const juce::File& folder, const std::string& name, const juce::File& source);

/** The status lines of the export jobs. */
namespace exportSummary
{
/** "Exporting all samples..." */
juce::String exportingAll();
/** "Exporting 10 samples..." */
juce::String exportingCount(int32_t rows);
/** "Exported all 24 samples: /path/Piano.sf2" */
juce::String destination(size_t rows, const juce::File& target);
/** "Exported 4 of 10 samples; 1 failed (see row status); 5 cancelled. Folder: /path" */
juce::String perFile(size_t exported, size_t failed, size_t rows, const juce::File& folder);
} // namespace exportSummary
} // namespace quillmere

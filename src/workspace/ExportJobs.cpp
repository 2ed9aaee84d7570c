/*
 * Runs the two kinds of export job on a worker thread and builds their status lines. An instrument
 * export turns every row into an export item and passes them all to one DestinationExport::write
 * call, then reports one shared status to every row. A per-file export reloads each row's audio,
 * checks its fingerprint and writes it through BatchProcessor::exportFile under a free name in the
 * folder. Both jobs talk to rows only through the ExportStatusSink and count in the shared
 * ExportProgress, and they catch std::exception so failures become status text instead of escaping
 * to the caller.
 */
#include "workspace/ExportJobs.h"

#include "engine/io/AudioFileService.h"
#include "engine/session/BatchProcessor.h"
#include "export/DestinationExport.h"
#include "instrument/ExportNaming.h"

#include <exception>
#include <stdexcept>

namespace quillmere
{
ExportItem exportItemOf(const ExportJobRow& row)
{
    ExportItem item;
    item.state = row.state;
    item.sourcePath = row.source.getFullPathName().toStdString();
    item.sourceSha256 = row.sourceSha256;
    for (const auto& file : row.exportedAs)
        item.exportedAs.push_back(file.getFullPathName().toStdString());
    return item;
}

juce::String runDestinationExport(const DestinationExportJob& job, const ExportProgress& progress,
                                  const ExportStatusSink& report)
{
    juce::String rowText;
    juce::String summary;
    std::vector<std::filesystem::path> media;
    try
    {
        std::vector<ExportItem> items;
        items.reserve(job.rows.size());
        for (const auto& row : job.rows)
            items.push_back(exportItemOf(row));

        // A default-constructed juce::File means there is no project to update, so write gets an
        // empty path; otherwise it gets the existing project's full path.
        const auto existing = job.existingProject == juce::File()
                                  ? std::filesystem::path()
                                  : std::filesystem::path(job.existingProject.getFullPathName().toStdString());
        media = DestinationExport::write(job.destination, items, job.target.getFullPathName().toStdString(), existing,
                                         &progress.cancel, job.design);

        // done is set to the row count only after write returns, so a throw from write,
        // cancellation included, leaves done unchanged here.
        progress.done = static_cast<int32_t>(job.rows.size());
        rowText = "Exported: " + job.target.getFileName();
        summary = exportSummary::destination(job.rows.size(), job.target);
    }
    catch (const std::exception& failure)
    {
        // On failure the row text and the closing line carry the same message, and media stays
        // empty when write itself threw.
        rowText = summary = juce::String("Error: ") + juce::String::fromUTF8(failure.what());
    }

    // Every row gets the same text with RowMatch::every, and the i-th media path goes to the i-th
    // row, so rows beyond a shorter media list get the empty file.
    for (size_t i = 0; i < job.rows.size(); ++i)
        report(job.rows[i].source, rowText, RowMatch::every,
               i < media.size() ? juce::File(juce::String::fromUTF8(media[i].c_str())) : juce::File());
    return summary;
}

juce::String runPerFileExport(const PerFileExportJob& job, const ExportProgress& progress,
                              const ExportStatusSink& report)
{
    size_t exported = 0;
    size_t failed = 0;
    for (const auto& row : job.rows)
    {
        // Cancel is checked only between rows, so a row being written finishes, and the rows that
        // follow are neither reported nor counted; perFile shows them as cancelled.
        if (progress.cancel)
            break;
        report(row.source, "Exporting...", RowMatch::first, {});
        try
        {
            // An empty fingerprint marks a row whose source never loaded, so it fails before any
            // file is opened.
            if (row.sourceSha256.empty())
                throw std::runtime_error("Source could not be loaded; analyze again.");
            // Loads the audio into a copy of the row's state, leaving the job's rows as they were.
            auto state = row.state;
            state.source = AudioFileService::load(row.source.getFullPathName().toStdString());
            // A file changed on disk since analysis no longer matches its edits, so the row fails
            // instead of exporting different audio.
            if (state.source->fingerprint != row.sourceSha256)
                throw std::runtime_error("Source changed; analyze again.");

            const auto target = perFileTarget(job.folder, state.name, row.source);
            BatchProcessor::exportFile(std::move(state), target.getFullPathName().toStdString());
            report(row.source, "Exported: " + target.getFileName(), RowMatch::first, target);
            ++exported;
        }
        catch (const std::exception& failure)
        {
            report(row.source, juce::String("Error: ") + juce::String::fromUTF8(failure.what()), RowMatch::first, {});
            ++failed;
        }
        // Advances for failed rows as well as exported ones.
        ++progress.done;
    }
    return exportSummary::perFile(exported, failed, job.rows.size(), job.folder);
}

std::string exportFileBase(const std::string& name, const juce::File& source)
{
    const auto stem = source.getFileNameWithoutExtension().toStdString();
    // Tries the export name (or the stem when the name is empty) and then the stem. For example,
    // an empty name with a source named ".wav" gives two empty bases and falls through to
    // "Sample".
    for (const auto& candidate : {name.empty() ? stem : name, stem})
        if (auto base = ExportNaming::fileBase(candidate); ! base.empty())
            return base;
    return "Sample";
}

juce::File perFileTarget(const juce::File& folder, const std::string& name, const juce::File& source)
{
    // With its last argument true, getNonexistentChildFile keeps the source's extension and adds a
    // number in brackets when the plain name is taken.
    return folder.getNonexistentChildFile(juce::String::fromUTF8(exportFileBase(name, source).c_str()),
                                          source.getFileExtension(), true);
}

namespace exportSummary
{
juce::String exportingAll()
{
    return "Exporting all samples...";
}

juce::String exportingCount(int32_t rows)
{
    return "Exporting " + juce::String(rows) + " samples...";
}

juce::String destination(size_t rows, const juce::File& target)
{
    return "Exported all " + juce::String(rows) + " samples: " + target.getFullPathName();
}

juce::String perFile(size_t exported, size_t failed, size_t rows, const juce::File& folder)
{
    auto text = "Exported " + juce::String(exported) + " of " + juce::String(rows) + " samples";
    if (failed > 0)
        text << "; " << juce::String(failed) << " failed (see row status)";
    // Rows that were neither exported nor failed were skipped by cancel; for example, 10 rows with
    // 4 exported and 1 failed report 5 cancelled.
    if (const auto cancelled = rows - exported - failed; cancelled > 0)
        text << "; " << juce::String(cancelled) << " cancelled";
    return text + ". Folder: " + folder.getFullPathName();
}
} // namespace exportSummary
} // namespace quillmere

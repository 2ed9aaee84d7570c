#pragma once

#include "engine/model/EditorState.h"
#include "instrument/ExportRecords.h"
#include "instrument/SampleMapping.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** One batch row as a pass of Export All sees it, in row order. */
struct ExportCandidate
{
    bool inInstrument = true; // takes part in instrument exports
    bool conflict = false;    // another take in the instrument stands for the same note and velocity
    bool previewing = false;  // a Normalize preview runs on the row
};

/** What a pass of Export All does next. */
struct ExportStep
{
    enum class Kind
    {
        none,              // no destination is chosen: nothing happens
        conflict,          // a take must be chosen first (conflictRow); the pass stops
        noRows,            // nothing to export; the pass stops
        previewing,        // a Normalize preview runs on an export row; the pass stops
        chooseNordProject, // ask for the Nord project to update, then start the pass again
        naming,            // the naming dialog
        nordMapping,       // the Nord key-zone dialog
        velocityPreview,   // the key and velocity mapping review
        chooseFolder,      // the write step of a per-file export
        chooseFile,        // the write step of an instrument export
    };

    Kind kind = Kind::none;
    size_t conflictRow = 0;
    /** The rows of the pass in row order, as indices into the batch; dialogs report positions in this
        list. Empty when the pass stops before collecting them. */
    std::vector<size_t> rows;
    /** The status line the step shows; empty for the steps that open a dialog or ask for a file. */
    juce::String status;
};

/** The steps of Export All between the button and the write: which dialog or chooser comes next, given
    the chosen destination, the rows and the steps already confirmed. Each dialog's confirmation records
    its step here and the workspace asks again, so the pass always stands at the first step not done.

    The state is the three "done" flags, the rows the last mapping dialog kept, and the Nord project
    being updated. Message thread only; reads no file except to see whether the Nord project exists. */
class ExportFlow
{
public:
    /** "Export All...", another destination, or another take chosen: every step is asked again and the
        mapping dialog's choice of rows is forgotten. */
    void restart() noexcept;

    /** A sample's assignment was corrected: names and mappings are asked again; the rows the mapping
        dialog kept stay kept. */
    void reviewAgain() noexcept;

    void namingConfirmed() noexcept { naming = true; }

    /** The Nord mapping was confirmed keeping the items at indices (positions in captured, the rows of
        the pass the dialog was opened for); an index beyond captured is ignored. */
    void nordMappingConfirmed(const std::vector<size_t>& indices, const std::vector<size_t>& captured);

    /** The velocity preview was confirmed; as nordMappingConfirmed. */
    void velocityPreviewConfirmed(const std::vector<size_t>& indices, const std::vector<size_t>& captured);

    /** The project chosen for "Update existing Nord project...": kept, and true, only when it names an
        existing file. */
    bool chooseNordProject(const juce::File& project);

    /** One pass for the destination list's item id over the batch rows. At the write step the three
        flags are cleared (the kept rows stay), and every destination but the project update forgets the
        Nord project. */
    ExportStep next(int menuId, const std::vector<ExportCandidate>& rows);

    bool namingDone() const noexcept { return naming; }
    bool nordMappingDone() const noexcept { return nordMapping; }
    bool velocityPreviewDone() const noexcept { return velocityPreview; }
    const std::optional<std::vector<size_t>>& keptRows() const noexcept { return kept; }
    const juce::File& nordProject() const noexcept { return project; }

private:
    bool naming = false;
    bool nordMapping = false;
    bool velocityPreview = false;
    std::optional<std::vector<size_t>> kept;
    juce::File project;
};

/** The batch row of a dialog's item index: captured[index], or nothing beyond the end of captured. */
std::optional<size_t> capturedRow(const std::vector<size_t>& captured, size_t index) noexcept;

/** Why a review dialog of a pass could not open: the status line that says so, and the batch row to
    select with it. */
struct ExportRefusal
{
    juce::String status;
    std::optional<size_t> row; // the row whose sample the failure is about
};

/** "Error: " + the failure's message. When the failure is a sample file that no reader opens
    (UnreadableSource), its file name follows in brackets, and the row is the first row of the pass with
    that file. sources are the files of the pass's rows, in the order of captured. */
ExportRefusal reviewRefusal(const std::exception& failure, const std::vector<size_t>& captured,
                            const std::vector<juce::File>& sources);

/** What the naming dialog is told about one export row. The root key is the row's explicit mapping
    root, else the root its file declares (metadata, then file name), else -1, also when the file
    cannot be read. */
ExportNameInput exportNameInput(const juce::File& source, const EditorState& state, int channels, bool analysed);

/** Writes a confirmed export name into a state and marks it edited. For note-naming targets the root
    key goes into the mapping too (a state without one gets the full key and velocity range, and loops
    when the state has a loop or an active proposal), marked explicit and edited. */
void nameState(EditorState& state, const std::string& name, int rootKey, AudioNameTarget target);

/** Whether the naming dialog's answer fits the rows it was opened for: one name per captured row,
    every captured row still in the batch (rowCount), and for note-naming targets one root key from 0
    to 127 per name. */
bool namesFit(const std::vector<size_t>& captured, size_t rowCount, const std::vector<std::string>& names,
              const std::vector<int>& rootKeys, AudioNameTarget target) noexcept;

/** Applies the naming dialog's answer to the rows it was opened for: all names, or none when the answer
    does not fit (namesFit). Row is any record with an EditorState member named state. Returns whether
    the names were written. */
template <class Row>
bool applyExportNames(std::vector<Row>& rows, const std::vector<size_t>& captured,
                      const std::vector<std::string>& names, const std::vector<int>& rootKeys, AudioNameTarget target)
{
    if (! namesFit(captured, rows.size(), names, rootKeys, target))
        return false;
    for (size_t i = 0; i < names.size(); ++i)
        nameState(rows[captured[i]].state, names[i], target == AudioNameTarget::plain ? -1 : rootKeys[i], target);
    return true;
}

/** A mapping dialog's edit of item index: stored as the row's present mapping, and the row marked
    edited. Ignored for an index beyond captured and for a row no longer in the batch. */
template <class Row>
void storeExportMapping(std::vector<Row>& rows, const std::vector<size_t>& captured, size_t index,
                        const SampleMapping& mapping)
{
    const auto row = capturedRow(captured, index);
    if (! row || *row >= rows.size())
        return;
    rows[*row].state.mapping = mapping;
    rows[*row].state.edited = true;
}

/** The velocity preview's envelope reaches every row of the batch, not only the exported ones. */
template <class Row> void storeExportEnvelope(std::vector<Row>& rows, const InstrumentEnvelope& envelope)
{
    for (auto& row : rows)
    {
        row.state.envelope = envelope;
        row.state.edited = true;
    }
}

/** The status lines of the flow. */
namespace exportStatus
{
inline constexpr const char* conflict = "Choice needed: same note and velocity. Listen to each recording, then click "
                                        "Use this recording. Right-click to correct its assignment.";
inline constexpr const char* noRows = "Add samples to export.";
inline constexpr const char* previewing = "Apply Normalize or switch its preview Off before Export All.";
inline constexpr const char* cancelled = "Export cancelled. No files written.";

/** "Choose a folder for 3 samples." */
juce::String chooseFolder(size_t rows);
/** "Choose a new export file for all 3 samples." */
juce::String chooseFile(size_t rows);
} // namespace exportStatus

/** The file the save chooser of an instrument export starts at: the project name made legal for a
    file name ("Quillmere Samples" when nothing is left) with the destination's extension, beside the
    first exported sample, so the chooser opens in that sample's folder. */
juce::File initialExportFile(const juce::String& projectName, const juce::File& firstSource,
                             ExportDestination destination);

/** The save chooser's answer as the export target: the empty file when cancelled, otherwise the
    answer with its extension replaced by the destination's. */
juce::File exportTarget(const juce::File& chosen, ExportDestination destination);
} // namespace quillmere

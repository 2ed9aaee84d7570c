#pragma once

#include "instrument/ExportRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** The texts of one row of the naming dialog as the user typed them (UTF-8). */
struct ExportNamingRow
{
    std::string sampleName;
    std::string rootKey; // ignored for the plain target
};

/** Whether "Continue" is open, and the line that says why or why not. */
struct ExportNamingGate
{
    bool open = false;
    std::string status;
};

/** What "Continue" hands to the owner: the trimmed project name, one output name and one root key
    per input in input order (root keys are all -1 for the plain target). */
struct ExportNamingResult
{
    std::string project;
    std::vector<std::string> names;
    std::vector<int> rootKeys;
};

/** The rules of the export naming dialog: suggestions, the output name and root key of a row, the
    gate on "Continue", and the texts and height that follow from the destination and the target.
    Holds the inputs and the suggestions; the row texts live in the dialog's fields and are passed in,
    so every answer is a function of what is on screen. Message thread only, like its dialog. */
class ExportNamingModel
{
public:
    /** project, when not empty, replaces the suggested project name. */
    ExportNamingModel(std::vector<ExportNameInput> inputs, ExportDestination destination, AudioNameTarget target,
                      const std::string& project);

    const std::vector<ExportNameInput>& inputs() const noexcept { return items; }
    const ExportNamePlan& plan() const noexcept { return suggestion; }
    ExportDestination destination() const noexcept { return kind; }
    AudioNameTarget target() const noexcept { return naming; }

    /** Every destination but none names a project (a Nord project, a bank, a Performance, an instrument). */
    bool showsProject() const noexcept { return kind != ExportDestination::none; }
    /** Targets that write note names need a root key per row. */
    bool showsRootKeys() const noexcept { return naming != AudioNameTarget::plain; }

    /** The row as first shown and as "Reset Suggestions" restores it: the suggested name and the
        input's root as a note name (empty without a root). */
    ExportNamingRow suggestedRow(size_t index) const;

    /** -1 for the plain target; otherwise the typed key 0..127, or -1 when empty or unreadable. */
    int rootValue(const ExportNamingRow& row) const;

    /** The name the row exports under: its file base with the root's note name written in. */
    std::string outputName(const ExportNamingRow& row) const;

    /** The painted last column of row index: SoundFont header names (two for a stereo input), or the
        output name with the extension of the file it becomes. */
    std::string outputColumn(size_t index, const ExportNamingRow& row) const;

    /** The gate over the whole dialog. rows holds one entry per input. */
    ExportNamingGate gate(const std::string& project, const std::vector<ExportNamingRow>& rows) const;

    /** The result of "Continue", or nothing when the names are not unique or a needed root key is
        missing. The project is trimmed here but not checked again: the gate keeps Continue closed
        while it is unusable. */
    std::optional<ExportNamingResult> accept(const std::string& project,
                                             const std::vector<ExportNamingRow>& rows) const;

    /** "3 samples included · 1 without analysis. Originals are never renamed." */
    std::string summary() const;
    /** What the project becomes, or an empty text for destination none. */
    std::string projectLabel() const;
    /** Heading of the painted last column. */
    std::string outputHeader() const;
    /** The dialog's height for its row count, within 350..590. */
    int preferredHeight() const noexcept;

    /** Every row of the list is this many pixels high; row index starts at index * rowHeight. */
    static constexpr int rowHeight = 43;

    /** Where the top of the list's view goes so that row index is seen whole, moving as little as
        possible: a row already whole in view leaves viewTop as it is, a row below ends up as the last
        whole row and one above as the first. In a view shorter than a row, the row's top is shown.
        viewTop and the result are in the list's pixels. */
    static int viewTopShowing(size_t index, int viewTop, int viewHeight) noexcept;

    /** The Yamaha Performance name: at most this many characters of projectCharacters as typed. */
    static constexpr int yamahaProjectLength = 20;
    static constexpr const char* yamahaProjectCharacters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-.";

private:
    std::vector<ExportNameInput> items;
    ExportNamePlan suggestion;
    ExportDestination kind;
    AudioNameTarget naming;
};
} // namespace quillmere

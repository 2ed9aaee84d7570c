/*
 * Answers the export naming dialog's questions from its inputs, a suggested plan built once in the
 * constructor, the destination and the name target. Row texts come in as arguments. outputName
 * joins a row's name and root value through ExportNaming::forTarget, and gate, accept and
 * outputColumn all build on it, so the shown name, the uniqueness check and the accepted result
 * agree. accept repeats the uniqueness and root checks instead of relying on the gate.
 * preferredHeight and viewTopShowing turn row counts and positions into pixels using rowHeight.
 */
#include "dialogs/ExportNamingModel.h"

#include "instrument/ExportNaming.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>

namespace quillmere
{
namespace
{
constexpr auto noProject = "Enter a project name.";
constexpr auto noRootKey = "Enter a root key for every sample.";
constexpr auto ready = "Names are unique and ready.";
constexpr auto badNames = "Check empty or duplicate sample names.";

constexpr int chromeWithProject = 257;
constexpr int chromeWithoutProject = 221;
constexpr int minimumHeight = 350;
constexpr int maximumHeight = 590;
} // namespace

// suggestion is built from items, not inputs: items is declared first, so it already holds the
// moved vector.
ExportNamingModel::ExportNamingModel(std::vector<ExportNameInput> inputs, ExportDestination destination,
                                     AudioNameTarget target, const std::string& project)
    : items(std::move(inputs)), suggestion(ExportNaming::suggest(items)), kind(destination), naming(target)
{
    if (! project.empty())
        suggestion.project = project;
}

ExportNamingRow ExportNamingModel::suggestedRow(size_t index) const
{
    ExportNamingRow row;
    if (index < suggestion.names.size())
        row.sampleName = suggestion.names[index];
    // A negative root means the input has none, so the field starts empty; with the plain target
    // no key is suggested at all.
    if (showsRootKeys() && index < items.size() && items[index].root >= 0)
        row.rootKey = ExportNaming::noteName(items[index].root, naming);
    return row;
}

int ExportNamingModel::rootValue(const ExportNamingRow& row) const
{
    return showsRootKeys() ? ExportNaming::midiNote(row.rootKey) : -1;
}

std::string ExportNamingModel::outputName(const ExportNamingRow& row) const
{
    return ExportNaming::forTarget(row.sampleName, rootValue(row), naming);
}

std::string ExportNamingModel::outputColumn(size_t index, const ExportNamingRow& row) const
{
    const auto value = outputName(row);
    switch (kind)
    {
    case ExportDestination::soundFont2:
    {
        // Only a two-channel input counts as stereo and gets headers for channel 0 and channel 1,
        // joined by " / "; any other input gets a single header.
        const bool stereo = index < items.size() && items[index].channels == 2;
        auto text = ExportNaming::soundFontHeader(value, index, stereo, 0);
        if (stereo)
            text += " / " + ExportNaming::soundFontHeader(value, index, true, 1);
        return text;
    }
    case ExportDestination::nord:
    case ExportDestination::decentSampler:
        return value + ".wav";
    case ExportDestination::none:
    case ExportDestination::yamaha:
        break;
    }
    // none and yamaha keep the source file's own extension; an index past the inputs gets the bare
    // name.
    return index < items.size() ? value + items[index].source.extension().string() : value;
}

ExportNamingGate ExportNamingModel::gate(const std::string& project, const std::vector<ExportNamingRow>& rows) const
{
    // The project counts as given only if ExportNaming::fileBase leaves something of it.
    const bool projectOk = ! showsProject() || ! ExportNaming::fileBase(project).empty();
    const bool rootsOk = ! showsRootKeys() ||
                         std::none_of(rows.begin(), rows.end(), [this](const auto& row) { return rootValue(row) < 0; });

    std::vector<std::string> values;
    values.reserve(rows.size());
    for (const auto& row : rows)
        values.push_back(outputName(row));

    ExportNamingGate result;
    result.open = projectOk && rootsOk && ExportNaming::unique(values);
    // The first failing check picks the message: with an empty project and a missing key, only
    // noProject is shown, and ready appears only when the gate is open.
    result.status = ! projectOk ? noProject : ! rootsOk ? noRootKey : result.open ? ready : badNames;
    return result;
}

std::optional<ExportNamingResult> ExportNamingModel::accept(const std::string& project,
                                                            const std::vector<ExportNamingRow>& rows) const
{
    ExportNamingResult result;
    result.names.reserve(rows.size());
    result.rootKeys.reserve(rows.size());
    for (const auto& row : rows)
    {
        result.names.push_back(outputName(row));
        result.rootKeys.push_back(rootValue(row));
    }
    if (! ExportNaming::unique(result.names))
        return std::nullopt;
    if (showsRootKeys() && std::any_of(result.rootKeys.begin(), result.rootKeys.end(), [](int key) { return key < 0; }))
        return std::nullopt;

    // Converted through juce::String to trim leading and trailing whitespace, then back to UTF-8.
    result.project = juce::String::fromUTF8(project.data(), static_cast<int>(project.size())).trim().toStdString();
    return result;
}

std::string ExportNamingModel::summary() const
{
    const auto unanalysed = std::count_if(items.begin(), items.end(), [](const auto& item) { return ! item.analysed; });
    return std::to_string(items.size()) + " samples included \xC2\xB7 " + std::to_string(unanalysed) +
           " without analysis. Originals are never renamed.";
}

std::string ExportNamingModel::projectLabel() const
{
    switch (kind)
    {
    case ExportDestination::nord:
        return "Nord project";
    case ExportDestination::soundFont2:
        return "SoundFont bank";
    case ExportDestination::yamaha:
        return "Performance";
    case ExportDestination::decentSampler:
        return "Instrument";
    case ExportDestination::none:
        break;
    }
    return {};
}

std::string ExportNamingModel::outputHeader() const
{
    return kind == ExportDestination::soundFont2 ? "Internal SF2 name" : "Output file";
}

int ExportNamingModel::preferredHeight() const noexcept
{
    const auto chrome = showsProject() ? chromeWithProject : chromeWithoutProject;
    // The row count is capped before multiplying, and any count at the cap already clamps to
    // maximumHeight. Examples: 3 rows with a project give 43 * 3 + 257 = 386; 1 row without one
    // gives 264, raised to 350; 10 rows with one give 687, cut to 590.
    const auto rows = static_cast<int64_t>(std::min<size_t>(items.size(), maximumHeight));
    return static_cast<int>(std::clamp<int64_t>(rowHeight * rows + chrome, minimumHeight, maximumHeight));
}

int ExportNamingModel::viewTopShowing(size_t index, int viewTop, int viewHeight) noexcept
{
    const auto rowTop = rowHeight * static_cast<int>(index);
    // showsBottom is the lowest view top that still shows the row's bottom. With a 200-pixel view:
    // row 5 (top 215) from viewTop 0 gives max(0, 58) = 58; row 1 (top 43) from viewTop 100 gives
    // min(100, 43) = 43; row 2 from viewTop 50 stays at 50. With a 20-pixel view, row 2 gives
    // min(109, 86) = 86, its top.
    const auto showsBottom = std::max(viewTop, rowTop + rowHeight - viewHeight);
    return std::min(showsBottom, rowTop);
}
} // namespace quillmere

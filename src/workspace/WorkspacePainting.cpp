#include "workspace/Workspace.h"

#include "ui/Design.h"
#include "workspace/BatchListPainter.h"
#include "workspace/BatchPanel.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
void Workspace::paint(juce::Graphics& g)
{
    g.fillAll(quillui::design::background);
    if (! batchView)
    {
        if (reviewRow < 0)
            return;
        juce::String name;
        int count = 0;
        {
            const std::lock_guard lock(rowsMutex);
            count = static_cast<int>(rows.size());
            if (static_cast<size_t>(reviewRow) < rows.size())
                name = rows[static_cast<size_t>(reviewRow)].source.getFileName();
        }
        paintReviewHeader(g, reviewRow, count, name);
        return;
    }

    PanelView view;
    view.list = LineGeometry::of(list.getVisibleRowWidth(), list.getRowHeight());
    view.audioStatus = session.audioStatus();
    view.status = statusLine(worker.busy, worker.done, worker.total, status);
    const auto mode = normalizeMode.getSelectedId() == 2 ? NormalizeMode::perFile : NormalizeMode::preserveRelative;
    const auto selected = selectedSourceRow();
    const auto playing = session.playing.load();
    const auto position = session.playPosition.load();
    {
        const std::lock_guard lock(rowsMutex);
        view.rows = static_cast<int>(rows.size());
        std::vector<NormalizeInput> levels;
        levels.reserve(rows.size());
        for (const auto& row : rows)
        {
            if (row.checked && ! row.skipped)
                ++view.checked;
            levels.push_back({row.peak, row.state.normalize.gain});
        }
        view.forecast = normalizeForecast(levels, mode, normalizeTarget.getValue());
        const auto* row = selected >= 0 && static_cast<size_t>(selected) < rows.size()
                              ? &rows[static_cast<size_t>(selected)]
                              : nullptr;
        view.transport = transportStrip(
            row, row != nullptr && selected == loadedRow && playing ? std::optional<double>(position) : std::nullopt);
    }
    paintBatchPanel(g, getWidth(), getHeight(), view, cards);
}

void Workspace::paintListBoxItem(int line, juce::Graphics& g, int width, int height, bool selected)
{
    if (line < 0 || line >= getNumRows())
        return;
    const auto lineRow = poolRows[static_cast<size_t>(line)];
    const std::lock_guard lock(rowsMutex);
    if (lineRow.isHeader())
    {
        paintHeaderLine(g, lineRow.root, groupFacts(pool, lineRow.root), expandedRoots.count(lineRow.root) != 0, width,
                        height, selected);
        return;
    }
    if (static_cast<size_t>(lineRow.row) >= rows.size() || static_cast<size_t>(lineRow.row) >= pool.size())
        return;
    const auto& row = rows[static_cast<size_t>(lineRow.row)];
    const auto conflict = MultisamplePool::conflict(pool, lineRow.row);
    const auto alternatives = MultisamplePool::alternatives(pool, lineRow.row).size() > 1;
    std::optional<int64_t> playFrame;
    if (lineRow.row == loadedRow && session.playing)
        playFrame = static_cast<int64_t>(std::trunc(session.playPosition.load()));
    paintSampleLine(g, row, sampleLineText(row, pool[static_cast<size_t>(lineRow.row)], conflict, alternatives), width,
                    height, selected, playFrame);
}

juce::String Workspace::getNameForRow(int line)
{
    if (line < 0 || line >= getNumRows())
        return {};
    const auto lineRow = poolRows[static_cast<size_t>(line)];
    if (lineRow.isHeader())
        return headerLineName(lineRow.root);
    const std::lock_guard lock(rowsMutex);
    if (static_cast<size_t>(lineRow.row) >= rows.size())
        return {};
    return sampleLineName(rows[static_cast<size_t>(lineRow.row)]);
}

juce::String Workspace::getTooltipForRow(int line)
{
    if (line < 0 || line >= getNumRows())
        return {};
    const auto lineRow = poolRows[static_cast<size_t>(line)];
    if (lineRow.isHeader())
        return {};
    const std::lock_guard lock(rowsMutex);
    if (static_cast<size_t>(lineRow.row) >= rows.size() || static_cast<size_t>(lineRow.row) >= pool.size())
        return {};
    const auto& row = rows[static_cast<size_t>(lineRow.row)];
    const auto text =
        sampleLineText(row, pool[static_cast<size_t>(lineRow.row)], MultisamplePool::conflict(pool, lineRow.row),
                       MultisamplePool::alternatives(pool, lineRow.row).size() > 1);
    return lineTooltip(row, text, list.getVisibleRowWidth(), list.getRowHeight());
}

juce::String Workspace::getTooltip()
{
    if (! batchView)
        return {};
    return panelTooltip(getWidth(), getHeight(), statusLine(worker.busy, worker.done, worker.total, status),
                        session.audioStatus(), getMouseXYRelative());
}
} // namespace quillmere

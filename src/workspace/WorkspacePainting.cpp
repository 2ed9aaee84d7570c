/*
 * Draws the workspace and its list, and tracks what was last drawn so that polling can repaint
 * only what changed. In review mode only a header naming the reviewed file is painted; in batch
 * view a PanelView snapshot of status, forecast and transport is drawn, and each list line is
 * described by a LineFace. paint and paintListBoxItem record the panel view and line faces they
 * draw in full, and repaintChanged rebuilds both and compares them with those records, so it
 * repaints the panel or single lines only on a difference. Row data is read under rowsMutex
 * throughout.
 */
#include "workspace/Workspace.h"

#include "ui/Design.h"
#include "workspace/BatchListPainter.h"
#include "workspace/BatchPanel.h"
#include "workspace/BatchRows.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
void Workspace::paint(juce::Graphics& g)
{
    g.fillAll(quillui::design::background);
    if (! batchView)
    {
        // A negative reviewRow means no file is under review, so only the background is drawn.
        if (reviewRow < 0)
            return;
        juce::String name;
        int count = 0;
        {
            // The count and name are copied under the lock so that the header is drawn without
            // holding it.
            const std::lock_guard lock(rowsMutex);
            count = static_cast<int>(rows.size());
            if (static_cast<size_t>(reviewRow) < rows.size())
                name = rows[static_cast<size_t>(reviewRow)].source.getFileName();
        }
        paintReviewHeader(g, reviewRow, count, name);
        return;
    }

    const auto view = panelView();
    // A paint of part of the view leaves the rest as it was: only a whole one tells what the view shows.
    if (g.getClipBounds().contains(getLocalBounds()))
        shownPanel = view;
    paintBatchPanel(g, getWidth(), getHeight(), view, cards);
}

// Gathers everything the batch panel displays into one comparable value; repaintChanged compares
// two of these to decide whether a repaint is needed.
PanelView Workspace::panelView() const
{
    PanelView view;
    view.list = LineGeometry::of(list.getVisibleRowWidth(), list.getRowHeight());
    view.audioStatus = session.audioStatus();
    view.status = statusLine(worker.busy, worker.done, worker.total, status);
    // Combo item 2 selects per-file normalising; any other id, including none selected, keeps
    // relative levels.
    const auto mode = normalizeMode.getSelectedId() == 2 ? NormalizeMode::perFile : NormalizeMode::preserveRelative;
    const auto selected = selectedSourceRow();
    // The atomics are read before taking the lock, so the lock is held only while rows are read.
    const auto playing = session.playing.load();
    const auto position = session.playPosition.load();
    {
        const std::lock_guard lock(rowsMutex);
        view.rows = static_cast<int>(rows.size());
        // Skipped rows are excluded even when ticked.
        view.checked = static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.checked && ! row.skipped; }));
        view.forecast = normalizeForecast(BatchRows::normalizeInputs(rows), mode, normalizeTarget.getValue());
        const auto* row = selected >= 0 && static_cast<size_t>(selected) < rows.size()
                              ? &rows[static_cast<size_t>(selected)]
                              : nullptr;
        // A play position is shown only when the selected row is the loaded one and is playing;
        // otherwise the strip gets no position.
        view.transport = transportStrip(
            row, row != nullptr && selected == loadedRow && playing ? std::optional<double>(position) : std::nullopt);
    }
    return view;
}

void Workspace::paintListBoxItem(int line, juce::Graphics& g, int width, int height, bool selected)
{
    // Lines outside the list's current row count paint nothing and leave the record untouched.
    if (line < 0 || line >= getNumRows())
        return;
    const auto lineRow = poolRows[static_cast<size_t>(line)];
    // The lock covers both building the face and painting, because the sample painter reads the
    // row itself.
    const std::lock_guard lock(rowsMutex);
    auto face = lineFace(lineRow, width, height, selected);
    if (face && face->header)
        paintHeaderLine(g, face->root, face->facts, face->expanded, width, height, selected);
    else if (face)
        paintSampleLine(g, rows[static_cast<size_t>(lineRow.row)], face->text, width, height, selected,
                        face->playFrame);
    // As with the panel, only a fully painted line is recorded, so a partial repaint never hides a
    // later change. A line whose face is empty is recorded as empty.
    if (g.getClipBounds().contains({0, 0, width, height}))
        shownLines[line] = std::move(face);
}

// Callers must hold rowsMutex, since rows is read here. Headers get their group facts and expanded
// state; sample lines are empty when the row index is past either rows or pool.
std::optional<LineFace> Workspace::lineFace(PoolRow lineRow, int width, int height, bool selected) const
{
    if (lineRow.isHeader())
        return headerLineFace(lineRow.root, groupFacts(pool, lineRow.root), expandedRoots.count(lineRow.root) != 0,
                              width, height, selected);
    if (static_cast<size_t>(lineRow.row) >= rows.size() || static_cast<size_t>(lineRow.row) >= pool.size())
        return std::nullopt;
    const auto& row = rows[static_cast<size_t>(lineRow.row)];
    const auto conflict = MultisamplePool::conflict(pool, lineRow.row);
    // More than one alternative means the sample has other takes to choose from.
    const auto alternatives = MultisamplePool::alternatives(pool, lineRow.row).size() > 1;
    std::optional<int64_t> playFrame;
    if (lineRow.row == loadedRow && session.playing)
        playFrame = static_cast<int64_t>(std::trunc(session.playPosition.load()));
    return sampleLineFace(row, sampleLineText(row, pool[static_cast<size_t>(lineRow.row)], conflict, alternatives),
                          width, height, selected, playFrame);
}

// Polled outside painting: it repaints the panel when its view differs from the one last painted,
// then repaints only those visible list lines whose face differs from the recorded one.
void Workspace::repaintChanged()
{
    if (! batchView)
        return;
    if (auto view = panelView(); view != shownPanel)
    {
        shownPanel = std::move(view);
        repaint();
    }

    // The lines on screen; the list repaints a line of its own when it scrolls or its selection moves.
    const auto height = list.getRowHeight();
    const auto* viewport = list.getViewport();
    if (height <= 0 || viewport == nullptr)
        return;
    const auto top = viewport->getViewPositionY();
    const auto first = top / height;
    // For example, row height 20, scroll top 45 and view height 100 give first 2 and last 144 / 20
    // = 7, capped at the last row.
    const auto last = std::min(getNumRows() - 1, (top + viewport->getViewHeight() - 1) / height);
    // Records for lines scrolled out of view are dropped, so a line coming back into view always
    // compares as changed.
    std::erase_if(shownLines, [first, last](const auto& shown) { return shown.first < first || shown.first > last; });
    const auto width = list.getVisibleRowWidth();
    std::vector<int> changed;
    {
        const std::lock_guard lock(rowsMutex);
        for (auto line = first; line <= last; ++line)
        {
            auto face = lineFace(poolRows[static_cast<size_t>(line)], width, height, list.isRowSelected(line));
            if (const auto shown = shownLines.find(line); shown == shownLines.end() || shown->second != face)
            {
                // The new face is recorded before the repaint, so the next poll does not request
                // the same line again.
                shownLines[line] = std::move(face);
                changed.push_back(line);
            }
        }
    }
    // Repaints are requested after the lock is released.
    for (const auto line : changed)
        list.repaintRow(line);
}

juce::String Workspace::getNameForRow(int line)
{
    if (line < 0 || line >= getNumRows())
        return {};
    const auto lineRow = poolRows[static_cast<size_t>(line)];
    // Header names are built without the lock, as they do not read rows.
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
    // Headers have no tooltip.
    if (lineRow.isHeader())
        return {};
    const std::lock_guard lock(rowsMutex);
    if (static_cast<size_t>(lineRow.row) >= rows.size() || static_cast<size_t>(lineRow.row) >= pool.size())
        return {};
    const auto& row = rows[static_cast<size_t>(lineRow.row)];
    const auto text =
        sampleLineText(row, pool[static_cast<size_t>(lineRow.row)], MultisamplePool::conflict(pool, lineRow.row),
                       MultisamplePool::alternatives(pool, lineRow.row).size() > 1);
    // The tooltip is built from the same text as the line and from the line's visible size.
    return lineTooltip(row, text, list.getVisibleRowWidth(), list.getRowHeight());
}

juce::String Workspace::getTooltip()
{
    // The panel tooltip exists only in batch view and depends on where the mouse is over the
    // panel.
    if (! batchView)
        return {};
    return panelTooltip(getWidth(), getHeight(), statusLine(worker.busy, worker.done, worker.total, status),
                        session.audioStatus(), getMouseXYRelative());
}
} // namespace quillmere

/*
 * Lays out one line of the batch list and builds its texts. LineGeometry::of produces the same
 * geometry for painting and for lineClick's hit tests, so a click lands on what was drawn.
 * sampleLineText builds every string of a sample line from its BatchRow and pool entry. A row with
 * no sample rate (0 or less) gets only its name, detail, status and quality texts. groupFacts
 * counts takes for group headers, and the two name functions give accessible names.
 */
#include "workspace/BatchLine.h"

#include "editor/EditorTerms.h"
#include "instrument/ExportNaming.h"
#include "ui/ValueText.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
// The left column is 28% of the width, held to 300..410. The status column gets 165 below a width
// of 990, otherwise a sixth of the width up to 230. The waveform gets what is left less 24, and
// never less than 40. For width 1200 this gives left 336, reserve 200 and waveWidth 640. For width
// 800 it gives left 300, reserve 165 and waveWidth 311.
LineGeometry LineGeometry::of(int width, int height)
{
    LineGeometry geometry;
    geometry.height = height;
    geometry.left = std::clamp(static_cast<int>(width * 0.28), 300, 410);
    geometry.reserve = width < 990 ? 165 : std::min(width / 6, 230);
    const auto rest = width - geometry.reserve - geometry.left;
    geometry.waveWidth = static_cast<float>(std::max(rest, 64) - 24);
    return geometry;
}

juce::Rectangle<float> LineGeometry::waveform() const
{
    // The box starts at y 20, leaving room above for the IN/OUT labels, and ends at height - 19,
    // leaving room below for the time labels.
    return {static_cast<float>(left), 20.0f, waveWidth, static_cast<float>(height - 39)};
}

float LineGeometry::xAt(int64_t position, int64_t frames) const
{
    if (frames <= 0)
        return static_cast<float>(left);
    // A state may name positions beyond a file that was re-read shorter since: they draw at its end.
    const auto p = std::clamp<int64_t>(position, 0, frames);
    // With left 336 and waveWidth 640, frame 500 of 1000 maps to 336 + 0.5 × 640 = 656. Frame 1500
    // of 1000 clamps to 976, the box's right edge.
    return static_cast<float>(left + static_cast<double>(p) / static_cast<double>(frames) * waveWidth);
}

int LineGeometry::statusX() const
{
    // With left 336 and waveWidth 640 this is 998; the 22-pixel gap separates the box from the
    // status texts.
    return static_cast<int>(static_cast<float>(left) + waveWidth) + 22;
}

LineClick lineClick(int x, int y, int width, int rowHeight)
{
    const auto geometry = LineGeometry::of(width, rowHeight);
    const auto box = geometry.waveform();
    // The rules are tried in order. The bottom of the status column wins first, then the checkbox
    // strip, then the waveform. The chooseTake area starts where paintStatusColumn places the take
    // button and runs to the right edge.
    if (x >= geometry.statusX() && y >= rowHeight - 32)
        return LineClick::chooseTake;
    if (x <= 34)
        return LineClick::toggleCheck;
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    // The review zone is the box grown by 12 pixels each way, from y 8 to height - 7. Width and
    // height are held at 0 or more, so a narrow or short line gets no zone instead of an inverted
    // one.
    const auto reviewHeight = static_cast<float>(std::max(rowHeight - 39 + 24, 0));
    if (fx >= box.getX() && fx < box.getX() + std::max(box.getWidth(), 0.0f) && fy >= 8.0f && fy < 8.0f + reviewHeight)
        return LineClick::review;
    return LineClick::none;
}

namespace
{
juce::String seconds3(double seconds)
{
    return juce::String(seconds, 3);
}

juce::String fileFacts(const BatchRow& row)
{
    // A row without a sample rate shows its folder instead of format facts. For 44100 Hz, 24 bit
    // and 2 channels it reads "<container> / 44.1 kHz / 24 bit / Stereo"; any channel count other
    // than 2 reads Mono.
    if (row.sampleRate <= 0.0)
        return row.source.getParentDirectory().getFullPathName();
    return row.container + " / " + juce::String(row.sampleRate / 1000.0, 1) + " kHz / " +
           juce::String(row.bitsPerSample) + " bit / " + (row.channels == 2 ? "Stereo" : "Mono");
}

juce::String detailText(const BatchRow& row, const PoolSample& sample, bool conflict)
{
    // Without a root, only the file facts can describe the sample. A conflict outranks the
    // not-used note, so a row that is both asks for a choice.
    if (! sample.root)
        return "Unassigned root / " + fileFacts(row);
    juce::String text = ExportNaming::noteName(*sample.root, AudioNameTarget::mainStage);
    if (sample.velocity)
        text << " / recorded V" << *sample.velocity;
    if (sample.velocityRange)
        text << " / plays at " << sample.velocityRange->first << "-" << sample.velocityRange->second;
    if (conflict)
        text << " / choose one recording";
    else if (! row.inInstrument)
        text << " / Not used in instrument";
    return text;
}

juce::String qualityText(const BatchRow& row)
{
    const auto& proposals = row.state.proposals;
    // Candidates are used only when the row has a proposal and at least one candidate. A manual
    // loop names itself instead of showing a score.
    if (row.proposal && proposals != nullptr && ! proposals->candidates.empty())
    {
        if (proposals->manual)
            return "Manual loop";
        // selected is held inside the candidate list, so an index outside it never reads out of
        // bounds. A score of 91.6 shows as "Quality 92 / 100".
        const auto selected = static_cast<size_t>(
            std::clamp<int64_t>(row.state.selected, 0, static_cast<int64_t>(proposals->candidates.size()) - 1));
        return "Quality " + juce::String(std::llround(proposals->candidates[selected].score)) + " / 100";
    }
    // Without candidates, an embedded loop is named; otherwise the text is empty and is not drawn.
    return row.embeddedLoop ? "Embedded loop" : "";
}
} // namespace

SampleLineText sampleLineText(const BatchRow& row, const PoolSample& sample, bool conflict, bool hasAlternatives)
{
    SampleLineText text;
    text.name = row.source.getFileName();
    text.detail = detailText(row, sample, conflict);
    text.tone = statusTone(row.status);
    // "Not used" outranks "Choice needed", which outranks the row's own status; the tone still
    // follows row.status.
    text.status = ! row.inInstrument ? juce::String("Not used") : conflict ? juce::String("Choice needed") : row.status;
    text.quality = qualityText(row);
    // Rows without a sample rate stop here, leaving the loop, length, gain, peak and take texts
    // empty so the painter skips them.
    if (row.sampleRate <= 0.0)
        return text;

    const auto& state = row.state;
    const auto loop = activeLoop(state);
    const auto rate = row.sampleRate;
    text.loopShown = state.candidateActive || state.hasLoop;
    if (text.loopShown)
    {
        text.loop = "Loop " + seconds3(static_cast<double>(loop.end - loop.start) / rate) + " s";
        if (state.trim)
            text.loop << "  /  Trim on export";
        // A negative effective fade counts as none. fade is therefore 0 or a positive frame count,
        // which the painter draws back from the loop end.
        text.fade = std::max<int64_t>(effectiveFade(state), 0);
        if (text.fade < 1)
            text.fade = 0;
        // At 48000 Hz, a loop of 12000..60000 reads "Loop 1.000 s" and "0.250 - 1.250 s", and a
        // 600-frame fade adds "X-Fade 12.5 ms".
        text.loopTimes =
            seconds3(static_cast<double>(loop.start) / rate) + " - " + seconds3(static_cast<double>(loop.end) / rate) +
            " s  /  " +
            (text.fade > 0 ? "X-Fade " + juce::String(static_cast<double>(text.fade) * 1000.0 / rate, 1) + " ms"
                           : juce::String("X-Fade off"));
    }
    else
    {
        text.loop = "Full sample / no loop";
    }
    text.length = seconds3(row.seconds) + " s";
    // With alternative takes, the take button replaces the gain and peak lines. paintStatusColumn
    // tells the two cases apart by whether takeButton is empty.
    if (hasAlternatives)
    {
        text.takeButton = row.inInstrument && ! conflict ? "In instrument" : "Use this recording";
    }
    else
    {
        text.gain = "Gain " + quillui::gainText(state.normalize.gain);
        // The peak shown is the row's raw peak times its current normalize gain.
        text.peak = "Peak " + quillui::levelText(row.peak * state.normalize.gain);
    }
    return text;
}

GroupFacts groupFacts(const std::vector<PoolSample>& pool, int root)
{
    GroupFacts facts;
    for (size_t i = 0; i < pool.size(); ++i)
    {
        if (pool[i].root != root)
            continue;
        ++facts.count;
        if (pool[i].inInstrument)
            ++facts.active;
        // ambiguous is set once any take of this root is in conflict; count and active still tally
        // every take of the root.
        if (MultisamplePool::conflict(pool, static_cast<int>(i)))
            facts.ambiguous = true;
    }
    return facts;
}

juce::String sampleLineName(const BatchRow& row)
{
    return row.source.getFileName() + " - " + (row.inInstrument ? row.status : juce::String("Not used in instrument"));
}

juce::String headerLineName(int root)
{
    return juce::String(ExportNaming::noteName(root, AudioNameTarget::mainStage)) +
           " sample group - click to expand or collapse";
}
} // namespace quillmere

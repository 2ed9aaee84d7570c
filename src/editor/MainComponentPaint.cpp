/*
 * Draws the main editor surface on the fixed design canvas scaled to the window. Static chrome
 * (cards, captions, separators, the logo) is drawn once into a backdrop image at physical pixel
 * size and reused until the size or display scale changes. Text that follows the session, such as
 * header facts, loop lengths, candidate rows, crossfade curves, analysis scores and the status
 * bar, is drawn over it on every paint. Each section reads the state snapshot that refresh copied
 * from the session.
 */
#include "editor/MainComponent.h"

#include "editor/EditorDrawing.h"
#include "editor/EditorReadouts.h"
#include "editor/EditorTerms.h"
#include "engine/analysis/LoopAnalysisEngine.h"
#include "engine/dsp/CrossfadeDSP.h"
#include "ui/BrandLogo.h"
#include "ui/Design.h"

#include <cmath>

namespace quillmere
{
namespace
{
using quillui::design::background;
using quillui::design::border;

// Fill for the candidate row that matches state.selected.
const juce::Colour selectedRow{0xff074154};
// Colour for the crossfade note when crossfadeNote flags it as emphasised.
const juce::Colour peakWarning{0xffffbd72};
// Status text colour while the state reports unsaved edits.
const juce::Colour editedStatus{0xffe5bf71};

// Returns 0 when there is no source or no decoded asset. Callers treat a rate of 0 or less as "no
// time conversion possible".
double rateOf(const EditorState& state)
{
    return state.source != nullptr && state.source->asset != nullptr ? state.source->asset->sampleRate : 0.0;
}

juce::String fixed(double value, int decimals)
{
    return juce::String(value, decimals);
}

// Draws a one-unit vertical line from top to bottom at x.
void hairline(juce::Graphics& g, float x, float top, float bottom, juce::Colour colour)
{
    g.setColour(colour);
    g.drawLine(x, top, x, bottom, 1.0f);
}
} // namespace

void MainComponent::paint(juce::Graphics& g)
{
    // The physical-to-logical pixel ratio, for example 2 on a high-density display, so the cached
    // backdrop stays sharp.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pixelWidth = juce::roundToInt(static_cast<float>(getWidth()) * scale);
    const auto pixelHeight = juce::roundToInt(static_cast<float>(getHeight()) * scale);
    // The cached backdrop is rebuilt only when the pixel size or the scale changes; otherwise it
    // is just redrawn.
    if (backdrop.getWidth() != pixelWidth || backdrop.getHeight() != pixelHeight || backdropScale != scale)
    {
        // A zero-sized component would yield a zero-sized image, so each side is kept at least 1
        // pixel.
        backdrop = juce::Image(juce::Image::RGB, std::max(pixelWidth, 1), std::max(pixelHeight, 1), false);
        backdropScale = scale;
        juce::Graphics drawing(backdrop);
        drawing.fillAll(background);
        drawing.addTransform(juce::AffineTransform::scale(static_cast<float>(pixelWidth) / editorCanvasWidth,
                                                          static_cast<float>(pixelHeight) / editorCanvasHeight));
        paintBackdrop(drawing);
    }
    // The image is drawn scaled back to logical size. A 1000-wide component at scale 2 has a
    // 2000-pixel image drawn at 0.5.
    g.drawImageTransformed(
        backdrop, juce::AffineTransform::scale(static_cast<float>(getWidth()) / static_cast<float>(pixelWidth),
                                               static_cast<float>(getHeight()) / static_cast<float>(pixelHeight)));

    g.addTransform(juce::AffineTransform::scale(static_cast<float>(getWidth()) / editorCanvasWidth,
                                                static_cast<float>(getHeight()) / editorCanvasHeight));
    paintLibraryPanel(g);
    paintHeader(g);
    // Normalization gain is shown in decibels, for example gain 0.5 gives 20·log10(0.5) ≈ −6.0 dB.
    // Nothing is shown at unity gain.
    if (state.normalize.gain != 1.0)
        text(g, "Applied / " + fixed(20.0 * std::log10(state.normalize.gain), 1) + " dB", {931, 18, 240, 24}, 11.0f,
             editorAccent);
    // The candidates heading changes to "Manual Selection" when the proposal set is marked manual.
    const bool manual = state.proposals != nullptr && state.proposals->manual;
    text(g, manual ? "Manual Selection" : "Loop Candidates", {494, 592, 266, 24}, 14.0f, editorText);
    paintLoopPoints(g);
    paintProposals(g);
    paintCrossfade(g);
    paintAnalysis(g);
    paintStatusBar(g);

    // The accent outline around the waveform area shows an active drag.
    if (dragOver)
    {
        g.setColour(editorAccent);
        g.drawRoundedRectangle({273.0f, 124.0f, 1304.0f, 337.0f}, 5.0f, 2.0f);
    }
}

// Everything drawn here is cached in the backdrop image and reappears unchanged until a resize or
// scale change. Anything that depends on session state therefore has to be drawn in paint instead.
void MainComponent::paintBackdrop(juce::Graphics& g)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff072330), 0.0f, 0.0f, background, 950.0f, 700.0f, false));
    g.fillRect(0.0f, 0.0f, editorCanvasWidth, editorCanvasHeight);
    quillui::drawBrandLogo(g, {16, 1, 260, 56});

    quillui::design::card(g, {8.0f, 60.0f, 254.0f, 855.0f});
    text(g, "LIBRARY", {18, 73, 200, 25}, 15.0f, editorText);

    quillui::design::card(g, {272.0f, 60.0f, 1306.0f, 88.0f});
    text(g, "BPM", {991, 77, 40, 22}, 12.0f, editorText);
    // Dividers between the format, rate, bit-depth, channel and duration fields in the header
    // card.
    for (const auto x : {540.0f, 626.0f, 709.0f, 781.0f, 857.0f, 975.0f})
        hairline(g, x, 74.0f, 101.0f, border);
    text(g, "Peak target", {717, 17, 78, 26}, 12.0f, editorText);
    text(g, "Zoom", {283, 471, 46, 26}, 12.0f, editorMuted);

    quillui::design::card(g, {272.0f, 578.0f, 1306.0f, 337.0f});
    // Column dividers between the loop-point, candidate, crossfade, analysis and metadata sections
    // of the lower card.
    for (const auto x : {480.0f, 770.0f, 940.0f, 1190.0f})
        hairline(g, x, 578.0f, 915.0f, border.withAlpha(0.7f));
    text(g, "Loop Points", {286, 592, 184, 24}, 14.0f, editorText);
    text(g, "Crossfade", {784, 592, 146, 24}, 14.0f, editorText);
    text(g, "Analysis", {954, 592, 226, 24}, 14.0f, editorText);
    text(g, "Metadata", {1204, 592, 364, 24}, 14.0f, editorText);

    text(g, "Start (Trim)", {286, 629, 89, 28}, 12.0f, editorMuted);
    text(g, "Loop Start", {286, 664, 89, 28}, 12.0f, editorAccent);
    text(g, "Loop End", {286, 699, 89, 28}, 12.0f, editorAccent);
    text(g, "End (Trim)", {286, 734, 89, 28}, 12.0f, editorMuted);
    text(g, "Length", {286, 773, 82, 23}, 12.0f, editorMuted);
    text(g, "Bars", {286, 800, 82, 23}, 12.0f, editorMuted);

    text(g, "Length", {784, 657, 145, 22}, 12.0f, editorMuted);
    // The frame for the crossfade curve plot. paintCrossfade draws inside it, from x 784 to 926
    // and from y 771 (gain 1) to 827 (gain 0).
    const juce::Rectangle<float> curveBox(784.0f, 771.0f, 142.0f, 56.0f);
    g.setColour(background);
    g.fillRect(curveBox);
    g.setColour(border);
    g.drawRect(curveBox, 1.0f);

    text(g, "Mode", {954, 632, 60, 23}, 12.0f, editorMuted);
    text(g, "Loop quality", {954, 743, 108, 23}, 12.0f, editorMuted);
    text(g, "Relative score / audition to verify", {954, 844, 172, 20}, 10.0f, editorMuted);

    // Seven captions at y 633 + 32·i, beside the metadata labels that resized places with the same
    // formula.
    const std::array<const char*, 7> captions{"Root Key",   "Velocity Layer", "Round Robin", "Articulation",
                                              "Instrument", "Author",         "Tags"};
    for (size_t i = 0; i < captions.size(); ++i)
        text(g, captions[i], {1204, 633 + 32 * static_cast<int>(i), 132, 26}, 11.0f, editorMuted);
    text(g, "Source metadata / read-only", {1204, 862, 260, 17}, 10.0f, editorMuted);

    g.setColour(border);
    g.drawLine(0.0f, 930.0f, editorCanvasWidth, 930.0f, 1.0f);
}

void MainComponent::paintLibraryPanel(juce::Graphics& g)
{
    text(g, folderContents.getDirectory().getFileName(), {20, 181, 225, 22}, 12.0f, editorText);
    text(g, showingFavorites ? "FAVORITES" : "RECENT FILES", {20, 386, 225, 22}, 10.0f, editorMuted);
    if (visibleFiles.isEmpty())
    {
        // The hint is chosen in priority order: an active search first, then the favorites view,
        // then the empty recent list.
        const auto* hint = searchBox.getText().isNotEmpty() ? "No matching files"
                           : showingFavorites               ? "Add favorites from the ... menu"
                                                            : "Open or drop an audio file";
        text(g, hint, {20, 423, 225, 40}, 12.0f, editorMuted);
    }
}

void MainComponent::paintHeader(juce::Graphics& g)
{
    const bool file = state.source != nullptr;
    const auto rate = rateOf(state);
    const auto none = juce::String("--");

    text(g, file ? containerText(state.source->container) : juce::String("WAV / AIFF"), {553, 77, 75, 22}, 12.0f,
         editorMuted);
    // The rate is shown in kHz with one decimal, for example 44100 gives "44.1 kHz".
    text(g, file ? fixed(rate / 1000.0, 1) + " kHz" : none, {638, 77, 70, 22}, 12.0f, editorMuted);
    text(g, file ? juce::String(static_cast<int>(state.source->bitsPerSample)) + " bit" : none, {721, 77, 59, 22},
         12.0f, editorMuted);
    text(g, file ? channelsText(state) : none, {794, 77, 61, 22}, 12.0f, editorMuted);
    juce::String duration = none;
    if (file && rate > 0.0)
    {
        // With the full-recording view on, every frame counts; otherwise the span of the display
        // bounds does. For example, 88200 frames at 44100 Hz gives "2.000 s".
        const auto [low, high] = state.displayBounds();
        const auto frames = showFullRecording ? state.frameCount() : high - low;
        duration = fixed(static_cast<double>(frames) / rate, 3) + " s";
    }
    text(g, duration, {870, 77, 100, 22}, 13.0f, editorText);

    if (file)
    {
        text(g, overviewLine(state), {290, 116, 1050, 25}, 12.0f, quillui::design::muted);
        // "PREVIEW" marks a candidate being auditioned; "APPLIED" marks the state as applied.
        if (state.candidateActive)
            text(g, "PREVIEW", {1380, 116, 165, 25}, 12.0f, quillui::design::cyan);
        else
            text(g, "APPLIED", {1380, 116, 165, 25}, 12.0f, quillui::design::text);
    }
}

void MainComponent::paintLoopPoints(juce::Graphics& g)
{
    const auto rate = rateOf(state);
    // With no usable rate the length reads "0.000 s".
    const auto loopSeconds = rate > 0.0 ? static_cast<double>(activeLoop(state).length()) / rate : 0.0;
    text(g, fixed(loopSeconds, 3) + " s", {377, 773, 93, 23}, 13.0f, editorText);
    text(g, barsText(state), {377, 800, 93, 23}, 13.0f, editorText);
}

// Without candidates or a rate, a placeholder replaces the list. Otherwise up to proposalRowsShown
// rows are drawn, starting at firstShownProposal(selected) and spaced 48 units apart from y 634.
// For example, with first = 2, candidate 3 is drawn at y 682.
void MainComponent::paintProposals(juce::Graphics& g)
{
    const auto rate = rateOf(state);
    const auto count = state.proposals != nullptr ? static_cast<int>(state.proposals->candidates.size()) : 0;
    if (count == 0 || rate <= 0.0)
    {
        text(g, state.analyzing ? "Finding loop candidates..." : "Find Loop to see candidates", {496, 663, 250, 28},
             13.0f, editorMuted);
        text(g, "Or drag a region in the waveform.", {496, 695, 250, 25}, 11.0f, editorMuted);
        return;
    }

    const auto first = firstShownProposal(state.selected);
    for (int n = first; n < first + proposalRowsShown && n < count; ++n)
    {
        const auto& candidate = state.proposals->candidates[static_cast<size_t>(n)];
        const auto selected = n == state.selected;
        const auto y = 634 + 48 * (n - first);
        const juce::Rectangle<float> row(493.0f, static_cast<float>(y), 264.0f, 42.0f);
        g.setColour(selected ? selectedRow : background);
        g.fillRoundedRectangle(row, 4.0f);
        g.setColour(selected ? editorAccent : border);
        g.drawRoundedRectangle(row, 4.0f, 1.0f);

        // Candidates are numbered from 1 on screen, while n counts from 0.
        text(g, juce::String(n + 1), {501, y + 7, 26, 28}, 14.0f, editorAccent);
        text(g,
             fixed(static_cast<double>(candidate.loopStart) / rate, 3) + " - " +
                 fixed(static_cast<double>(candidate.loopEnd) / rate, 3) + " s",
             {531, y + 2, 181, 21}, 12.0f, editorText);

        auto fade = candidate.fade;
        auto curve = candidate.curve;
        // For the selected candidate under preview, the live crossfade settings replace the ones
        // stored with the candidate.
        if (selected && state.candidateActive)
        {
            fade = state.candidateCrossfade.fade;
            curve = state.candidateCrossfade.curve;
        }
        // The fade length converts from samples to milliseconds as fade·1000 / rate, so 441
        // samples at 44100 Hz reads "Fade 10.00 ms". A fade of 0 or less reads "Crossfade off".
        const auto fadeText = fade > 0 ? "Fade " + fixed(static_cast<double>(fade) * 1000.0 / rate, 2) + " ms / " +
                                             (curve == CrossfadeCurve::equalPower ? "Eq. Power" : "Linear")
                                       : juce::String("Crossfade off");
        text(g, fadeText, {531, y + 22, 180, 17}, 10.0f, editorMuted);
        text(g, juce::String(juce::roundToInt(candidate.score)), {720, y + 7, 33, 26}, 14.0f, editorAccent);
    }

    // When present, the manual-selection note is drawn over the area of the rows.
    if (const auto note = manualSelectionNote(state))
    {
        text(g, note->headline, {496, 698, 250, 22}, 12.0f, editorAccent);
        text(g, note->detail, {496, 726, 250, 22}, 11.0f, editorMuted);
    }
}

// The share text and the peak note are drawn even when the crossfade is off. crossfadePeak is the
// value cached by updateFadeInfo, not a fresh computation.
void MainComponent::paintCrossfade(juce::Graphics& g)
{
    const auto share = crossfadeShareText(state);
    text(g, share.text, {784, 711, 142, 20}, 11.0f, share.emphasis ? editorAccent : editorMuted);
    const auto note = crossfadeNote(state, crossfadePeak);
    if (note.text.isNotEmpty())
        text(g, note.text, {784, 832, 142, 18}, 10.0f, note.emphasis ? peakWarning : editorMuted);

    const auto rate = rateOf(state);
    const auto crossfade = activeCrossfade(state);
    if (rate <= 0.0 || crossfade.fade <= 0)
    {
        text(g, "Off / no overlap", {794, 787, 124, 23}, 12.0f, editorMuted);
        return;
    }
    juce::Path fadeOut;
    juce::Path fadeIn;
    // Both gain curves are sampled at 129 points for t from 0 to 1. A gain of g maps to y = 827 −
    // 56·g, so g = 0.5 lands at y 799.
    for (int i = 0; i <= 128; ++i)
    {
        const auto t = static_cast<double>(i) / 128.0;
        const auto gains = CrossfadeDSP::gains(t, crossfade.curve);
        const auto x = 784.0f + 142.0f * static_cast<float>(t);
        const auto outY = 827.0f - 56.0f * static_cast<float>(gains.out);
        const auto inY = 827.0f - 56.0f * static_cast<float>(gains.in);
        if (i == 0)
        {
            fadeOut.startNewSubPath(x, outY);
            fadeIn.startNewSubPath(x, inY);
        }
        else
        {
            fadeOut.lineTo(x, outY);
            fadeIn.lineTo(x, inY);
        }
    }
    g.setColour(editorAccent);
    g.strokePath(fadeOut, juce::PathStrokeType(1.2f));
    g.strokePath(fadeIn, juce::PathStrokeType(1.2f));
}

void MainComponent::paintAnalysis(juce::Graphics& g)
{
    const auto rate = rateOf(state);
    // The shortest sustain proposal is shown only outside rhythm mode and is derived from the
    // trimmed span, model end minus start.
    if (state.source != nullptr && rate > 0.0 && ! state.analysis.rhythm())
    {
        const auto shortest = LoopAnalysisEngine::minimumSustainLength(rate, state.model.end - state.model.start);
        text(g, "Min proposal: " + fixed(static_cast<double>(shortest) / rate, 2) + " s", {954, 706, 174, 22}, 10.0f,
             editorMuted);
    }

    const auto* candidate = state.selectedProposal();
    text(g, candidate != nullptr ? juce::String(juce::roundToInt(candidate->score)) + " / 100" : juce::String("--"),
         {1060, 743, 69, 23}, 13.0f, editorText);

    const bool any = state.proposals != nullptr && ! state.proposals->candidates.empty();
    if (any)
    {
        const bool manual = state.proposals->manual;
        // Metrics show "--" for a manual set or when nothing is selected; otherwise they are
        // rounded percentages, for example 0.873 gives "87%".
        const auto percent = [&](double value) {
            return manual || candidate == nullptr ? juce::String("--")
                                                  : juce::String(juce::roundToInt(value * 100.0)) + "%";
        };
        const std::array<std::pair<const char*, juce::String>, 3> rows{{
            {"Wave continuity", percent(candidate != nullptr ? candidate->metrics.waveContinuity : 0.0)},
            {"Level similarity", percent(candidate != nullptr ? candidate->metrics.levelSimilarity : 0.0)},
            {"Stereo similarity", percent(candidate != nullptr ? candidate->metrics.stereoSimilarity : 0.0)},
        }};
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto y = 777 + 23 * static_cast<int>(i);
            text(g, rows[i].first, {954, y, 128, 22}, 11.0f, editorMuted);
            text(g, rows[i].second, {1083, y, 48, 22}, 11.0f, editorAccent);
        }
    }
    else
    {
        text(g, "No analysis yet", {954, 782, 173, 28}, 12.0f, editorMuted);
    }
}

void MainComponent::paintStatusBar(juce::Graphics& g)
{
    // The status text turns to the edited colour while unsaved edits exist.
    text(g, juce::String(state.status), {20, 936, 1040, 19}, 11.0f, state.edited ? editedStatus : editorMuted);

    juce::String facts = "Ready";
    if (state.source != nullptr)
        facts = containerText(state.source->container) + "  |  " + fixed(rateOf(state) / 1000.0, 1) + " kHz  |  " +
                juce::String(static_cast<int>(state.source->bitsPerSample)) + " bit  |  " + channelsText(state);
    text(g, facts, {1220, 936, 350, 19}, 11.0f, editorMuted);
}
} // namespace quillmere

/*
 * Paints the waveform editor and turns mouse gestures into Session edits. Each paint builds a
 * Scene from one Session::view() snapshot and stores the view plus the fade box, fade handle and
 * marker label boxes it drew. mouseDown hit-tests against exactly those, and sampleAt and xAt read
 * the stored view, so presses match the last paint rather than the current state. The loop region,
 * ruler and lanes go into a cached backdrop layer; everything else is drawn fresh on top. Edits
 * run between beginEditGesture in mouseDown and endEditGesture in mouseUp.
 */
#include "editor/Waveform.h"

#include "editor/CrossfadeOverlay.h"
#include "editor/EditorDrawing.h"
#include "editor/EditorTerms.h"
#include "editor/WaveGeometry.h"
#include "ui/Design.h"
#include "ui/Fonts.h"

#include <cmath>
#include <numbers>
#include <tuple>

namespace quillmere
{
namespace
{
const juce::Colour waveColour{0xff42bfe7};
const juce::Colour crossfadeGold{0xffedbc73};
const juce::Colour resultMint{0xff64ddbb};
const juce::Colour proposalLine{0xffe7c77f};

const char* const markerNames[] = {"Start (Trim)", "Loop Start", "Loop End", "End (Trim)"};

/** A vertical line of the given thickness as a filled rectangle (much cheaper than a stroked path). */
void verticalLine(juce::Graphics& g, float x, float top, float bottom, float thickness)
{
    // Accepts the ends in either order, so callers can pass the y of a maximum and a minimum
    // without sorting them.
    if (bottom < top)
        std::swap(top, bottom);
    g.fillRect(juce::Rectangle<float>(x - 0.5f * thickness, top, thickness, bottom - top));
}

/** Adds the part of the segment a..b that lies between the x bounds, so paths stay small and in range
    however far the view is zoomed. */
void addClippedSegment(juce::Path& path, juce::Point<float> a, juce::Point<float> b, float left, float right)
{
    // Ordering by x lets the visibility test and the interpolation treat a as the left end.
    if (a.x > b.x)
        std::swap(a, b);
    if (b.x < left || a.x > right)
        return;
    const auto at = [&](float x)
    {
        // A vertical segment cannot be interpolated, so it keeps a's y and avoids dividing by
        // zero.
        if (b.x == a.x)
            return juce::Point<float>(x, a.y);
        return juce::Point<float>(x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x));
    };
    // Only ends outside the bounds are moved onto them, by linear interpolation: a segment from x
    // -100 to 100 with left 0 starts at x 0, halfway between its two y values.
    path.startNewSubPath(a.x < left ? at(left) : a);
    path.lineTo(b.x > right ? at(right) : b);
}
} // namespace

/** One paint's snapshot of the state and what follows from it. */
struct Waveform::Scene
{
    EditorState state;
    std::shared_ptr<const harrowgleam::AudioAsset> asset;
    std::shared_ptr<const ChannelLevels> levels; // null while the exact levels are being built
    float width = 0.0f;
    float height = 0.0f;
    int64_t lo = 0;
    int64_t hi = 0;
    wave::ViewRange view;
    LoopSpan loop;
    CrossfadeSettings crossfade;
    int64_t fade = 0; // effective
    bool bypass = false;
    float gain = 1.0f;
    int lanes = 1;
    float laneHeight = 0.0f;

    float x(double sample) const { return wave::Plot{view, width}.xAt(sample); }
    // Filled spans use clamped x, so a region reaching past the view is drawn up to the plot edge
    // rather than far off-screen.
    float clampedX(double sample) const { return std::clamp(x(sample), wave::plotLeft, plotRight()); }
    float plotRight() const { return width - wave::plotRight; }
    float plotBottom() const { return height - wave::plotBottom; }
    bool onPlot(float px) const { return px >= wave::plotLeft && px <= plotRight(); }
    juce::Rectangle<int> plotArea() const
    {
        return juce::Rectangle<float>(wave::plotLeft, wave::plotTop, wave::plotWidth(width),
                                      height - wave::plotTop - wave::plotBottom)
            .getSmallestIntegerContainer();
    }
    float laneCentre(int lane) const { return wave::plotTop + laneHeight * (static_cast<float>(lane) + 0.5f); }
    // A value of ±1 at gain 1 reaches 46% of the lane height from the centre, which leaves a
    // margin between lanes. Positive values go up.
    float y(int lane, float value) const { return laneCentre(lane) - 0.46f * laneHeight * value * gain; }
    const std::vector<float>& channel(int lane) const
    {
        // The lane index is held to the last channel, so a mono file serves any lane from channel
        // 0.
        return asset->channels[static_cast<size_t>(std::min(lane, static_cast<int>(asset->channels.size()) - 1))];
    }
    double rate() const { return asset->sampleRate; }
};

Waveform::Waveform(Session& s)
    : session(s), levelCache(
                      [safe = juce::Component::SafePointer<Waveform>(this)]
                      {
                          // The SafePointer makes the level cache's callback do nothing once this
                          // component has been deleted.
                          if (safe != nullptr)
                              safe->repaint();
                      })
{
}

Waveform::~Waveform() = default;

float Waveform::xAt(double sample) const
{
    // Uses the view stored by the last paint, so positions match what is on screen.
    return wave::Plot{{viewStart, viewSpan}, static_cast<float>(getWidth())}.xAt(sample);
}

int64_t Waveform::sampleAt(float x) const
{
    return wave::Plot{{viewStart, viewSpan}, static_cast<float>(getWidth())}.sampleAt(x);
}

std::pair<int64_t, int64_t> Waveform::shownRange(const EditorState& state) const
{
    // The full-recording switch shows every frame from 0; otherwise the state's display bounds
    // decide.
    if (showFullRecording)
        return {0, state.frameCount()};
    return state.displayBounds();
}

//==============================================================================
void Waveform::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    Scene scene;
    scene.state = session.view();
    scene.width = width;
    scene.height = height;
    // Hit targets are cleared before painting and refilled only when drawn, so targets from an
    // earlier paint cannot catch presses.
    fadeBox = {};
    fadeHandle = {};
    markerLabels = {};

    const auto plotWidth = wave::plotWidth(width);
    // Divides the plot into 64 grid lines, every eighth one stronger, running from y 30 to the
    // plot bottom. The lambda is handed to the backdrop, which draws it.
    const auto grid = [plotWidth, bottom = scene.plotBottom()](juce::Graphics& on)
    {
        for (int i = 0; i <= 64; ++i)
        {
            on.setColour(quillui::design::border.withAlpha(i % 8 == 0 ? 0.32f : 0.1f));
            verticalLine(on, wave::plotLeft + static_cast<float>(i) * plotWidth / 64.0f, 30.0f, bottom, 0.7f);
        }
    };

    const auto& state = scene.state;
    if (state.source == nullptr)
    {
        backdrop.draw(g, getLocalBounds(), grid);
        g.setColour(quillui::design::muted);
        g.setFont(quillui::font(14.0f));
        g.drawText("Drop an audio file here or click Add Audio",
                   juce::Rectangle<int>(0, getHeight() / 2 + 38, getWidth(), 24), juce::Justification::centred, true);
        // Without a file, all peak state is dropped so nothing from the previous file is kept.
        releasePeaks();
        return;
    }
    scene.asset = state.source->asset;
    // An asset without samples in its first channel gets only the backdrop; the drawing below
    // indexes that channel.
    if (scene.asset == nullptr || scene.asset->channels.empty() || scene.asset->channels.front().empty())
    {
        backdrop.draw(g, getLocalBounds(), grid);
        releasePeaks();
        return;
    }

    std::tie(scene.lo, scene.hi) = shownRange(state);
    scene.view = wave::viewRange({scene.lo, scene.hi}, {state.zoom, state.position});
    // Stored for mouse handling: sampleAt and xAt use this view between paints.
    viewStart = scene.view.start;
    viewSpan = scene.view.span;
    scene.levels = levelCache.levelsFor(scene.asset);
    scene.loop = activeLoop(state);
    scene.crossfade = activeCrossfade(state);
    scene.fade = effectiveFade(state);
    scene.bypass = session.bypass.load(std::memory_order_acquire);
    scene.gain = static_cast<float>(shownGain(state));
    // At most two lanes are drawn, so a file with more channels shows only its first two.
    scene.lanes = std::min(static_cast<int>(scene.asset->channels.size()), 2);
    scene.laneHeight = (height - wave::plotTop - wave::plotBottom) / static_cast<float>(scene.lanes);

    // The loop region, the ruler and the audio change only with the state, the size, the range switch
    // or the levels in use: between those they are copied from the backdrop.
    const LayerKey key{state.revision, getWidth(), getHeight(), showFullRecording, scene.levels.get()};
    // The layer is redrawn on the first paint or when any part of the key differs from the last
    // one; otherwise the backdrop reuses its copy. Anything drawn after this call is outside the
    // key and may change on every paint.
    const auto layerChanged = ! shownLayer || *shownLayer != key;
    shownLayer = key;
    backdrop.draw(g, getLocalBounds(), grid,
                  {[this, &scene](juce::Graphics& layer) { paintLayer(layer, scene); }, layerChanged});

    g.saveState();
    // The crossfade tint and the trim shading are clipped to the plot, so spans past the view do
    // not spill onto the ruler or the footer.
    g.reduceClipRegion(scene.plotArea());
    if (scene.fade >= 1)
        paintCrossfade(g, scene);
    // With the whole recording shown, frames before Start and after End are dimmed.
    if (showFullRecording && state.trim)
    {
        g.setColour(quillui::design::background.withAlpha(0.62f));
        const auto startX = scene.clampedX(static_cast<double>(state.model.start));
        const auto endX = scene.clampedX(static_cast<double>(state.model.end));
        const auto plotHeight = scene.plotBottom() - wave::plotTop;
        g.fillRect(
            juce::Rectangle<float>(wave::plotLeft, wave::plotTop, std::max(startX - wave::plotLeft, 0.0f), plotHeight));
        g.fillRect(juce::Rectangle<float>(endX, wave::plotTop, std::max(scene.plotRight() - endX, 0.0f), plotHeight));
    }
    g.restoreState();

    paintProposal(g, scene);
    for (int lane = 0; lane < scene.lanes; ++lane)
    {
        // A single lane is labelled M; two lanes are labelled L and R.
        const auto label = scene.lanes == 1 ? "M" : (lane == 0 ? "L" : "R");
        text(g, label, {14, static_cast<int>(scene.laneCentre(lane)) - 8, 14, 16}, 11.0f, editorMuted);
    }
    paintMarkers(g, scene);
    paintFadeHandle(g, scene);
    paintFooter(g, scene);

    // The playhead reads the Session's atomics with acquire ordering, apart from the view snapshot
    // taken for this paint.
    if (session.playing.load(std::memory_order_acquire))
    {
        const auto xp = scene.x(session.playPosition.load(std::memory_order_acquire));
        if (scene.onPlot(xp))
        {
            g.setColour(quillui::design::text);
            verticalLine(g, xp, wave::plotTop, scene.plotBottom(), 1.2f);
            juce::Path head;
            head.addTriangle(xp - 4.0f, 50.0f, xp + 4.0f, 50.0f, xp, 56.0f);
            g.fillPath(head);
        }
    }
}

void Waveform::paintLayer(juce::Graphics& g, const Scene& scene)
{
    // Clamped ends keep the loop fill inside the plot. A loop wholly off-screen collapses to zero
    // width and is skipped.
    const auto loopLeft = scene.clampedX(static_cast<double>(scene.loop.start));
    const auto loopRight = scene.clampedX(static_cast<double>(scene.loop.end));
    if (loopRight > loopLeft)
    {
        g.setColour(quillui::design::loop.withAlpha(0.27f));
        g.fillRect(
            juce::Rectangle<float>(loopLeft, wave::plotTop, loopRight - loopLeft, scene.plotBottom() - wave::plotTop));
    }

    for (const auto& tick : wave::rulerTicks(scene.view, scene.rate()))
    {
        const auto x = static_cast<int>(scene.x(tick.seconds * scene.rate()));
        // Each label is 55 wide and starts 4 pixels left of its tick, held inside the component. A
        // tick at x under 8 puts its label at x 4.
        text(g, tick.label, {x < 8 ? 4 : std::min(getWidth() - 58, x - 4), 35, 55, 18}, 10.0f, editorMuted);
        g.setColour(quillui::design::border);
        verticalLine(g, static_cast<float>(x), 53.0f, 61.0f, 0.8f);
    }

    g.saveState();
    g.reduceClipRegion(scene.plotArea());
    paintLanes(g, scene);
    g.restoreState();
}

void Waveform::releasePeaks()
{
    // Resets every piece of peak state so the next file starts empty: the cache's asset, the
    // levels in use and both lanes' columns.
    levelCache.levelsFor(nullptr);
    peakAsset.reset();
    peakLevels.reset();
    peakColumns = 0;
    for (auto& lane : peaks)
        lane = {};
}

const std::vector<LevelRange>& Waveform::lanePeaks(const Scene& scene, int lane)
{
    // Two columns per pixel across the plot, which is the view width minus the 52 pixels of
    // plotLeft and plotRight. paintLanes draws column j at plotLeft + j / 2.
    const auto columns = 2 * std::max(getWidth() - 52, 0);
    const auto& levels = scene.levels;
    // Both lanes are rebuilt together whenever the asset, levels, view or column count differ from
    // the last build. The asset is held weakly, so a closed file's audio is not kept alive.
    const auto sameAsset = ! peakAsset.expired() && peakAsset.lock() == scene.asset;
    if (! sameAsset || levels != peakLevels || peakStart != scene.view.start || peakSpan != scene.view.span ||
        peakColumns != columns)
    {
        peakAsset = scene.asset;
        peakLevels = levels;
        peakStart = scene.view.start;
        peakSpan = scene.view.span;
        peakColumns = columns;
        // A k beyond the channel count leaves that lane empty; only the first two channels are
        // ever built.
        for (int k = 0; k < 2; ++k)
        {
            peaks[static_cast<size_t>(k)].clear();
            if (k >= static_cast<int>(scene.asset->channels.size()))
                continue;
            // Until the exact levels are built the engine's overview stands in: it spans all channels
            // and includes 0, which only shows while a long file has just arrived.
            const auto& pyramid = levels != nullptr ? levels->channels[static_cast<size_t>(k)] : scene.asset->overview;
            quillmere::peakColumns(scene.asset->channels[static_cast<size_t>(k)], pyramid,
                                   levels != nullptr ? channelBlockFrames : overviewBlockFrames,
                                   {scene.view, {scene.lo, scene.hi}, columns}, peaks[static_cast<size_t>(k)]);
        }
    }
    // Any lane past 1 reads the second lane's columns.
    return peaks[static_cast<size_t>(std::min(lane, 1))];
}

void Waveform::paintLanes(juce::Graphics& g, const Scene& scene)
{
    const auto plotWidth = static_cast<double>(wave::plotWidth(scene.width));
    // Below two samples per pixel the samples themselves are joined by a line, and below 0.15
    // (over about 6.7 pixels per sample) each sample also gets a dot. Example: 1,000 visible
    // samples across 700 pixels is about 1.4 per pixel, so a line is drawn.
    const auto samplesPerPixel = scene.view.span / plotWidth;
    for (int lane = 0; lane < scene.lanes; ++lane)
    {
        const auto centre = scene.laneCentre(lane);
        g.setColour(quillui::design::border.withAlpha(0.65f));
        g.drawLine(wave::plotLeft, centre, scene.plotRight(), centre, 0.65f);

        const auto& columns = lanePeaks(scene, lane);
        g.setColour(waveColour.withAlpha(0.86f));
        if (samplesPerPixel < 2.0)
        {
            const auto& samples = scene.channel(lane);
            // The samples run from the truncated view start to two past the view's end, so the
            // line reaches beyond the right edge. The end is also held to the shown range and the
            // channel's length.
            const auto first = std::max<int64_t>(static_cast<int64_t>(scene.view.start), 0);
            const auto end = std::min({static_cast<int64_t>(scene.view.start + scene.view.span) + 2, scene.hi,
                                       static_cast<int64_t>(samples.size())});
            juce::Path path;
            for (auto i = first; i < end; ++i)
            {
                const juce::Point<float> p(scene.x(static_cast<double>(i)),
                                           scene.y(lane, samples[static_cast<size_t>(i)]));
                if (i == first)
                    path.startNewSubPath(p);
                else
                    path.lineTo(p);
            }
            g.strokePath(path, juce::PathStrokeType(1.1f));
            if (samplesPerPixel < 0.15)
            {
                for (auto i = first; i < end; ++i)
                    g.fillEllipse(juce::Rectangle<float>(3.4f, 3.4f)
                                      .withCentre({scene.x(static_cast<double>(i)),
                                                   scene.y(lane, samples[static_cast<size_t>(i)])}));
            }
            continue;
        }

        for (size_t j = 0; j < columns.size(); ++j)
        {
            const auto& column = columns[j];
            // Columns sit at half-pixel steps, matching the two columns per pixel built by
            // lanePeaks.
            const auto x = wave::plotLeft + 0.5f * static_cast<float>(j);
            // 0.35 is added at the bottom so a flat column still draws a visible sliver.
            verticalLine(g, x, scene.y(lane, column.max), scene.y(lane, column.min) + 0.35f, 0.55f);
        }
    }
}

void Waveform::paintCrossfade(juce::Graphics& g, const Scene& scene)
{
    const auto f = scene.fade;
    const auto ls = scene.loop.start;
    const auto le = scene.loop.end;
    const auto method = scene.crossfade.method;
    const auto plotHeight = scene.plotBottom() - wave::plotTop;
    const auto span = [&](int64_t from, int64_t to, juce::Colour colour)
    {
        const auto left = scene.clampedX(static_cast<double>(from));
        const auto right = scene.clampedX(static_cast<double>(to));
        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>(left, wave::plotTop, std::max(right - left, 0.0f), plotHeight));
    };
    // With method 1 the source audio lies f frames before Loop Start; otherwise it starts at Loop
    // Start. Either way it is f frames long and lightly tinted.
    const auto sourceStart = ls - (method == 1 ? f : 0);
    span(sourceStart, sourceStart + f, editorText.withAlpha(0.06f));
    // The fade region before Loop End is tinted gold, more faintly while bypass is on.
    span(le - f, le, crossfadeGold.withAlpha(scene.bypass ? 0.05f : 0.12f));

    const FadeSpan fadeSpan{ls, le, f, method, scene.crossfade.curve};
    // Overlays are drawn only while showOverlay is set, one per lane.
    for (int lane = 0; lane < scene.lanes && showOverlay; ++lane)
    {
        const auto& samples = scene.channel(lane);
        const auto drawOverlay = [&](OverlayKind kind, juce::Colour colour)
        {
            // Each overlay column becomes a faint vertical bar, and its max and min points are
            // joined into two outline paths.
            const auto columns = overlayColumns(samples, {scene.view, scene.width}, fadeSpan, kind);
            juce::Path maxima;
            juce::Path minima;
            g.setColour(colour.withAlpha(0.1f));
            for (size_t c = 0; c < columns.size(); ++c)
            {
                const auto x = static_cast<float>(columns[c].x);
                const juce::Point<float> top(x, scene.y(lane, columns[c].max));
                const juce::Point<float> bottom(x, scene.y(lane, columns[c].min));
                if (c == 0)
                {
                    maxima.startNewSubPath(top);
                    minima.startNewSubPath(bottom);
                }
                else
                {
                    maxima.lineTo(top);
                    minima.lineTo(bottom);
                }
                verticalLine(g, x, top.y, bottom.y, 1.0f);
            }
            g.setColour(colour);
            g.strokePath(maxima, juce::PathStrokeType(1.0f));
            g.strokePath(minima, juce::PathStrokeType(1.0f));
        };
        drawOverlay(OverlayKind::incoming, editorText.withAlpha(0.75f));
        // The result overlay is left out while bypassed, matching the footer legend.
        if (! scene.bypass)
            drawOverlay(OverlayKind::result, resultMint);
    }

    // The fade curves run from the fade start to Loop End in each lane, inset 4 pixels at top and
    // bottom.
    const auto x0 = scene.x(static_cast<double>(le - f));
    const auto x1 = scene.x(static_cast<double>(le));
    const auto equalPower = scene.crossfade.curve == CrossfadeCurve::equalPower;
    for (int lane = 0; lane < scene.lanes; ++lane)
    {
        const auto top = wave::plotTop + static_cast<float>(lane) * scene.laneHeight + 4.0f;
        const auto h = scene.laneHeight - 8.0f;
        const auto point = [&](int n, bool fadeIn)
        {
            // Each curve has 64 segments. Equal power uses the sine and cosine of a quarter turn,
            // linear uses t and 1 - t. At t 0.5 equal power gives about 0.707 for both curves,
            // linear gives 0.5.
            const auto t = static_cast<float>(n) / 64.0f;
            const auto quarter = t * std::numbers::pi_v<float> / 2.0f;
            const auto level =
                fadeIn ? (equalPower ? std::sin(quarter) : t) : (equalPower ? std::cos(quarter) : 1.0f - t);
            return juce::Point<float>(x0 + (x1 - x0) * t, top + h * (1.0f - level));
        };
        juce::Path curves;
        for (const auto fadeIn : {false, true})
            for (int n = 0; n < 64; ++n)
                addClippedSegment(curves, point(n, fadeIn), point(n + 1, fadeIn), wave::plotLeft - 1.0f,
                                  scene.plotRight() + 1.0f);
        g.setColour((scene.bypass ? editorMuted : crossfadeGold).withAlpha(0.8f));
        g.strokePath(curves, juce::PathStrokeType(1.1f));
    }
}

void Waveform::paintProposal(juce::Graphics& g, const Scene& scene)
{
    const auto& state = scene.state;
    if (! state.candidateActive || state.proposals == nullptr || state.proposals->candidates.empty())
        return;
    const auto& candidates = state.proposals->candidates;
    // selected is held to the candidate list, so a selection of -1 shows the first candidate.
    const auto index = static_cast<size_t>(std::clamp<int>(state.selected, 0, static_cast<int>(candidates.size()) - 1));
    const auto& proposal = candidates[index];

    // Manual proposals also get a filled region between their ends.
    if (state.proposals->manual)
    {
        const auto left = scene.clampedX(static_cast<double>(proposal.loopStart));
        const auto right = scene.clampedX(static_cast<double>(proposal.loopEnd));
        g.setColour(quillui::design::cyan.withAlpha(0.15f));
        g.fillRect(juce::Rectangle<float>(left, wave::plotTop, std::max(right - left, 0.0f),
                                          scene.plotBottom() - wave::plotTop));
    }
    g.setColour(proposalLine.withAlpha(0.85f));
    const float dashes[] = {3.0f, 4.0f};
    for (const auto position : {proposal.loopStart, proposal.loopEnd})
    {
        const auto x = scene.x(static_cast<double>(position));
        // Dashed lines are drawn only for ends that fall inside the plot.
        if (scene.onPlot(x))
            g.drawDashedLine({x, wave::plotTop, x, scene.plotBottom()}, dashes, 2, 1.0f);
    }
}

void Waveform::paintMarkers(juce::Graphics& g, const Scene& scene)
{
    const auto& model = scene.state.model;
    const std::array<int64_t, 4> positions{model.start, scene.loop.start, scene.loop.end, model.end};
    const auto xs = wave::markerXs({scene.view, scene.width}, positions);
    // The label boxes are stored for mouseDown, which hit-tests them before the handles.
    markerLabels = wave::markerLabelBoxes(xs, scene.width);

    for (size_t m = 0; m < xs.size(); ++m)
    {
        if (! xs[m])
            continue;
        const auto x = *xs[m];
        // Loop markers take the accent colour; Start and End take the text colour.
        const auto loopMarker = m == 1 || m == 2;
        g.setColour(loopMarker ? editorAccent : editorText);
        g.setFont(quillui::boldFont(12.0f));
        g.drawText(markerNames[m], markerLabels[m], juce::Justification::centred, true);
        verticalLine(g, x, 52.0f, scene.plotBottom(), 1.8f);

        // The top handle spans y 37..55 and the foot triangle runs from height - 39 to height -
        // 28, close to the bands that grabAt tests.
        juce::Path handle;
        handle.startNewSubPath(x - 7.0f, 37.0f);
        handle.lineTo(x + 7.0f, 37.0f);
        handle.lineTo(x + 7.0f, 49.0f);
        handle.lineTo(x, 55.0f);
        handle.lineTo(x - 7.0f, 49.0f);
        handle.closeSubPath();
        handle.addTriangle(x, scene.height - 39.0f, x - 7.0f, scene.height - 28.0f, x + 7.0f, scene.height - 28.0f);
        g.fillPath(handle);
    }
}

void Waveform::paintFadeHandle(juce::Graphics& g, const Scene& scene)
{
    const auto f = scene.fade;
    const auto xh = scene.x(static_cast<double>(scene.loop.end - f));
    // Skipped when the fade start is off the plot, which leaves fadeBox and fadeHandle empty so no
    // press can hit them.
    if (! scene.onPlot(xh))
        return;

    const auto colour = scene.bypass ? editorMuted : crossfadeGold;
    g.setColour(colour);
    const float dashes[] = {4.0f, 3.0f};
    g.drawDashedLine({xh, wave::plotTop, xh, scene.plotBottom()}, dashes, 2, 1.2f);
    fadeHandle = {xh - 7.0f, scene.height - 46.0f, 14.0f, 14.0f};
    g.fillEllipse(fadeHandle);

    // The callout sits left of the handle and ends 9 pixels before it. Its left edge is held
    // between 34 and width - 155, which keeps its right edge at least 25 pixels from the view's
    // edge.
    fadeBox = {std::max(34.0f, std::min(xh - 139.0f, scene.width - 155.0f)), scene.height - 83.0f, 130.0f, 35.0f};
    g.setColour(quillui::design::background.withAlpha(0.93f));
    g.fillRoundedRectangle(fadeBox, 3.0f);
    g.setColour(colour);
    g.drawRoundedRectangle(fadeBox, 3.0f, 1.0f);

    const auto box = fadeBox.toNearestInt();
    // The fade length in ms is frames × 1000 / rate: 4,800 frames at 48 kHz show 100.00 ms. With
    // no fade, the text invites dragging left to create one.
    const auto first = f >= 1 ? "X-Fade  " + juce::String(static_cast<double>(f) * 1000.0 / scene.rate(), 2) + " ms"
                              : juce::String("X-Fade off / drag left");
    text(g, first, {box.getX() + 7, box.getY(), std::max(box.getWidth() - 7, 0), 18}, 11.0f, colour);
    text(g, "@" + juce::String(scene.loop.end - f) + "  /  " + juce::String(f) + " samples",
         {box.getX() + 7, box.getY() + 17, box.getWidth(), 15}, 9.0f, editorMuted);
    g.setColour(editorMuted);
    g.drawLine(fadeBox.getRight(), fadeBox.getCentreY(), xh, scene.height - 39.0f, 0.8f);
}

void Waveform::paintFooter(juce::Graphics& g, const Scene& scene)
{
    struct Legend
    {
        int swatch; // x of its 12 x 2 swatch
        int label;  // x of its label
        int width;
        const char* name;
        juce::Colour colour;
    };
    // The Original legend is always shown; the overlay legends follow the same conditions as
    // paintCrossfade's overlays.
    std::vector<Legend> legends{{36, 54, 58, "Original", editorAccent}};
    if (scene.fade >= 1 && showOverlay)
    {
        legends.push_back({129, 147, 137, "Incoming X-Fade audio", editorText});
        if (! scene.bypass)
            legends.push_back({301, 319, 45, "Result", resultMint});
    }
    const auto h = getHeight();
    for (const auto& legend : legends)
    {
        g.setColour(legend.colour);
        g.fillRect(legend.swatch, h - 18, 12, 2);
        text(g, legend.name, {legend.label, h - 26, legend.width, 18}, 10.0f, legend.colour);
    }

    // The note follows the fade: off, method 1, or any other method.
    const auto note = scene.fade == 0               ? "Crossfade off / exact loop length / no audio added"
                      : scene.crossfade.method == 1 ? "X-Fade uses audio before Loop Start / loop duration preserved"
                                                    : "Existing overlap / repeat shortened by fade";
    // Laid out as if the view were at least 925 wide, so the note never starts left of x 395.
    text(g, note, {std::max(getWidth(), 925) - 530, h - 26, 500, 18}, 10.0f, editorMuted);
}

//==============================================================================
void Waveform::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Uses the same test as grabAt's first check, so the resize cursor shows exactly where a press
    // would take the crossfade.
    if (fadeBox.contains(p) || (! fadeHandle.isEmpty() && fadeHandle.expanded(3.0f).contains(p)))
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else if (selectionMode)
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void Waveform::mouseDown(const juce::MouseEvent& e)
{
    const auto state = session.view();
    if (state.source == nullptr)
    {
        // Without a file a click asks to open one, unless the session is busy.
        if (! state.busy && onOpenRequest)
            onOpenRequest();
        return;
    }
    // Presses are ignored while busy, so no edit gesture begins.
    if (state.busy)
        return;

    grabKeyboardFocus();
    dragTarget = -1;
    selecting = false;
    // The edit gesture opens before any hit-test, so even a press that grabs nothing is closed by
    // mouseUp.
    session.beginEditGesture();

    const auto loop = activeLoop(state);
    const wave::ViewRange view{viewStart, viewSpan};
    const auto width = static_cast<float>(getWidth());
    wave::GrabTargets targets;
    targets.width = width;
    targets.height = static_cast<float>(getHeight());
    // Marker xs come from the current state, but they are mapped through the view stored by the
    // last paint; labels and fade targets are the last paint's own.
    targets.markers = wave::markerXs({view, width}, {state.model.start, loop.start, loop.end, state.model.end});
    targets.labels = markerLabels;
    targets.fadeBox = fadeBox;
    targets.fadeHandle = fadeHandle;
    targets.selectionMode = selectionMode;

    const auto px = e.position.x;
    const auto grab = wave::grabAt(targets, e.position);
    if (grab == wave::Grab::region)
    {
        selecting = true;
        // The sample under the press anchors the selection, and mouseDrag spans from it to the
        // pointer.
        selectionAnchor = sampleAt(px);
    }
    else if (grab == wave::Grab::fadeHandle)
    {
        dragTarget = 4;
        // Keeps the offset between the press and the handle, so the handle does not jump under the
        // pointer when the drag starts.
        grabOffset = px - xAt(static_cast<double>(loop.end - effectiveFade(state)));
    }
    else if (grab != wave::Grab::none)
    {
        // Marker grabs keep their Grab value (0..3) as dragTarget, and moveMarker receives it as
        // the marker index.
        dragTarget = static_cast<int>(grab);
    }
}

void Waveform::mouseDrag(const juce::MouseEvent& e)
{
    const auto px = e.position.x;
    if (selecting)
    {
        // A selection previews only after 4 pixels of movement, so a plain click does not create a
        // loop.
        if (e.getDistanceFromDragStart() >= 4)
            session.previewManualLoop(selectionAnchor, sampleAt(px));
        repaint();
        return;
    }
    if (dragTarget < 0)
        return;

    // The grab offset applies only to the fade handle.
    const auto s = sampleAt(px - (dragTarget == 4 ? grabOffset : 0.0f));
    const auto state = session.view();
    if (state.source == nullptr)
        return;
    if (dragTarget == 4)
    {
        // Dragging the handle always makes the crossfade a sustain X-Fade.
        const auto crossfade = activeCrossfade(state);
        // The fade length is Loop End minus the dragged sample, so dragging left lengthens it:
        // Loop End 10,000 with the handle at 9,000 gives 1,000 frames.
        session.crossfade({activeLoop(state).end - s, crossfade.curve, 1});
    }
    else
    {
        session.moveMarker(dragTarget, s);
    }
    repaint();
}

void Waveform::mouseUp(const juce::MouseEvent&)
{
    selecting = false;
    dragTarget = -1;
    session.endEditGesture();
}

void Waveform::zoomAbout(const EditorState& state, double wantedZoom, float px)
{
    const auto [lo, hi] = shownRange(state);
    const wave::Plot plot{{viewStart, viewSpan}, static_cast<float>(getWidth())};
    // The anchor is where px falls across the plot, held to 0..1 by Plot::fraction.
    const auto viewport = wave::zoomAbout({lo, hi}, {state.zoom, state.position}, {wantedZoom, plot.fraction(px)});
    session.viewport(viewport.zoom, viewport.position);
    repaint();
}

void Waveform::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto state = session.view();
    if (state.source == nullptr)
        return;
    if (! e.mods.isCommandDown())
    {
        // Without the command key the wheel scrolls, subtracting 0.15 from the position for each
        // unit of combined horizontal and vertical delta.
        session.viewport(state.zoom, state.position - 0.15 * static_cast<double>(wheel.deltaX + wheel.deltaY));
        repaint();
        return;
    }
    // With the command key, the vertical delta zooms exponentially: a delta of 0.25 multiplies the
    // zoom by 2^(4 × 0.25) = 2, and a negative delta zooms out.
    zoomAbout(state, state.zoom * std::pow(2.0, 4.0 * static_cast<double>(wheel.deltaY)), e.position.x);
}

void Waveform::mouseMagnify(const juce::MouseEvent& e, float scaleFactor)
{
    const auto state = session.view();
    // A zero, negative or NaN scale factor is ignored. Any other factor multiplies the current
    // zoom, which wave::zoomAbout then limits.
    if (state.source == nullptr || ! (scaleFactor > 0.0f))
        return;
    zoomAbout(state, state.zoom * static_cast<double>(scaleFactor), e.position.x);
}
} // namespace quillmere

#pragma once

#include "editor/PeakLevelCache.h"
#include "editor/PeakLevels.h"
#include "engine/session/Session.h"
#include "ui/CardBackdrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere
{
/** The editing view of the open sample: the audio of the visible range (one lane per channel, two at
    most) with a time ruler, the loop region, the markers Start, Loop Start, Loop End and End, the
    crossfade span with its handle and callout, the active proposal and the play position. Mouse
    gestures become Session operations: dragging a marker moves it, dragging the crossfade handle sets
    the fade length, a drag on the plot proposes a loop region, the wheel scrolls and zooms.

    It keeps no document state: every paint, press, drag and wheel step starts from a fresh
    Session::view(), and the view follows the Session's revisions through the owner's repaints. Peak
    columns come from level pyramids (the engine's overview until the exact per-channel levels have
    been built in the background), so no paint scans a long file. Message thread only; it reads the
    Session's play atomics with acquire loads. */
class Waveform final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Waveform(Session& session);
    ~Waveform() override;

    /** Called on a press into an empty view (no file, not busy). */
    std::function<void()> onOpenRequest;

    // Display switches; whoever writes one repaints the view.
    bool selectionMode = false;     // a press on the plot proposes a loop region instead of grabbing markers
    bool showOverlay = true;        // draw the incoming and the result audio over the crossfade span
    bool showFullRecording = false; // show the whole recording instead of the trimmed range

    /** x of a sample position in the range of the last paint. */
    float xAt(double sample) const;
    /** The sample under x (held inside the plot) in the range of the last paint. */
    int64_t sampleAt(float x) const;
    /** Whether the last paint's peak columns came from the exact per-channel levels, rather than from
        the engine's overview that stands in while those are built. */
    bool showsExactLevels() const noexcept { return peakLevels != nullptr; }

    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify(const juce::MouseEvent&, float scaleFactor) override;
    void paint(juce::Graphics&) override;

private:
    struct Scene;

    /** The frames on show: the whole recording or the state's display bounds. */
    std::pair<int64_t, int64_t> shownRange(const EditorState& state) const;
    void zoomAbout(const EditorState& state, double wantedZoom, float px);
    const std::vector<LevelRange>& lanePeaks(const Scene& scene, int lane);
    /** Lets go of the peak columns and levels of a file no longer shown. */
    void releasePeaks();
    /** The loop region, the ruler and the audio: the layer kept with the backdrop. */
    void paintLayer(juce::Graphics&, const Scene&);
    void paintLanes(juce::Graphics&, const Scene&);
    void paintCrossfade(juce::Graphics&, const Scene&);
    void paintProposal(juce::Graphics&, const Scene&);
    void paintMarkers(juce::Graphics&, const Scene&);
    void paintFadeHandle(juce::Graphics&, const Scene&);
    void paintFooter(juce::Graphics&, const Scene&);

    Session& session;
    int dragTarget = -1; // -1 none, 0..3 a marker, 4 the crossfade handle
    float grabOffset = 0.0f;
    bool selecting = false;
    juce::Rectangle<float> fadeBox;    // as drawn by the last paint; empty when not drawn
    juce::Rectangle<float> fadeHandle; // as drawn by the last paint; empty when not drawn
    int64_t selectionAnchor = 0;
    double viewStart = 0.0;
    double viewSpan = 1.0;
    std::array<juce::Rectangle<float>, 4> markerLabels;

    // Peak columns of the last paint, kept while asset, levels, range and width stay the same.
    std::weak_ptr<const harrowgleam::AudioAsset> peakAsset;
    std::shared_ptr<const ChannelLevels> peakLevels; // null: the columns came from the engine's overview
    double peakStart = -1.0;
    double peakSpan = -1.0;
    int peakColumns = 0;
    std::array<std::vector<LevelRange>, 2> peaks;
    PeakLevelCache levelCache;

    /** What the kept layer was drawn from: any change of the state bumps its revision. */
    struct LayerKey
    {
        uint64_t revision = 0;
        int width = 0;
        int height = 0;
        bool fullRecording = false;
        const ChannelLevels* levels = nullptr;

        bool operator==(const LayerKey&) const = default;
    };
    std::optional<LayerKey> shownLayer;
    quillui::CardBackdrop backdrop; // the card and its grid, with the layer over them
};
} // namespace quillmere

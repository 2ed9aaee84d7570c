#pragma once

#include "dialogs/SoundFontVelocityPreview.h"
#include "dialogs/VelocityMapGeometry.h"
#include "engine/model/AudioFileModel.h"
#include "ui/Design.h"
#include "ui/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** One line of text fitted into area, vertically centred and left-aligned: the text routine of the
    mapping review and its views. */
void drawReviewText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int fontHeight,
                    juce::Colour colour);

/** The keyboard-by-velocity map: one rectangle per layer of the shown sample group, a piano strip
    that auditions notes, and edge drags that resize key zones and velocity ranges. It keeps no
    mapping of its own; every change goes through the dialog. */
class SoundFontVelocityPreview::VelocityMap : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit VelocityMap(SoundFontVelocityPreview& owner);

    VelocityMapGeometry geometry() const;
    /** The layer's rectangle, empty unless it is in the shown group with usable ranges. */
    juce::Rectangle<float> zone(size_t layer) const;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

private:
    std::vector<juce::Rectangle<float>> zones(const VelocityMapGeometry& map) const;
    /** The topmost (highest) layer whose zone contains the point. */
    std::optional<size_t> topmostZoneAt(juce::Point<float> point) const;
    void hit(juce::Point<float> point);
    void paintVelocityLabels(juce::Graphics&, const VelocityMapGeometry&) const;
    void paintZones(juce::Graphics&, const VelocityMapGeometry&) const;
    void paintKeyboard(juce::Graphics&, const VelocityMapGeometry&) const;
    void paintEdgeFeedback(juce::Graphics&, const VelocityMapGeometry&) const;

    SoundFontVelocityPreview& dialog;
    size_t dragIndex = 0;
    bool dragUpper = false;
    bool dragVelocity = false;
    bool keyHeld = false;
    bool hoverUpper = false;
    bool hoverVelocity = false;
    size_t hoverIndex = size_t(-1);
};

/** The filterable list of the export's samples. */
class SoundFontVelocityPreview::SampleList : public juce::Component, public juce::ListBoxModel
{
public:
    explicit SampleList(SoundFontVelocityPreview& owner);
    ~SampleList() override;

    /** Keeps the layers whose file name and sample name contain the search text, ignoring case. */
    void filter();

    void resized() override;
    int getNumRows() override;
    void selectedRowsChanged(int lastRowSelected) override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;

private:
    SoundFontVelocityPreview& dialog;
    juce::ListBox listBox;
    std::vector<size_t> rows;
};

/** The waveform of the selected sample, whole or its loop. A sample without loaded audio is decoded on
    a worker thread, one file at a time; until it arrives the view shows "Waveform unavailable". */
class SoundFontVelocityPreview::SampleWaveform : public juce::Component
{
public:
    explicit SampleWaveform(SoundFontVelocityPreview& owner);

    /** Takes up the selected sample's audio when the selection changed since the last call. */
    void sync();
    /** Forgets the shown sample, so that the next sync takes it up again. */
    void reload() noexcept { shownIndex = size_t(-1); }
    /** Decoded audio is shown, or none is being waited for. */
    bool settled() const noexcept { return audio != nullptr || ! decoding; }

    void paint(juce::Graphics&) override;

private:
    void decode(std::string path, uint64_t request);
    void decoded(uint64_t request, std::shared_ptr<const AudioFileModel> model);

    SoundFontVelocityPreview& dialog;
    size_t shownIndex = size_t(-1);
    std::shared_ptr<const AudioFileModel> audio;
    uint64_t newest = 0;                                  // the request whose audio is wanted
    bool decoding = false;                                // a worker is decoding
    std::optional<std::pair<uint64_t, std::string>> next; // the newest request made while it was
};
} // namespace quillmere

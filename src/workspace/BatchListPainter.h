#pragma once

#include "workspace/BatchLine.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace quillmere
{
/** Colours of the batch view beside the shared palette. */
namespace batchColours
{
inline const juce::Colour selection{0xff073b4c};
inline const juce::Colour amber{0xffedbc73}; // ambiguous takes and crossfades
inline const juce::Colour exported{0xff65dd93};
inline const juce::Colour failed{0xffff7b87};
} // namespace batchColours

/** Draws one sample line of the batch list, width x height, from its row and texts. playFrame is the
    Session's play position when this row is the one playing. Message thread, inside a paint call; the
    caller holds the row mutex. */
void paintSampleLine(juce::Graphics& g, const BatchRow& row, const SampleLineText& text, int width, int height,
                     bool selected, std::optional<int64_t> playFrame);

/** The tooltip of a sample line width x height: whichever of its name, its detail line and its status the
    line cuts short, each whole on a line of its own; nothing when every one of them is shown whole. */
juce::String lineTooltip(const BatchRow& row, const SampleLineText& text, int width, int height);

/** Draws the header line of a root group, width x height. */
void paintHeaderLine(juce::Graphics& g, int root, const GroupFacts& facts, bool expanded, int width, int height,
                     bool selected);

/** Everything the two line painters read for one line: two equal faces draw the same pixels, so a line
    whose face has not changed since it was drawn needs no repaint. */
struct LineFace
{
    int width = 0;
    int height = 0;
    bool selected = false;
    bool header = false;
    // A header line
    int root = -1;
    GroupFacts facts{};
    bool expanded = false;
    // A sample line
    SampleLineText text{};
    LoopModel model{};
    int64_t loopStart = 0;
    int64_t loopEnd = 0; // exclusive
    double gain = 1.0;
    double sampleRate = 0.0;
    int64_t frames = 0;
    bool checked = false;
    bool inInstrument = true;
    std::vector<harrowgleam::LevelRange> overview{};
    std::optional<int64_t> playFrame{};

    friend bool operator==(const LineFace& a, const LineFace& b);
};

/** The face of a sample line, with the arguments of paintSampleLine. */
LineFace sampleLineFace(const BatchRow& row, const SampleLineText& text, int width, int height, bool selected,
                        std::optional<int64_t> playFrame);

/** The face of a header line, with the arguments of paintHeaderLine. */
LineFace headerLineFace(int root, const GroupFacts& facts, bool expanded, int width, int height, bool selected);
} // namespace quillmere

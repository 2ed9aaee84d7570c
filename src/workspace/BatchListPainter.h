#pragma once

#include "workspace/BatchLine.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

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
} // namespace quillmere

#pragma once

#include "workspace/BatchRow.h"
#include "workspace/MultisamplePool.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace quillmere
{
/** Where things sit on one line of the batch list, for painting and for clicks alike. The width is the
    list's width less its vertical scroll bar. */
struct LineGeometry
{
    int left = 0;          // L: the left column's width and the waveform's x
    int reserve = 0;       // width kept for the status column
    float waveWidth = 0.f; // W
    int height = 0;

    static LineGeometry of(int width, int height);

    /** The waveform box (L, 20, W, height - 39). */
    juce::Rectangle<float> waveform() const;

    /** x of frame position p in a file of frames frames, p held within 0..frames; the box's left edge
        when frames is 0 or less, so an empty row never yields a coordinate that is not a number. */
    float xAt(int64_t position, int64_t frames) const;

    /** Left edge of the status column: int(L + W) + 22. */
    int statusX() const;

    friend bool operator==(const LineGeometry&, const LineGeometry&) = default;
};

/** What a plain click at (x, y) on a sample line does, in the order the rules are tried. */
enum class LineClick
{
    chooseTake,  // "Use this recording": in the status column, at y >= height - 32
    toggleCheck, // x <= 34
    review,      // inside the waveform box, grown by 12 above and below
    none         // only the list's own selection
};

LineClick lineClick(int x, int y, int width, int rowHeight);

/** The texts of one sample line. Empty texts are not drawn. */
struct SampleLineText
{
    juce::String name;      // the file name
    juce::String detail;    // root and velocity, or the file facts
    juce::String loop;      // "Loop 1.250 s", "Full sample / no loop"
    bool loopShown = false; // a loop is drawn (cyan) rather than the whole sample
    juce::String status;    // "Not used", "Choice needed" or the row status
    StatusTone tone = StatusTone::plain;
    juce::String quality;    // "Quality 92 / 100", "Manual loop", "Embedded loop"
    juce::String gain;       // "Gain +0.00 dB"
    juce::String peak;       // "Peak -6.02 dBFS"
    juce::String length;     // "1.500 s"
    juce::String loopTimes;  // "0.250 - 1.250 s  /  X-Fade 12.5 ms"
    juce::String takeButton; // "In instrument" or "Use this recording"; empty without alternatives
    int64_t fade = 0;        // the crossfade drawn, 0 when it is off

    friend bool operator==(const SampleLineText&, const SampleLineText&) = default;
};

/** Everything a sample line writes, from its row and its place in the pool. */
SampleLineText sampleLineText(const BatchRow& row, const PoolSample& sample, bool conflict, bool hasAlternatives);

/** A root group's counts over the pool. */
struct GroupFacts
{
    int count = 0;          // takes of this root
    int active = 0;         // of them in the instrument
    bool ambiguous = false; // one of them is in conflict

    friend bool operator==(const GroupFacts&, const GroupFacts&) = default;
};

GroupFacts groupFacts(const std::vector<PoolSample>& pool, int root);

/** The accessible name of a sample line: file name, " - ", then its status, or "Not used in instrument". */
juce::String sampleLineName(const BatchRow& row);

/** The accessible name of a group header: "C3 sample group - click to expand or collapse". */
juce::String headerLineName(int root);
} // namespace quillmere

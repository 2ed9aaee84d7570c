/*
 * Chooses a font height and line breaks that make a text fit a box, then draws the result. fitText
 * tries three stages in order: one line, shrinking in half-pixel steps to 85%; then wrapped lines,
 * shrinking from the full height to the smallest; then a cut at the smallest height. wrap and
 * fittingPrefix measure the candidates with real font widths, and drawFitted stacks the chosen
 * lines. fitCaption and drawCaption fix the limit at two lines, centred.
 */
#include "ui/FittedText.h"

#include "ui/Fonts.h"

#include <algorithm>
#include <cmath>

namespace quillui
{
namespace
{
// Pixels between the heights tried.
constexpr float heightStep = 0.5f;

float widthOf(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

/** The longest start of word that fits width, at least one character, so that every line takes some. */
int fittingPrefix(const juce::Font& font, const juce::String& word, float width)
{
    // Starting at one character means every call takes something even when that character is wider
    // than the line, so wrap's splitting loop always ends.
    int count = 1;
    while (count < word.length() && widthOf(font, word.substring(0, count + 1)) <= width)
        ++count;
    return count;
}

/** Greedy lines between words; a word wider than a line is split between characters. */
juce::StringArray wrap(const juce::Font& font, const juce::String& text, float width)
{
    juce::StringArray words;
    // Only spaces separate words; removing empty strings keeps runs of spaces from making empty
    // words.
    words.addTokens(text, " ", "");
    words.removeEmptyStrings();

    juce::StringArray lines;
    juce::String line;
    for (auto word : words)
    {
        const auto joined = line.isEmpty() ? word : line + " " + word;
        if (widthOf(font, joined) <= width)
        {
            line = joined;
            continue;
        }
        // The word does not fit after the current line, so that line is finished first.
        if (line.isNotEmpty())
            lines.add(line);
        // Splits off pieces that fill whole lines; the remainder, which fits, starts the next
        // line, and later words may still join it.
        while (widthOf(font, word) > width)
        {
            const auto count = fittingPrefix(font, word, width);
            lines.add(word.substring(0, count));
            word = word.substring(count);
        }
        line = word;
    }
    if (line.isNotEmpty())
        lines.add(line);
    return lines;
}

int linesWithin(float height, float fontHeight, int maxLines)
{
    // A height of 30 at font height 14 gives floor(2.14) = 2 lines, before the maxLines cap.
    return std::min(maxLines, static_cast<int>(std::floor(height / fontHeight)));
}
} // namespace

FittedText fitText(const juce::String& text, float width, float height, float fontHeight, int maxLines)
{
    const auto trimmed = text.trim();
    // For a font height of 14, this tries 14, 13.5, 13, 12.5 and 12; 11.5 falls below 11.9.
    for (auto h = fontHeight; h >= fontHeight * 0.85f; h -= heightStep)
        if (widthOf(font(h), trimmed) <= width)
            return {h, juce::StringArray(trimmed), true};

    // 70% but never under 8, and never above the requested height: 14 gives 9.8, 10 gives 8, and 6
    // stays 6.
    const auto smallest = std::min(fontHeight, std::max(8.0f, fontHeight * 0.7f));
    for (int step = 0;; ++step)
    {
        // The clamp makes the last try exactly the smallest height; for 14, that is 14, 13.5, ...
        // 10, then 9.8.
        const auto h = std::max(fontHeight - heightStep * static_cast<float>(step), smallest);
        if (const auto room = linesWithin(height, h, maxLines); room >= 2)
            if (const auto lines = wrap(font(h), trimmed, width); lines.size() <= room)
                return {h, lines, true};
        if (h <= smallest)
            break;
    }

    // Cut: as many lines as there is room for, the last holding the rest for the ellipsis to shorten.
    const auto room = std::max(1, linesWithin(height, smallest, maxLines));
    const auto lines = wrap(font(smallest), trimmed, width);
    // With one line, the whole text goes on it, and drawText's ellipsis shortens it.
    if (room == 1)
        return {smallest, juce::StringArray(trimmed), false};
    juce::StringArray shown;
    for (int i = 0; i < room - 1; ++i)
        shown.add(lines[i]);
    juce::StringArray rest;
    for (int i = room - 1; i < lines.size(); ++i)
        rest.add(lines[i]);
    // Joining the overflow into one line makes it too wide, so drawText ends it with an ellipsis.
    shown.add(rest.joinIntoString(" "));
    return {smallest, shown, false};
}

void drawFitted(juce::Graphics& g, const FittedText& text, juce::Rectangle<int> area, juce::Justification justification)
{
    g.setFont(font(text.fontHeight));
    // Zero or one line is drawn over the whole area, cut with an ellipsis when too wide.
    if (text.lines.size() <= 1)
    {
        g.drawText(text.lines.joinIntoString(" "), area, justification, true);
        return;
    }

    // Whole pixels per line: a 9.8 height steps by 10.
    const auto lineHeight = static_cast<int>(std::ceil(text.fontHeight));
    const auto block = juce::Rectangle<int>(area.getWidth(), lineHeight * text.lines.size());
    // The block of all lines is placed by justification; for an area 40 high holding two centred
    // lines of 10, the first line starts 10 down.
    auto line = justification.appliedToRectangle(block, area).withHeight(lineHeight);
    const auto across =
        juce::Justification(justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (const auto& lineText : text.lines)
    {
        g.drawText(lineText, line, across, true);
        line.translate(0, lineHeight);
    }
}

FittedText fitCaption(const juce::String& caption, juce::Rectangle<int> area, float fontHeight)
{
    return fitText(caption, static_cast<float>(area.getWidth()), static_cast<float>(area.getHeight()), fontHeight, 2);
}

void drawCaption(juce::Graphics& g, const juce::String& caption, juce::Rectangle<int> area, float fontHeight)
{
    drawFitted(g, fitCaption(caption, area, fontHeight), area, juce::Justification::centred);
}
} // namespace quillui

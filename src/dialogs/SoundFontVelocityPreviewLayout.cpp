/*
 * Paints the frame of the mapping review dialog and places its child controls, all at fixed pixel
 * offsets from the dialog's edges. The left column (x 0 to 275) holds the sample list. The right
 * column (the last 286 px) holds the selected zone's settings and actions. The middle holds the
 * velocity map, with the test controls and waveform below it. paint and resized both take the
 * split between map and waveform from mapBottom, and the separator lines, labels and tab underline
 * are painted where resized puts the controls, so an offset changed in one method has to be
 * matched in the other.
 */
#include "dialogs/MappingReviewViews.h"
#include "dialogs/SoundFontVelocityPreview.h"

#include <filesystem>

namespace quillmere
{
namespace
{
/** y of the line between the map and the waveform: 485 in a 900 pixel tall dialog. */
int mapBottom(int height)
{
    // Integer division truncates: an 800 pixel tall dialog gives (50400 - 8190) / 100 = 422.
    return (63 * height - 8190) / 100;
}

// Wraps the literal as UTF-8 text so non-ASCII characters, such as the subtitle's middle dot, come
// through as single characters.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}
} // namespace

// Draws a single line, left-aligned and vertically centred, which drawFittedText squeezes to fit
// the area; the velocity map's painting uses it too.
void drawReviewText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int fontHeight,
                    juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(quillui::font(float(fontHeight)));
    g.drawFittedText(text, area, juce::Justification::centredLeft, 1);
}

void SoundFontVelocityPreview::paint(juce::Graphics& g)
{
    namespace design = quillui::design;
    const int w = getWidth();
    const int h = getHeight();
    // Everything under the map is placed relative to c, so that part moves as the dialog height
    // changes.
    const int c = mapBottom(h);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff172128), 0.0f, 0.0f, juce::Colour(0xff0b1319), float(w),
                                           float(h), false));
    g.fillAll();

    g.setColour(juce::Colour(0xff304049));
    // The column separators at x 275 and w - 286 and the rules at y 78 and h - 52 frame the
    // regions that resized fills.
    g.drawVerticalLine(275, 78.0f, float(h - 52));
    g.drawVerticalLine(w - 286, 78.0f, float(h - 52));
    g.drawHorizontalLine(78, 0.0f, float(w));
    g.drawHorizontalLine(h - 52, 0.0f, float(w));
    // Separates the test controls (from c + 30) from the selected sample's title and waveform
    // (from c + 92), in the middle column only.
    g.drawHorizontalLine(c + 78, 275.0f, float(w - 286));

    const auto count = juce::String(review.layers().size());
    // Read-only wins over Decent Sampler, which wins over Yamaha; the SoundFont title is the
    // fallback.
    const juce::String title = review.readOnly() ? "Samples & Mapping"
                               : review.decent() ? "Decent Sampler Preview"
                               : review.yamaha() ? "Yamaha Library Preview"
                                                 : "SoundFont Velocity Preview";
    drawReviewText(g, title, {24, 12, 660, 32}, 24, design::text);
    drawReviewText(g, count + utf8(" samples \u00b7 Review mapping before export"), {24, 44, 660, 23}, 13,
                   design::muted);
    drawReviewText(g, "Samples (" + count + ")", {16, 93, 240, 24}, 16, design::text);
    drawReviewText(g, "Key mapping", {292, 92, 120, 25}, 16, design::text);
    drawReviewText(g, "Selected zone", {w - 268, 94, 160, 25}, 16, design::text);
    drawReviewText(g, "Key settings", {w - 268, 194, 220, 24}, 14, design::text);
    drawReviewText(g, "Test velocity", {426, c + 32, 95, 27}, 12, design::muted);

    if (review.hasSelection())
    {
        // One index addresses both layers() and issues() for the selected sample.
        const auto index = review.selected();
        const auto& layer = review.layers()[index];
        const auto& issue = review.issues()[index];
        // Any one of these four flags turns the badge from Ready to Review; read-only mode shows
        // Raw sample whatever the flags say.
        const bool blocked = issue.invalid || issue.gap || issue.overlap || issue.duplicate;

        drawReviewText(g, review.fileName(index), {w - 268, 137, 250, 38}, 12, design::muted);
        if (review.readOnly())
            drawReviewText(g, "Raw sample", {w - 112, 96, 98, 24}, 12, design::muted);
        else if (blocked)
            drawReviewText(g, "Review", {w - 112, 96, 98, 24}, 12, juce::Colour(0xffedbc73));
        else
            drawReviewText(g, "Ready", {w - 112, 96, 98, 24}, 12, juce::Colour(0xff7aefac));
        drawReviewText(g, "Root key", {w - 268, 240, 105, 26}, 12, design::muted);
        drawReviewText(g, "Key range", {w - 268, 288, 102, 26}, 12, design::muted);
        drawReviewText(g, "Velocity range", {w - 268, 336, 102, 26}, 12, design::muted);
        drawReviewText(g, "Recorded velocity", {w - 268, 386, 145, 26}, 12, design::muted);
        // velocity is optional: a recorded value shows as V plus the number, for example V96.
        drawReviewText(g, layer.velocity ? "V" + juce::String(*layer.velocity) : juce::String("Not recorded"),
                       {w - 95, 386, 80, 26}, 12, design::text);
        drawReviewText(g, "Mapping", {w - 268, 449, 220, 26}, 15, design::text);

        g.setColour(design::muted);
        g.setFont(quillui::font(13.0f));
        // Allows up to six lines, unlike drawReviewText's single line, so the help text wraps
        // inside the 250 px column.
        g.drawFittedText("Drag left/right for key zones; up/down for a whole velocity layer. Hold a piano key to "
                         "audition. Space starts/releases; Stop cuts audio.",
                         {w - 268, 737, 250, 60}, juce::Justification::topLeft, 6);

        // Width w - 597 matches the waveform that resized places at the same x.
        drawReviewText(g, review.title(index), {293, c + 92, w - 597, 27}, 16, design::text);
    }

    g.setColour(design::cyan);
    // Underlines the active tab: x 383 is loopTab and x 293 is sampleTab in resized, and c + 148
    // is the bottom of both tabs (c + 121 plus 27).
    g.fillRect(showLoop ? 383 : 293, c + 148, 80, 2);
}

void SoundFontVelocityPreview::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int c = mapBottom(h);

    // Right-column controls are anchored to w and left-column controls to 0, so only the middle
    // widgets grow with the dialog.
    cancelButton.setBounds(w - 340, 18, 119, 40);
    exportButton.setBounds(w - 208, 18, 190, 40);
    searchBox.setBounds(16, 129, 243, 35);
    // Height h - 234 ends the list at h - 57, above the rule at h - 52.
    sampleList->setBounds(4, 177, 267, h - 234);
    // Never narrower than 80 px, because any w up to 1206 counts as 1206.
    groupBox.setBounds(412, 92, std::max(w, 1206) - 1126, 33);
    keyboardSizeBox.setBounds(w - 704, 92, 132, 33);
    mapFitButton.setBounds(w - 559, 92, 108, 33);
    zoomOutButton.setBounds(w - 432, 92, 52, 33);
    zoomInButton.setBounds(w - 366, 92, 52, 33);
    // The map spans x 277 to w - 290 and ends at c + 18, leaving room for the play row at c + 30.
    velocityMap->setBounds(277, 135, w - 567, c - 117);
    playButton.setBounds(293, c + 30, 59, 38);
    stopButton.setBounds(364, c + 30, 59, 38);
    velocitySlider.setBounds(524, c + 32, 198, 34);
    // At least 120 px wide; beyond w = 1166 it grows one pixel per pixel of w.
    midiInputBox.setBounds(740, c + 32, std::max(w, 1166) - 1046, 34);
    rootEditor.setBounds(w - 156, 237, 138, 34);
    lowKeyEditor.setBounds(w - 156, 285, 61, 34);
    highKeyEditor.setBounds(w - 82, 285, 64, 34);
    lowVelocityEditor.setBounds(w - 156, 333, 61, 34);
    highVelocityEditor.setBounds(w - 82, 333, 64, 34);
    undoButton.setBounds(w - 268, 489, 250, 38);
    expandButton.setBounds(w - 268, 539, 250, 38);
    fitButton.setBounds(w - 268, 589, 250, 38);
    removeButton.setBounds(w - 268, 639, 250, 38);
    distributeButton.setBounds(w - 268, 689, 250, 38);
    sampleTab.setBounds(293, c + 121, 80, 27);
    loopTab.setBounds(383, c + 121, 80, 27);
    // Height h - c - 217 ends the waveform at h - 62 (at 900 px it starts at 640 and is 198 tall);
    // 50 is the floor for short dialogs.
    sampleWaveform->setBounds(293, c + 155, w - 597, std::max(h - c - 217, 50));
    statusLabel.setBounds(18, h - 43, w - 36, 34);
}
} // namespace quillmere

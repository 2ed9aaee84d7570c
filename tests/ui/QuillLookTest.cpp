/*
 * Checks the button drawing of QuillLook and LibraryLook by rendering a button's background and
 * text into a transparent image and comparing pixels. It also checks shortensCaption, which tells
 * when a caption is cut short, and buttonTextLayout, which places the caption, its font height and
 * an optional icon. Buttons are set up through component properties such as primary, icon,
 * dropArea, transport and tab, which change how the looks draw them. Pixel equality comes from
 * samePixels, so most checks compare two renderings rather than fixed colours.
 */
#include "ui/QuillLook.h"
#include "ui/ButtonStyle.h"
#include "ui/LibraryLook.h"

#include "support/PictureBytes.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
using test::samePixels;

// Background first, then text, on a transparent image of the button's size, so untouched pixels
// keep zero alpha.
juce::Image drawButton(juce::LookAndFeel& look, juce::TextButton& button, bool highlighted, bool down)
{
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g(image);
    look.drawButtonBackground(g, button, {}, highlighted, down);
    look.drawButtonText(g, button, highlighted, down);
    return image;
}

// Starts every button at 120 by 36 and stores each name and value pair in the button's properties,
// where the looks read them.
struct Button : juce::TextButton
{
    Button(const juce::String& caption, std::initializer_list<std::pair<const char*, juce::var>> properties = {})
        : juce::TextButton(caption)
    {
        setSize(120, 36);
        for (const auto& [name, value] : properties)
            getProperties().set(name, value);
    }
};

TEST(QuillLookTest, AToggledOnButtonLooksExactlyLikeAPrimaryOne)
{
    QuillLook look;
    Button toggled("Select Loop");
    toggled.setToggleState(true, juce::dontSendNotification);
    Button primary("Select Loop", {{"primary", true}});
    Button ordinary("Select Loop");
    // Three states are compared: resting, hovered and hovered while pressed.
    for (const auto& [highlighted, down] : {std::pair{false, false}, {true, false}, {true, true}})
    {
        SCOPED_TRACE(testing::Message() << "highlighted " << highlighted << ", down " << down);
        EXPECT_TRUE(
            samePixels(drawButton(look, toggled, highlighted, down), drawButton(look, primary, highlighted, down)));
        EXPECT_FALSE(
            samePixels(drawButton(look, ordinary, highlighted, down), drawButton(look, primary, highlighted, down)));
    }
}

TEST(QuillLookTest, AnEmptyIconNameDrawsNoIcon)
{
    QuillLook look;
    Button plain("Open");
    // An icon property set to an empty string must draw the same as no icon property at all.
    Button emptyIcon("Open", {{"icon", juce::String()}});
    Button withIcon("Open", {{"icon", "folder"}});
    EXPECT_TRUE(samePixels(drawButton(look, emptyIcon, false, false), drawButton(look, plain, false, false)));
    EXPECT_FALSE(samePixels(drawButton(look, withIcon, false, false), drawButton(look, plain, false, false)));
}

TEST(QuillLookTest, ADisabledDropAreaIgnoresHoverAndPress)
{
    QuillLook look;
    Button drop("Click to browse or drop audio here", {{"dropArea", true}});
    drop.setSize(232, 153);
    const auto resting = drawButton(look, drop, false, false);
    EXPECT_FALSE(samePixels(drawButton(look, drop, true, false), resting)); // enabled: the hover wash shows

    drop.setEnabled(false);
    const auto disabled = drawButton(look, drop, false, false);
    // Once disabled, hovered and pressed drawing equals resting disabled drawing, and that in turn
    // equals the enabled resting drawing.
    EXPECT_TRUE(samePixels(drawButton(look, drop, true, true), disabled));
    EXPECT_TRUE(samePixels(disabled, resting)); // texts and icon are not dimmed
}

TEST(QuillLookTest, LibraryButtonsPressFlatDrawTransportGlyphsAndHideTabs)
{
    LibraryLook look;
    Button button("Export");
    const auto middle = button.getWidth() / 2;
    const auto pressed = drawButton(look, button, false, true);
    // In the middle column, the top and bottom rows are the same colour when pressed and differ at
    // rest, so the pressed face is flat.
    EXPECT_EQ(pressed.getPixelAt(middle, 3), pressed.getPixelAt(middle, button.getHeight() - 4));
    const auto resting = drawButton(look, button, false, false);
    EXPECT_NE(resting.getPixelAt(middle, 3), resting.getPixelAt(middle, button.getHeight() - 4));

    Button stop("", {{"transport", "stop"}});
    Button otherCase("", {{"transport", "Stop"}});
    Button play("", {{"transport", "play"}});
    // "Stop" with a capital does not match the stop glyph and draws the same as play.
    EXPECT_TRUE(samePixels(drawButton(look, otherCase, false, false), drawButton(look, play, false, false)));
    EXPECT_FALSE(samePixels(drawButton(look, stop, false, false), drawButton(look, play, false, false)));

    Button tab("", {{"tab", true}});
    // A tab button draws nothing at all, even hovered and pressed.
    const auto blank = drawButton(look, tab, true, true);
    for (int y = 0; y < blank.getHeight(); ++y)
        for (int x = 0; x < blank.getWidth(); ++x)
            ASSERT_EQ(blank.getPixelAt(x, y).getAlpha(), 0);
}

/** Horizontal bands of caption text (light pixels) right of x: one per line drawn. */
int textLines(const juce::Image& image, int x)
{
    // Scans row by row; a row has ink if any pixel from x rightward is brighter than 0.7. Each
    // change from a row without ink to one with ink starts a new line, so two text rows with a
    // blank row between count 2.
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool ink = false;
        for (int px = x; px < image.getWidth() && ! ink; ++px)
            ink = image.getPixelAt(px, y).getBrightness() > 0.7f;
        lines += ink && ! inLine ? 1 : 0;
        inLine = ink;
    }
    return lines;
}

TEST(QuillLookTest, ACaptionTooLongForItsButtonWrapsOntoASecondLineInsteadOfBeingCut)
{
    QuillLook look;
    struct Case
    {
        const char* caption;
        int width;
        juce::var icon;
        int lines;
    };
    const Case cases[] = {
        {"Remove Silence...", 146, "cut", 2}, // the editor's button: 91 pixels beside the scissors
        {"Remove Silence...", 260, "cut", 1},
        {"Distribute Key Ranges", 110, juce::var(), 2},
        {"Distribute Key Ranges", 250, juce::var(), 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.caption << " in " << c.width);
        Button button(c.caption, {{"icon", c.icon}});
        button.setSize(c.width, 44);
        // With an icon, scanning starts at x 45, right of the icon, so the icon's own light pixels
        // are not taken for text.
        EXPECT_EQ(textLines(drawButton(look, button, false, false), c.icon.isVoid() ? 0 : 45), c.lines);
    }
}

TEST(QuillLookTest, ALookSaysWhenItCutsACaptionShort)
{
    QuillLook look;
    LibraryLook libraryLook;
    juce::Slider normalizeTarget;
    normalizeTarget.setName("Batch Normalize target dBFS");
    struct Case
    {
        const char* what;
        juce::LookAndFeel_V4* look;
        juce::String caption;
        int width, height;
        const char* property;
        juce::var value;
        bool shortened;
    };
    const Case cases[] = {
        {"fits one line", &look, "Distribute Key Ranges", 250, 44, "", {}, false},
        {"wrapped onto two lines", &look, "Distribute Key Ranges", 110, 44, "", {}, false},
        {"too long for two lines", &look, "Distribute Key Ranges", 60, 44, "", {}, true},
        {"one line only on a short button", &look, "Distribute Key Ranges", 110, 14, "", {}, true},
        {"the icon takes room", &look, "Analyze Selected", 80, 36, "icon", "wave", true},
        {"without the icon", &look, "Analyze Selected", 80, 36, "", {}, false},
        {"beside the scissors", &look, "Remove Silence...", 146, 44, "icon", "cut", false},
        {"beside the scissors, narrow", &look, "Remove Silence...", 80, 44, "icon", "cut", true},
        {"the drop area's fixed lines", &look, "Drop files here and more", 30, 30, "dropArea", true, false},
        {"a transport glyph", &libraryLook, "Play the selected sample", 30, 30, "transport", "play", false},
        {"a library button", &libraryLook, "Add Current Multisamples...", 60, 30, "", {}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Button button(c.caption);
        button.setSize(c.width, c.height);
        // An empty property name means the case sets no property.
        if (*c.property != 0)
            button.getProperties().set(c.property, c.value);
        // Both looks in the table are called through a cast to quillui::QuillLook.
        EXPECT_EQ(dynamic_cast<quillui::QuillLook*>(c.look)->shortensCaption(button), c.shortened);
    }

    // The step buttons of a normalisation target slider show their signs, never a caption of their own.
    Button step("Increase the target");
    step.setSize(10, 10);
    // Inside a slider with this name the 10 by 10 step button is not reported as shortened; the
    // same button on its own is.
    normalizeTarget.addAndMakeVisible(step);
    EXPECT_FALSE(look.shortensCaption(step));
    normalizeTarget.removeChildComponent(&step);
    EXPECT_TRUE(look.shortensCaption(step));
}

TEST(QuillLookTest, CaptionsLeaveRoomForTheIconAndGrowOnTallButtons)
{
    struct Case
    {
        int width, height;
        bool icon;
        juce::Rectangle<int> text;
        float fontHeight;
    };
    // A 10-pixel margin on each side leaves 80 of 100 wide. The font is 12 below 36 high and 14
    // from 36 up. With an icon, the text starts 30 further in, at 40, and is 70 wide.
    const Case cases[] = {
        {100, 35, false, {10, 0, 80, 35}, 12.0f}, // 35 high still takes the small caption
        {100, 36, false, {10, 0, 80, 36}, 14.0f},
        {120, 44, true, {40, 0, 70, 44}, 14.0f}, // the icon takes the first 30 of the caption area
        {19, 30, false, {10, 0, 0, 30}, 12.0f},  // narrower than 20: no room for a caption
        {19, 30, true, {10, 0, 0, 30}, 12.0f},   // ... and none taken by the icon either
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.icon ? " with icon" : ""));
        const auto layout = quillui::buttonTextLayout({0, 0, c.width, c.height}, c.icon);
        EXPECT_EQ(layout.textArea, c.text);
        EXPECT_EQ(layout.fontHeight, c.fontHeight);
        ASSERT_EQ(layout.iconArea.has_value(), c.icon);
        if (c.icon)
        {
            // The icon is 18 square at x 13, centred vertically: for height 44 its top is at 44 /
            // 2 - 9 = 13.
            EXPECT_EQ(*layout.iconArea,
                      juce::Rectangle<float>(13.0f, static_cast<float>(c.height / 2 - 9), 18.0f, 18.0f));
        }
    }
}
} // namespace
} // namespace quillmere

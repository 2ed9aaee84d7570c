/*
 * Checks what the tip window offers for a button under the Quill look. When the caption fits, the
 * tip is just the button's tooltip. When the caption is cut short, the whole caption comes first,
 * with the tooltip after a newline. A button under JUCE's own look gets only its tooltip even when
 * its caption is long. Each case also checks which tooltip windows show for the button, and that
 * the tip is empty while the serving callback returns false. Five buttons share one window on the
 * desktop, so the test skips when no display is present.
 */
#include "ui/TipWindow.h"
#include "ui/QuillLook.h"

#include "support/windows/TooltipWindows.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillui
{
namespace
{
// Both must hold: a DISPLAY variable and at least one display known to JUCE.
bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

const juce::String longCaption = "Add Current Multisamples to the Library...";

TEST(TipWindowTest, AButtonWhoseCaptionIsCutShortOffersTheWholeCaption)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    quillmere::QuillLook look;
    juce::LookAndFeel_V4 plainLook;
    juce::Component window;
    window.setLookAndFeel(&look);
    window.setBounds(100, 100, 400, 300);
    bool serving = true;
    // The callback is read on each request, so changing serving below turns tips off and back on
    // without building a new TipWindow.
    TipWindow tips(&window, [&] { return serving; });

    struct Case
    {
        const char* what;
        juce::String caption;
        int width;
        juce::String tooltip;
        juce::LookAndFeel* ownLook;
        juce::String expected;
    };
    // Width 60 cuts longCaption while 120 fits "Open..."; the last case has the same cut caption
    // as the fourth but JUCE's plain look, and expects only the tooltip.
    const Case cases[] = {
        {"a caption that fits", "Open...", 120, "Opens a library.", nullptr, "Opens a library."},
        {"a caption that fits, no tooltip", "Open...", 120, "", nullptr, ""},
        {"a cut caption, no tooltip", longCaption, 60, "", nullptr, longCaption},
        {"a cut caption and a tooltip", longCaption, 60, "Stores the rows.", nullptr,
         longCaption + "\nStores the rows."},
        {"a cut caption in JUCE's own look", longCaption, 60, "Stores the rows.", &plainLook, "Stores the rows."},
    };
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    for (const auto& c : cases)
    {
        auto& button = *buttons.emplace_back(std::make_unique<juce::TextButton>(c.caption));
        // Buttons are 34 pixels apart and 30 tall, so they never overlap: the first sits at y 44,
        // the second at 78.
        button.setBounds(10, 10 + 34 * static_cast<int>(buttons.size()), c.width, 30);
        button.setTooltip(c.tooltip);
        // nullptr leaves the button on the window's QuillLook; only the last case sets a look of
        // its own.
        button.setLookAndFeel(c.ownLook);
        window.addAndMakeVisible(button);
    }
    window.addToDesktop(0);
    window.setVisible(true);
    // ASSERT ends the test here, so no case runs against a window that is not in front.
    ASSERT_TRUE(quillmere::test::bringToForeground(window));

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        auto& button = *buttons[i];
        EXPECT_EQ(tips.getTipFor(button), cases[i].expected);
        const auto showing = quillmere::test::tooltipWindowsShowing(button);
        EXPECT_EQ(showing, cases[i].expected.isEmpty() ? std::vector<juce::TooltipWindow*>{}
                                                       : std::vector<juce::TooltipWindow*>{&tips});
        // Turned off and back on within each pass, so every case starts with serving true.
        serving = false;
        EXPECT_EQ(tips.getTipFor(button), "");
        serving = true;
    }

    // Buttons and window let go of their looks, and the window leaves the desktop, before the
    // locals go out of scope.
    for (auto& button : buttons)
        button->setLookAndFeel(nullptr);
    window.removeFromDesktop();
    window.setLookAndFeel(nullptr);
}
} // namespace
} // namespace quillui

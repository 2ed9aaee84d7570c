#include "app/HeldWindowEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

// Last: the X11 part of JUCE's window system, whose Xlib headers define macros (None, Bool, Status) that
// other headers use as names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere
{
namespace
{
int ignoreXErrors(::Display*, XErrorEvent*)
{
    return 0; // a server without a window manager reports harmless errors
}

/** A window that counts the clicks it receives and draws the same thing every time. */
struct ClickCounter final : juce::Component
{
    int presses = 0;
    int releases = 0;

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void mouseDown(const juce::MouseEvent&) override { ++presses; }
    void mouseUp(const juce::MouseEvent&) override { ++releases; }
};

template <typename Predicate> bool pumpUntil(Predicate done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! done() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

/** What Xlib holds now, taken off the connection but not yet dispatched. */
int heldByXlib(::Display* display)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready);
}

// The server delivers a click to the window while the program waits for a reply, as it does during the
// pointer queries of the tooltip and mouse-position timers: the reply's read takes the click off the
// connection into Xlib's queue, and nothing else arrives after it. The window gets it all the same.
TEST(HeldWindowEventsTest, AClickXlibTookOffTheConnectionReachesItsWindowWithoutAnotherEvent)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display; scripts/test runs the suite under xvfb-run";
    XSetErrorHandler(ignoreXErrors);
    const juce::ScopedJuceInitialiser_GUI gui;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs a display; scripts/test runs the suite under xvfb-run";

    const HeldWindowEvents held;
    ClickCounter window;
    window.setBounds(40, 40, 200, 120);
    window.addToDesktop(0);
    window.setVisible(true);
    // Shown and painted: from here on nothing arrives by itself.
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }, std::chrono::seconds(10)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    const auto before = heldByXlib(display);

    const auto handle =
        static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(window.getPeer()->getNativeHandle()));
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto& x = *juce::X11Symbols::getInstance();
        for (const auto& [type, mask] : {std::pair{ButtonPress, ButtonPressMask}, {ButtonRelease, ButtonReleaseMask}})
        {
            XEvent click{};
            click.xbutton.type = type;
            click.xbutton.window = handle;
            click.xbutton.root = x.xRootWindow(display, x.xDefaultScreen(display));
            click.xbutton.x = 100;
            click.xbutton.y = 60;
            click.xbutton.x_root = 140;
            click.xbutton.y_root = 100;
            click.xbutton.button = Button1;
            click.xbutton.same_screen = True;
            x.xSendEvent(display, handle, False, mask, &click);
        }
        x.xSync(display, False); // the round trip that reads the click in before its reply
    }
    ASSERT_GE(heldByXlib(display), before + 2);

    EXPECT_TRUE(pumpUntil([&] { return window.releases > 0; }, std::chrono::seconds(3)));
    EXPECT_EQ(window.presses, 1);
    EXPECT_EQ(window.releases, 1);
    EXPECT_EQ(heldByXlib(display), 0);
}
} // namespace
} // namespace quillmere

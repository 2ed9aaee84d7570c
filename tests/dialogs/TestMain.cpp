#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // without a window manager, Xvfb answers some of JUCE's harmless requests with errors
}
} // namespace

// The dialogs build components and draw text, so JUCE's message manager and fonts are up for the whole
// run. Tests that show real windows need a display (xvfb-run) and skip themselves without one.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") != nullptr)
        XSetErrorHandler(ignoreXErrors);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

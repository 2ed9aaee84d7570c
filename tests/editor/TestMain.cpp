#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // without a window manager a bare X server reports harmless errors as windows come and go
}
} // namespace

// The editor's views need JUCE's message manager and fonts for the whole run. Under a display (scripts/test
// runs the suite under xvfb-run) the tests that need real windows put them on screen.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const auto* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0')
        XSetErrorHandler(ignoreXErrors);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

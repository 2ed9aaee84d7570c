#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace
{
/** Without a JUCEApplication nobody installs an X error handler, and Xlib's default one ends the
    process on the harmless errors a server without a window manager reports. */
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

/** The test programs of the window areas: JUCE's message manager and fonts are up for the whole run, and
    under a display (scripts/test runs the suite under xvfb-run) the tests that need real windows show them. */
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    XSetErrorHandler(ignoreXErrors);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

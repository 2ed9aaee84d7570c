#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // windows come and go while the server still answers about them
}
} // namespace

// The editor's views need JUCE's message manager and fonts for the whole run; no display is needed,
// except by the window tests, which skip without one. Under Xvfb with no window manager the server
// answers some of JUCE's requests with harmless errors, and without a JUCEApplication nobody installs
// a handler in place of Xlib's, which would end the program.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    XSetErrorHandler(ignoreXErrors);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

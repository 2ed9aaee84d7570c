#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // without a window manager Xvfb reports harmless errors that Xlib's default handler exits on
}
} // namespace

// The library window's tests build components and, under a display, real dialogs; the library's
// own tests need none of it but run in the same program.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    if (std::getenv("DISPLAY") != nullptr)
        XSetErrorHandler(ignoreXErrors);
    return RUN_ALL_TESTS();
}

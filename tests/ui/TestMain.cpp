#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The theme draws text, so JUCE's message manager and fonts are up for the whole run; no display is needed.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

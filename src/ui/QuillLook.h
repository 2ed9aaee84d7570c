#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillui
{
/** The shared dark theme: gradient buttons with a cyan accent, square check boxes, flat combo boxes and
    a thin slider bar, on the framework's dark scheme for everything else. Buttons pick a style through
    their component properties (see ButtonStyle). A toggle button that is on is drawn as a primary one.

    Constructed only as the base of the application's and the library's looks. A window owns its look
    as a member, installs it with setLookAndFeel and sets it back to none in its destructor before its
    children go. Message thread only; keeps no state between paints. */
class QuillLook : public juce::LookAndFeel_V4
{
public:
    QuillLook();
    ~QuillLook() override = default;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    /** Whether drawButtonText cuts the button's caption short (with an ellipsis) at the button's present
        size, so that the whole caption has to be offered another way. */
    virtual bool shortensCaption(const juce::TextButton& button);
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
};
} // namespace quillui

namespace quillmere
{
/** The application's theme: the shared one plus the small step buttons of the normalisation target
    sliders (recognised by a slider name containing "Normalize target"), the scissors of the "cut"
    icon, the editor's file drop area and the rows of the folder tree. */
class QuillLook : public quillui::QuillLook
{
public:
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    bool shortensCaption(const juce::TextButton& button) override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
};
} // namespace quillmere

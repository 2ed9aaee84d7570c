#pragma once

#include "library/QuillLibraryPanel.h"
#include "ui/TipWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillmere
{
/** The content of the library window: a panel on the import library and one on the Yamaha library,
    and a button that switches between the import view (the import library alone, as an instrument
    library with expandable samples) and the Yamaha view (both libraries side by side, Performances
    copied between them by dragging). It is the drag-and-drop container of its two panels.

    Message thread only. */
class QuillLibraryBrowser : public juce::Component, public juce::DragAndDropContainer
{
public:
    QuillLibraryBrowser(std::shared_ptr<QuillLibrary> importLibrary, std::shared_ptr<QuillLibrary> yamahaLibrary);
    ~QuillLibraryBrowser() override;

    /** Shows the Yamaha view (true) or the import view. Ignored while either panel is busy or has a
        chooser or dialog open. */
    void setYamahaView(bool yamahaView);
    bool isYamahaView() const noexcept { return yamahaView; }

    void paint(juce::Graphics&) override;
    void resized() override;

    QuillLibraryPanel importPanel;
    QuillLibraryPanel yamahaPanel;
    /** Told after every view change (true: the Yamaha view), e.g. to retitle the window. */
    std::function<void(bool yamahaView)> viewChanged;
    juce::TextButton buildButton;

private:
    bool yamahaView = false;
    quillui::TipWindow tooltips{this}; // the library window's own: no other shows tips on it
};
} // namespace quillmere

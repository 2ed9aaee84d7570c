#include "dialogs/ModalDialog.h"

namespace quillmere
{
juce::DialogWindow* showModalDialog(std::unique_ptr<juce::Component> content, const juce::String& title,
                                    juce::Colour background)
{
    const auto width = content->getWidth();
    const auto height = content->getHeight();
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.content.setOwned(content.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    auto* window = options.launchAsync();
    // JUCE 7 sizes the window for its own title bar before it switches to the native one, which would
    // leave the content taller and wider than it asked for.
    window->setContentComponentSize(width, height);
    return window;
}
} // namespace quillmere

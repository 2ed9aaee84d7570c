#include "dialogs/WindowDriver.h"

namespace quillmere::test
{
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

juce::DialogWindow* launchDialog(std::unique_ptr<juce::Component> content, const juce::String& title)
{
    const auto size = content->getBounds().getBottomRight();
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content.release());
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour(0xff04141d);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    // JUCE 7 sizes the window for its own title bar before switching to the native one, which leaves
    // the content 2 x 28 pixels larger than it asked for.
    window->setContentComponentSize(size.x, size.y);
    // Until X has made the window active it may take the focus away again, and a field losing the
    // focus commits what it holds.
    const juce::Component::SafePointer<juce::DialogWindow> shown(window);
    pumpUntil([&] { return shown == nullptr || shown->isActiveWindow(); }, std::chrono::seconds(2));
    pump();
    return window;
}

juce::AlertWindow* shownAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            return alert;
    return nullptr;
}

juce::Button* findButton(juce::Component& parent, const juce::String& caption)
{
    return findDescendant<juce::Button>(parent, [&](juce::Button& b) { return b.getButtonText() == caption; });
}

juce::Component* findNamed(juce::Component& parent, const juce::String& name)
{
    return findDescendant<juce::Component>(parent, [&](juce::Component& c) { return c.getName() == name; });
}

void click(juce::Button& button)
{
    button.triggerClick();
    pump();
}
} // namespace quillmere::test

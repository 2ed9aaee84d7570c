#pragma once

#include "engine/session/Session.h"
#include "support/TempFolder.h"
#include "support/windows/Driving.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>

/** What the editor's window tests share: whether a display is there, running the message loop until
    something happened, finding a window's widgets by their names, a Session with an editor window, and
    pictures of windows for a person to look at. */
namespace quillmere::test
{
/** Real windows need a display (xvfb-run); without one the tests that open them skip. */
inline bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

inline void pumpFor(std::chrono::milliseconds time)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(time.count()));
}

/** The first component of type T below parent (at any depth) whose name or button text is name. */
template <typename T> T* findChild(juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*>(child))
        {
            const auto* button = dynamic_cast<juce::Button*>(child);
            if (child->getName() == name || (button != nullptr && button->getButtonText() == name))
                return typed;
        }
        if (auto* found = findChild<T>(*child, name))
            return found;
    }
    return nullptr;
}

/** The window of type T on screen whose title is title, or null. Alert windows and dialog windows are
    top-level components of the desktop. */
template <typename T> T* findWindow(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<T*>(desktop.getComponent(i)); window != nullptr && window->getName() == title)
            return window;
    return nullptr;
}

/** Waits for the alert titled title, presses its button caption and lets its answer arrive; false when
    no such alert came up. */
inline bool answerAlert(const juce::String& title, const juce::String& caption)
{
    juce::AlertWindow* alert = nullptr;
    if (! pumpUntil([&] { return (alert = findWindow<juce::AlertWindow>(title)) != nullptr; }))
        return false;
    const juce::Component::SafePointer<juce::AlertWindow> shown(alert);
    alert->triggerButtonClick(caption);
    return pumpUntil([&] { return shown == nullptr; }); // deleted once its answer was delivered
}

/** Saves a picture of the component as name plus ".png" in the folder QUILLMERE_SHOT_DIR names, when it
    is set, for a person to look at. */
inline void saveShot(juce::Component& component, const juce::String& name)
{
    const char* folder = std::getenv("QUILLMERE_SHOT_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    juce::FileOutputStream out(juce::File(folder).getChildFile(name + ".png"));
    if (! out.openedOk())
        return;
    out.setPosition(0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream(component.createComponentSnapshot(component.getLocalBounds()), out);
}

/** A real Session, a component that owns an editor window, and the window while it exists; the window
    is deleted with the fixture, as its owner would. */
template <typename Content> struct WindowFixture
{
    TempFolder folder;
    Session session;
    juce::Component owner;
    juce::Component::SafePointer<juce::DialogWindow> window;

    ~WindowFixture() { delete window.getComponent(); }

    Content* content() const
    {
        return window != nullptr ? dynamic_cast<Content*>(window->getContentComponent()) : nullptr;
    }
};
} // namespace quillmere::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>

/** What the editor's window tests share: whether a display is there, running the message loop until
    something happened, and finding a window's widgets by their component names. */
namespace quillmere::test
{
/** Real windows need a display (xvfb-run); without one the tests that open them skip. */
inline bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

/** Runs the message loop until done holds or the time is up; returns done(). */
template <typename Predicate> bool pumpUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! done() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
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
} // namespace quillmere::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>

/** What the window tests of every area share to drive real components: the message loop run until
    something happened, and the widgets below a component. Message thread only. */
namespace quillmere::test
{
/** Runs the message loop, and with it timers, posted calls and repaints, until done holds or limit has
    passed; returns whether done held. done is asked before the first run, so a wait for what already
    holds runs no messages. */
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

/** The first component of type T below parent, at any depth and each parent before its children, that
    passes test; null when none does. parent itself is not a candidate. */
template <typename T>
T* findDescendant(
    juce::Component& parent, const std::function<bool(T&)>& test = [](T&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<T*>(child); match != nullptr && test(*match))
            return match;
        if (auto* deeper = findDescendant<T>(*child, test))
            return deeper;
    }
    return nullptr;
}
} // namespace quillmere::test

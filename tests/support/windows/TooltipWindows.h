#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Which tooltip windows would show a tip for a component, for the window tests of every area. */
namespace quillmere::test
{
/** The tooltip windows within the top-level window of component that would show a tip for it, by the rules
    a JUCE tooltip window follows each time it looks under the mouse: a tooltip window inside a window
    serves only the components of that same window, draws the tip inside its parent (which must be
    showing for the tip to be seen), and has a tip for the component. JUCE offers tips only while the
    program is in the foreground (see bringToForeground). */
inline std::vector<juce::TooltipWindow*> tooltipWindowsShowing(juce::Component& component)
{
    std::vector<juce::TooltipWindow*> found;
    std::function<void(juce::Component&)> visit = [&](juce::Component& candidate)
    {
        if (auto* window = dynamic_cast<juce::TooltipWindow*>(&candidate))
            if (const auto* parent = window->getParentComponent(); parent != nullptr && parent->isShowing() &&
                                                                   window->getPeer() == component.getPeer() &&
                                                                   window->getTipFor(component).isNotEmpty())
                found.push_back(window);
        for (auto* child : candidate.getChildren())
            visit(*child);
    };
    visit(*component.getTopLevelComponent());
    return found;
}

/** Gives the shown window keyboard focus, which makes the program the foreground one on X11; false when
    that did not happen within a few seconds. */
inline bool bringToForeground(juce::Component& window)
{
    for (int i = 0; i < 1000 && ! juce::Process::isForegroundProcess(); ++i)
    {
        if (auto* peer = window.getPeer())
            peer->grabFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return juce::Process::isForegroundProcess();
}
} // namespace quillmere::test

#include "ui/TipWindow.h"

#include "ui/QuillLook.h"

namespace quillui
{
namespace
{
/** The whole caption of a button whose look cuts it short, else nothing. */
juce::String shortenedCaption(juce::Component& component)
{
    auto* button = dynamic_cast<juce::TextButton*>(&component);
    if (button == nullptr)
        return {};
    auto* look = dynamic_cast<QuillLook*>(&button->getLookAndFeel());
    return look != nullptr && look->shortensCaption(*button) ? button->getButtonText() : juce::String();
}
} // namespace

TipWindow::TipWindow(juce::Component* parent, std::function<bool()> servingNow)
    : juce::TooltipWindow(parent, 600), serving(std::move(servingNow))
{
}

juce::String TipWindow::getTipFor(juce::Component& component)
{
    if (serving && ! serving())
        return {};
    const auto own = juce::TooltipWindow::getTipFor(component);
    const auto caption = shortenedCaption(component);
    // The caption is offered when JUCE would offer the button's own tip: in the foreground, with no
    // mouse button held and no modal component in the way.
    if (caption.isEmpty() || ! juce::Process::isForegroundProcess() ||
        juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
        component.isCurrentlyBlockedByAnotherModalComponent())
        return own;
    return own.isEmpty() ? caption : caption + "\n" + own;
}
} // namespace quillui

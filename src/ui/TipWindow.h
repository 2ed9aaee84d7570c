#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillui
{
/** The tooltip window of one top-level window. JUCE shows a tooltip window's tips inside its parent and
    only for components on its parent's own window, so each window needs one of its own whose parent
    is showing. It shows the tip of the component under the mouse after 600 ms; over a button whose
    look (a QuillLook) cuts its caption short, the tip begins with the whole caption.

    serving, when given, is asked before every tip: while it answers false this window shows none,
    leaving the components to another tooltip window of the same top-level window (the editor's own,
    while the editor is shown). Message thread only. */
class TipWindow final : public juce::TooltipWindow
{
public:
    explicit TipWindow(juce::Component* parent, std::function<bool()> serving = {});

    juce::String getTipFor(juce::Component& component) override;

private:
    std::function<bool()> serving;
};
} // namespace quillui

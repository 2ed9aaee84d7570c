/*
 * Walks a component tree recursively, each parent before its children, and adds or removes one key
 * listener on every component it reaches; the recursion goes as deep as the tree.
 */
#include "ui/KeyListening.h"

namespace quillui
{
void forEachComponent(juce::Component& root, const std::function<void(juce::Component&)>& visit)
{
    visit(root);
    for (auto* child : root.getChildren())
        forEachComponent(*child, visit);
}

void listenToKeys(juce::Component& root, juce::KeyListener& listener)
{
    forEachComponent(root, [&listener](juce::Component& component) { component.addKeyListener(&listener); });
}

void stopListeningToKeys(juce::Component& root, juce::KeyListener& listener)
{
    forEachComponent(root, [&listener](juce::Component& component) { component.removeKeyListener(&listener); });
}
} // namespace quillui

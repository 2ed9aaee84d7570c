/*
 * Holds the design being edited together with a fallback title, and maps each DesignColour to the
 * matching colour field.
 */
#include "dialogs/DesignDraft.h"

namespace quillmere
{
DesignDraft::DesignDraft(DecentTemplate start, juce::String defaultTitle)
    : current(std::move(start)), fallbackTitle(std::move(defaultTitle))
{
}

DesignDraft::Texts DesignDraft::fieldTexts() const
{
    // The fallback only fills an empty title for display; because the editor writes the fields
    // back through setTexts, it then becomes the stored title.
    return {current.title.isEmpty() ? fallbackTitle : current.title, current.description, current.credit};
}

void DesignDraft::setTexts(const Texts& texts)
{
    current.title = texts.title;
    current.description = texts.description;
    current.credit = texts.credit;
}

juce::Colour DesignDraft::colour(DesignColour which) const noexcept
{
    switch (which)
    {
    case DesignColour::background:
        return current.background;
    case DesignColour::text:
        return current.text;
    case DesignColour::accent:
        // Accent falls through to the shared return below, which also answers any value outside
        // the three named cases.
        break;
    }
    return current.accent;
}

void DesignDraft::setColour(DesignColour which, juce::Colour colour) noexcept
{
    switch (which)
    {
    case DesignColour::background:
        current.background = colour;
        return;
    case DesignColour::text:
        current.text = colour;
        return;
    case DesignColour::accent:
        current.accent = colour;
        return;
    }
}
} // namespace quillmere

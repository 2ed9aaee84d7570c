#pragma once

#include "export/DecentTemplate.h"

namespace quillmere
{
/** The three colours of a design, in the order of their buttons. */
enum class DesignColour
{
    background,
    text,
    accent,
};

/** The design editor's working copy of a design and the rules between it and the editor's fields.

    The fields show the design's texts, with the default title standing in for an empty title; every
    edit of a field copies all three texts back (setTexts), so a design's title becomes the default
    title unless the user clears the field. The preview draws the default title while the title is
    empty. Message thread only, like its editor. */
class DesignDraft
{
public:
    struct Texts
    {
        juce::String title;
        juce::String description;
        juce::String credit;
    };

    DesignDraft(DecentTemplate start, juce::String defaultTitle);

    const DecentTemplate& design() const noexcept { return current; }
    const juce::String& defaultTitle() const noexcept { return fallbackTitle; }

    /** What the fields show for the design as it stands. */
    Texts fieldTexts() const;
    /** The fields' texts, as typed. */
    void setTexts(const Texts& texts);

    juce::Colour colour(DesignColour which) const noexcept;
    void setColour(DesignColour which, juce::Colour colour) noexcept;

    /** A null image removes the picture. */
    void setLogo(const juce::Image& picture) { current.logo = picture; }
    void setBackgroundImage(const juce::Image& picture) { current.backgroundImage = picture; }

    /** A loaded template replaces every field, pictures included. */
    void replace(DecentTemplate loaded) { current = std::move(loaded); }
    /** Back to the default design. */
    void reset() { current = DecentTemplate(); }

    /** The artwork as it will be exported. */
    juce::Image preview() const { return current.render(fallbackTitle); }

    /** Texts longer than these are not accepted by the fields. */
    static constexpr int titleLength = 100;
    static constexpr int descriptionLength = 500;
    static constexpr int creditLength = 160;

private:
    DecentTemplate current;
    juce::String fallbackTitle;
};
} // namespace quillmere

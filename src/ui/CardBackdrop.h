#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillui
{
/** A design::card with the drawing that lies on it, rendered once and then copied. Filling a large
    card's gradient costs milliseconds on every paint; copying costs a tenth of one, because the body
    between the rounded ends is kept as an opaque image that copies without blending. For views that
    repaint many times a second.

    Two layers are kept: the decoration, which must draw the same for the same size and is rendered
    again only when the bounds or the context's pixel scale change; and optional content over it, which
    the caller says when to draw again. Content lies in the body, at least 9 from the top and bottom
    edges, and is clipped there. Message thread only. */
class CardBackdrop
{
public:
    using Drawing = std::function<void(juce::Graphics&)>;

    /** Draws the card and its decoration over bounds (the component's local bounds). */
    void draw(juce::Graphics& g, juce::Rectangle<int> bounds, const Drawing& decorate);

    /** Content over the decoration, and whether it differs from the content drawn last time. */
    struct Layer
    {
        Drawing content;
        bool changed = false;
    };

    /** The same with a layer over the decoration, drawn again only when it changed or the decoration
        itself was rendered again. */
    void draw(juce::Graphics& g, juce::Rectangle<int> bounds, const Drawing& decorate, const Layer& layer);

private:
    /** Renders the card and decoration again when bounds or scale differ; true when it did. */
    bool prepare(juce::Rectangle<int> bounds, float scale, const Drawing& decorate);
    void place(juce::Graphics& g, const juce::Image& image, int row) const;
    /** Makes composed a copy of body, reusing composed's pixels when it has body's size and format. */
    void copyBody();

    juce::Rectangle<int> renderedBounds;
    float renderedScale = 0.0f;
    // Rows of the rendered image, at the rendered scale: the two rounded ends keep their transparent
    // corners, the body between them is opaque.
    int bodyRow = 0;
    int bottomRow = 0;
    juce::Image top;
    juce::Image body;
    juce::Image bottom;
    juce::Image composed; // the body with the content drawn over it
    bool composedValid = false;
};
} // namespace quillui

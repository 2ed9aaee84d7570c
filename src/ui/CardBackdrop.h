#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillui
{
/** A design::card with the static drawing that lies on it (a grid, say), rendered once per size and
    scale and then copied. Filling a large card's gradient costs milliseconds on every paint; copying
    costs a tenth of one, because the body between the rounded ends is kept as an opaque image that
    copies without blending. For views that repaint many times a second.

    decorate must draw the same for the same size: the copy is made again only when the bounds or the
    context's pixel scale change. Message thread only. */
class CardBackdrop
{
public:
    void draw(juce::Graphics& g, juce::Rectangle<int> bounds, const std::function<void(juce::Graphics&)>& decorate);

private:
    void render(juce::Rectangle<int> bounds, float scale, const std::function<void(juce::Graphics&)>& decorate);

    juce::Rectangle<int> renderedBounds;
    float renderedScale = 0.0f;
    // Rows of the rendered image, at the rendered scale: the two rounded ends keep their transparent
    // corners, the body between them is opaque.
    int bodyRow = 0;
    int bottomRow = 0;
    juce::Image top;
    juce::Image body;
    juce::Image bottom;
};
} // namespace quillui

#include "ui/CardBackdrop.h"

#include "ui/Design.h"

#include <cmath>

namespace quillui
{
namespace
{
float pixelScale(juce::Graphics& g)
{
    return std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}
} // namespace

bool CardBackdrop::prepare(juce::Rectangle<int> bounds, float scale, const Drawing& decorate)
{
    if (bounds == renderedBounds && scale == renderedScale)
        return false;

    renderedBounds = bounds;
    renderedScale = scale;
    composedValid = false;
    const auto width = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getWidth()) * scale)));
    const auto height = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getHeight()) * scale)));

    juce::Image whole(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(whole);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setOrigin(-bounds.getPosition());
        design::card(g, bounds.toFloat());
        if (decorate)
            decorate(g);
    }

    // The corner radius is 8; one more row covers its antialiased edge.
    bodyRow = std::min(height / 2, static_cast<int>(std::ceil(9.0f * scale)));
    bottomRow = height - bodyRow;
    top = whole.getClippedImage({0, 0, width, bodyRow}).createCopy();
    bottom = whole.getClippedImage({0, bottomRow, width, height - bottomRow}).createCopy();
    body = bottomRow > bodyRow
               ? whole.getClippedImage({0, bodyRow, width, bottomRow - bodyRow}).convertedToFormat(juce::Image::RGB)
               : juce::Image();
    return true;
}

void CardBackdrop::place(juce::Graphics& g, const juce::Image& image, int row) const
{
    if (! image.isValid())
        return;
    if (renderedScale == 1.0f)
        g.drawImageAt(image, renderedBounds.getX(), renderedBounds.getY() + row);
    else
        g.drawImageTransformed(image, juce::AffineTransform::translation(0.0f, static_cast<float>(row))
                                          .scaled(1.0f / renderedScale)
                                          .translated(renderedBounds.getPosition().toFloat()));
}

void CardBackdrop::draw(juce::Graphics& g, juce::Rectangle<int> bounds, const Drawing& decorate)
{
    if (bounds.isEmpty())
        return;
    prepare(bounds, pixelScale(g), decorate);
    place(g, top, 0);
    place(g, body, bodyRow);
    place(g, bottom, bottomRow);
}

void CardBackdrop::draw(juce::Graphics& g, juce::Rectangle<int> bounds, const Drawing& decorate, const Layer& layer)
{
    if (bounds.isEmpty())
        return;
    prepare(bounds, pixelScale(g), decorate);
    if (body.isValid() && (! composedValid || layer.changed))
    {
        composed = body.createCopy();
        juce::Graphics over(composed);
        over.addTransform(juce::AffineTransform::translation(-bounds.getPosition().toFloat())
                              .scaled(renderedScale)
                              .translated(0.0f, static_cast<float>(-bodyRow)));
        if (layer.content)
            layer.content(over);
        composedValid = true;
    }
    place(g, top, 0);
    place(g, composedValid ? composed : body, bodyRow);
    place(g, bottom, bottomRow);
}
} // namespace quillui

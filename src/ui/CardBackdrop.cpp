#include "ui/CardBackdrop.h"

#include "ui/Design.h"

#include <cmath>

namespace quillui
{
void CardBackdrop::render(juce::Rectangle<int> bounds, float scale,
                          const std::function<void(juce::Graphics&)>& decorate)
{
    renderedBounds = bounds;
    renderedScale = scale;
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
}

void CardBackdrop::draw(juce::Graphics& g, juce::Rectangle<int> bounds,
                        const std::function<void(juce::Graphics&)>& decorate)
{
    if (bounds.isEmpty())
        return;
    const auto scale = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (bounds != renderedBounds || scale != renderedScale)
        render(bounds, scale, decorate);

    const auto place = [&](const juce::Image& image, int row)
    {
        if (! image.isValid())
            return;
        if (scale == 1.0f)
            g.drawImageAt(image, bounds.getX(), bounds.getY() + row);
        else
            g.drawImageTransformed(image, juce::AffineTransform::translation(0.0f, static_cast<float>(row))
                                              .scaled(1.0f / scale)
                                              .translated(bounds.getPosition().toFloat()));
    };
    place(top, 0);
    place(body, bodyRow);
    place(bottom, bottomRow);
}
} // namespace quillui

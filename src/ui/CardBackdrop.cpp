/*
 * Renders a card and its decoration once, at the context's physical pixel scale, cuts the image
 * into top, body and bottom strips, and pastes those on each paint. prepare decides whether to
 * render again by comparing bounds and scale with the last render. The layered draw also keeps
 * composed, a copy of the body with the caller's content over it, redrawn only when the layer
 * reports a change or prepare has cleared composedValid. place maps every strip back to component
 * coordinates.
 */
#include "ui/CardBackdrop.h"

#include "ui/Design.h"

#include <cmath>
#include <cstring>

namespace quillui
{
namespace
{
float pixelScale(juce::Graphics& g)
{
    // Never below 1, so the image has at least one pixel per logical pixel.
    return std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}
} // namespace

bool CardBackdrop::prepare(juce::Rectangle<int> bounds, float scale, const Drawing& decorate)
{
    if (bounds == renderedBounds && scale == renderedScale)
        return false;

    renderedBounds = bounds;
    renderedScale = scale;
    // Any new render discards the composed content, so the layered draw paints its content onto
    // the new body.
    composedValid = false;
    // For a width of 301 at scale 1.5, ceil(451.5) gives 452 image pixels; the minimum is 1.
    const auto width = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getWidth()) * scale)));
    const auto height = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getHeight()) * scale)));

    juce::Image whole(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(whole);
        g.addTransform(juce::AffineTransform::scale(scale));
        // The scale is applied first, then the origin, so the bounds' top-left lands on image
        // pixel (0, 0) and the card draws in component coordinates.
        g.setOrigin(-bounds.getPosition());
        design::card(g, bounds.toFloat());
        if (decorate)
            decorate(g);
    }

    // The corner radius is 8; one more row covers its antialiased edge.
    bodyRow = std::min(height / 2, static_cast<int>(std::ceil(9.0f * scale)));
    // The cap at half the height lets the ends meet on a short card: 12 rows at scale 1 give
    // min(6, 9) = 6, and the body is empty.
    bottomRow = height - bodyRow;
    top = whole.getClippedImage({0, 0, width, bodyRow}).createCopy();
    bottom = whole.getClippedImage({0, bottomRow, width, height - bottomRow}).createCopy();
    // Converting to RGB drops alpha, so the body copies without blending; when the ends meet, it
    // is an invalid image, which place skips.
    body = bottomRow > bodyRow
               ? whole.getClippedImage({0, bodyRow, width, bottomRow - bodyRow}).convertedToFormat(juce::Image::RGB)
               : juce::Image();
    return true;
}

void CardBackdrop::place(juce::Graphics& g, const juce::Image& image, int row) const
{
    if (! image.isValid())
        return;
    // At scale 1, pixels are copied as they are; otherwise the strip moves down by its row in
    // image pixels, then shrinks by 1/scale, so at scale 2, row 18 lands 9 below the top.
    if (renderedScale == 1.0f)
        g.drawImageAt(image, renderedBounds.getX(), renderedBounds.getY() + row);
    else
        g.drawImageTransformed(image, juce::AffineTransform::translation(0.0f, static_cast<float>(row))
                                          .scaled(1.0f / renderedScale)
                                          .translated(renderedBounds.getPosition().toFloat()));
}

void CardBackdrop::copyBody()
{
    // A view that repaints its layer on every frame (a drag) would otherwise take a fresh image each
    // time, and the system hands a large allocation over as new pages, each cleared on first touch.
    if (! composed.isValid() || composed.getBounds() != body.getBounds() || composed.getFormat() != body.getFormat() ||
        composed.getReferenceCount() > 1)
    {
        composed = body.createCopy();
        return;
    }
    const juce::Image::BitmapData from(body, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(composed, juce::Image::BitmapData::writeOnly);
    // Rows are copied one at a time, width times pixel stride, because the line stride of either
    // image may be wider than that.
    const auto rowBytes = static_cast<size_t>(from.width) * static_cast<size_t>(from.pixelStride);
    for (int y = 0; y < from.height; ++y)
        std::memcpy(to.getLinePointer(y), from.getLinePointer(y), rowBytes);
}

void CardBackdrop::draw(juce::Graphics& g, juce::Rectangle<int> bounds, const Drawing& decorate)
{
    if (bounds.isEmpty())
        return;
    // Only the decoration is drawn here, so whether prepare rendered again makes no difference.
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
    // With no body (the ends meet), there is nowhere for content to go, and none is drawn.
    if (body.isValid() && (! composedValid || layer.changed))
    {
        copyBody();
        juce::Graphics over(composed);
        // Maps component coordinates to composed's pixels: remove the bounds' position, scale to
        // image pixels, then move up by bodyRow image rows; anything outside the body falls off
        // the image.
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

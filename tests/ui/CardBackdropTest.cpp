/*
 * Checks CardBackdrop, which draws a card, a decoration layer and a content layer given with a
 * changed flag, against drawing the same three layers directly. Each test paints into window
 * images at scale 1 and 2, filled first with a fixed ground colour. The tests check that the
 * output matches direct drawing, that content is redrawn only when flagged as changed or when the
 * bounds change, and that redrawn content fully replaces the old.
 */
#include "ui/CardBackdrop.h"

#include "ui/Design.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillui
{
namespace
{
// Fills every window image before painting, so the card and layers are composited over the same
// opaque ground in both paths.
const juce::Colour behind{0xff08151e};

void decoration(juce::Graphics& g)
{
    g.setColour(design::border.withAlpha(0.32f));
    // Translucent 0.7-wide bars at fractional x positions 20.3, 57.3 and so on up to 279.3 give
    // antialiased edges, so a copy made at the wrong pixel grid differs from direct drawing.
    for (int x = 20; x < 300; x += 37)
        g.fillRect(juce::Rectangle<float>(static_cast<float>(x) + 0.3f, 20.0f, 0.7f, 140.0f));
}

void content(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xff42bfe7).withAlpha(0.86f));
    // The fill and the text use fractional or translucent values for the same reason: blending
    // errors in a kept copy show up as channel differences.
    g.fillRect(juce::Rectangle<float>(40.5f, 60.25f, 200.0f, 30.5f));
    g.setColour(design::text);
    g.drawText("0:01", juce::Rectangle<int>(60, 30, 55, 18), juce::Justification::centredLeft, true);
}

/** The largest difference of any channel of any pixel. */
int largestDifference(const juce::Image& a, const juce::Image& b)
{
    // Only red, green and blue are compared. Both images must be the same size, since the loops
    // follow a alone.
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            largest = std::max({largest, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                                std::abs(p.getBlue() - q.getBlue())});
        }
    return largest;
}

/** A window's backing image at the given pixel scale, painted by paint in component coordinates. */
juce::Image window(float scale, const std::function<void(juce::Graphics&)>& paint)
{
    // The image has the scaled pixel size, 640 by 360 at scale 2. The transform then lets paint
    // work in 320 by 180 component coordinates.
    juce::Image image(juce::Image::RGB, static_cast<int>(320 * scale), static_cast<int>(180 * scale), true);
    juce::Graphics g(image);
    // The ground is filled before the transform is added, so it covers every pixel at either
    // scale.
    g.fillAll(behind);
    g.addTransform(juce::AffineTransform::scale(scale));
    paint(g);
    return image;
}

TEST(CardBackdropTest, ACopyLooksLikeTheCardDrawnDirectly)
{
    const juce::Rectangle<int> bounds(0, 0, 320, 180);
    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        CardBackdrop backdrop;
        const auto direct = window(scale,
                                   [&](juce::Graphics& g)
                                   {
                                       design::card(g, bounds.toFloat());
                                       decoration(g);
                                       content(g);
                                   });
        const auto copied = window(scale,
                                   [&](juce::Graphics& g) {
                                       backdrop.draw(g, bounds, decoration, {content, true});
                                   });
        // A difference of up to 3 per channel is allowed between the copied and the direct result,
        // for rounding in the copy.
        EXPECT_LE(largestDifference(direct, copied), 3);

        // Drawn again without change, the kept copy is the same.
        const auto again = window(scale,
                                  [&](juce::Graphics& g) {
                                      // Unchanged content reuses the kept copy, so the result must
                                      // match the previous one exactly.
                                      backdrop.draw(g, bounds, decoration, {content, false});
                                  });
        EXPECT_EQ(largestDifference(copied, again), 0);
    }
}

TEST(CardBackdropTest, ContentIsDrawnAgainOnlyWhenItChangedOrTheSizeDid)
{
    CardBackdrop backdrop;
    int drawn = 0;
    const auto counting = [&](juce::Graphics& g)
    {
        ++drawn;
        content(g);
    };
    // The rendered image is thrown away; only the number of content draws matters here.
    const auto paint = [&](juce::Rectangle<int> bounds, bool changed) {
        window(1.0f, [&](juce::Graphics& g) { backdrop.draw(g, bounds, decoration, {counting, changed}); });
    };

    paint({0, 0, 320, 180}, false); // nothing kept yet: drawn
    paint({0, 0, 320, 180}, false);
    // The second paint has the same bounds and no change, so the kept content is reused and the
    // count stays at 1.
    EXPECT_EQ(drawn, 1);
    paint({0, 0, 320, 180}, true);
    EXPECT_EQ(drawn, 2);
    paint({0, 0, 300, 180}, false); // a new size renders everything again
    EXPECT_EQ(drawn, 3);
}
} // namespace

// A layer drawn again goes over a copy of the body made in the pixels of the last one: nothing of the
// content before may show through.
TEST(CardBackdropTest, ContentDrawnAgainLooksLikeContentDrawnOnce)
{
    const juce::Rectangle<int> bounds(0, 0, 320, 180);
    const auto other = [](juce::Graphics& g)
    {
        g.setColour(juce::Colours::orange);
        g.fillRect(juce::Rectangle<float>(30.25f, 20.5f, 250.0f, 120.0f));
    };
    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        CardBackdrop again;
        // An orange block covering most of the card is drawn first and kept. Its image is
        // discarded; it only fills the backdrop's stored state.
        window(scale, [&](juce::Graphics& g) { again.draw(g, bounds, decoration, {other, true}); });
        const auto redrawn = window(scale,
                                    [&](juce::Graphics& g) {
                                        again.draw(g, bounds, decoration, {content, true});
                                    });
        CardBackdrop once;
        const auto drawnOnce = window(scale,
                                      [&](juce::Graphics& g) {
                                          once.draw(g, bounds, decoration, {content, true});
                                      });
        // Exact equality with a fresh backdrop: any orange left from the earlier content would
        // change some pixels.
        EXPECT_EQ(largestDifference(redrawn, drawnOnce), 0);
    }
}
} // namespace quillui

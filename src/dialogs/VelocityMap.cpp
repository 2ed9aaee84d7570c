/*
 * Draws the mapping review's key-by-velocity map and turns mouse gestures on it into edits on the
 * owning dialog. Every call rebuilds a VelocityMapGeometry from the component's size and the
 * review's note window, so no position is cached. Hover tracking finds the zone edge nearest the
 * pointer. A left press on an edge starts an edit that mouseDrag feeds and mouseUp ends, a press
 * elsewhere in the grid selects a zone, and a press on the piano strip plays a note. hoverIndex
 * and dragIndex hold layers().size() to mean no zone.
 */
#include "dialogs/MappingReviewViews.h"

#include "instrument/ExportNaming.h"

#include <algorithm>
#include <map>

namespace quillmere
{
namespace
{
juce::String noteName(int note)
{
    return juce::String(ExportNaming::noteName(note, AudioNameTarget::mainStage));
}

/** Velocity layers are told apart by colour: their recorded velocity, else the middle of their range. */
juce::Colour velocityColour(const VelocityLayer& layer)
{
    // Without a recorded velocity the range midpoint is used: vl 64 and vh 127 give 95, which
    // falls in the third band.
    const int v = layer.velocity.value_or((layer.mapping.vl + layer.mapping.vh) / 2);
    if (v < 33)
        return juce::Colour(0xff28666c);
    if (v <= 64)
        return juce::Colour(0xff355f90);
    if (v <= 96)
        return juce::Colour(0xff614b87);
    return juce::Colour(0xff967021);
}
} // namespace

SoundFontVelocityPreview::VelocityMap::VelocityMap(SoundFontVelocityPreview& owner) : dialog(owner) {}

VelocityMapGeometry SoundFontVelocityPreview::VelocityMap::geometry() const
{
    return {float(getWidth()), float(getHeight()), dialog.review.noteWindow()};
}

juce::Rectangle<float> SoundFontVelocityPreview::VelocityMap::zone(size_t layer) const
{
    if (! dialog.review.sampleVisible(layer))
        return {};
    return geometry().zone(dialog.review.layers()[layer].mapping);
}

// Returns one rectangle per layer, empty for hidden samples, so positions in the result are layer
// indexes for hit and topmostZoneAt.
std::vector<juce::Rectangle<float>> SoundFontVelocityPreview::VelocityMap::zones(const VelocityMapGeometry& map) const
{
    std::vector<juce::Rectangle<float>> all;
    const auto& layers = dialog.review.layers();
    for (size_t i = 0; i < layers.size(); ++i)
        all.push_back(dialog.review.sampleVisible(i) ? map.zone(layers[i].mapping) : juce::Rectangle<float>());
    return all;
}

std::optional<size_t> SoundFontVelocityPreview::VelocityMap::topmostZoneAt(juce::Point<float> point) const
{
    const auto all = zones(geometry());
    // Walks from the last layer back, so where zones overlap the higher index wins.
    for (size_t i = all.size(); i-- > 0;)
        if (all[i].contains(point))
            return i;
    return std::nullopt;
}

void SoundFontVelocityPreview::VelocityMap::hit(juce::Point<float> point)
{
    // Empty rectangles never match, so a hidden layer cannot be hovered.
    const auto hover = VelocityMapGeometry::hit(zones(geometry()), point);
    hoverIndex = hover.index;
    hoverUpper = hover.upper;
    hoverVelocity = hover.velocity;
}

//======================================================================================================
// Gestures

void SoundFontVelocityPreview::VelocityMap::mouseMove(const juce::MouseEvent& e)
{
    hit(e.position);
    const auto count = dialog.review.layers().size();
    // No edge keeps the normal cursor; a velocity edge shows the vertical resize cursor and a key
    // edge the horizontal one.
    setMouseCursor(hoverIndex >= count ? juce::MouseCursor::NormalCursor
                   : hoverVelocity     ? juce::MouseCursor::UpDownResizeCursor
                                       : juce::MouseCursor::LeftRightResizeCursor);

    juce::String tip;
    const auto all = zones(geometry());
    // The tooltip names the first layer in index order whose zone holds the pointer; an empty
    // string clears it.
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (! all[i].contains(e.position))
            continue;
        const auto& m = dialog.review.layers()[i].mapping;
        tip = dialog.review.fileName(i) + "\n" + noteName(m.low) + "-" + noteName(m.high) + " / velocity " +
              juce::String(m.vl) + "-" + juce::String(m.vh);
        break;
    }
    setTooltip(tip);
    // Repaints so that paintEdgeFeedback follows the new hover.
    repaint();
}

void SoundFontVelocityPreview::VelocityMap::mouseExit(const juce::MouseEvent&)
{
    // Setting hoverIndex to the layer count means nothing is hovered, so paintEdgeFeedback draws
    // nothing.
    hoverIndex = dialog.review.layers().size();
    repaint();
}

void SoundFontVelocityPreview::VelocityMap::mouseDown(const juce::MouseEvent& e)
{
    const auto count = dialog.review.layers().size();
    // A popup-menu click selects the topmost zone under the pointer and offers to remove it; it
    // never starts a drag.
    if (e.mods.isPopupMenu())
    {
        if (const auto i = topmostZoneAt(e.position))
        {
            dialog.select(*i);
            dialog.removeMenu(*i, e.getScreenPosition());
        }
        return;
    }
    if (! e.mods.isLeftButtonDown())
        return;

    hit(e.position);
    // Takes the edge found by hit; count means the press was not on an edge.
    dragIndex = hoverIndex < count ? hoverIndex : count;
    if (dragIndex < count)
    {
        dragUpper = hoverUpper;
        dragVelocity = hoverVelocity;
        dialog.select(dragIndex);
        // Paired with endMappingEdit in mouseUp, which runs only while dragIndex names a layer.
        dialog.beginMappingEdit();
        dialog.grabKeyboardFocus();
        repaint();
        return;
    }

    const auto map = geometry();
    // A press inside the grid rows but away from any edge only selects; the piano strip lies below
    // gridBottom and is handled next.
    if (e.position.y >= VelocityMapGeometry::gridTop && e.position.y <= map.gridBottom())
    {
        if (const auto i = topmostZoneAt(e.position))
        {
            dialog.select(*i);
            dialog.grabKeyboardFocus();
        }
        return;
    }
    const int key = map.keyAt(e.position);
    if (key >= 0)
    {
        // keyHeld lets mouseUp release the note even if the pointer has left the key.
        keyHeld = true;
        dialog.noteOn(key, int(dialog.velocitySlider.getValue()));
        dialog.grabKeyboardFocus();
    }
}

void SoundFontVelocityPreview::VelocityMap::mouseDrag(const juce::MouseEvent& e)
{
    if (dragIndex >= dialog.review.layers().size())
        return;
    const auto map = geometry();
    if (dragVelocity)
    {
        // velocityAt gives a boundary from 0 to 128, and the upper edge sits above vh, so dragging
        // the top edge to boundary 100 sets vh to 99; a lower edge sets vl to the boundary itself.
        const int v = map.velocityAt(e.position.y);
        dialog.resizeVelocityEdge(dragIndex, dragUpper, dragUpper ? v - 1 : v);
    }
    else
    {
        // Same rule for keys: boundaryAt gives lo to hi + 1, and an upper edge sets high to
        // boundary - 1.
        const int boundary = map.boundaryAt(e.position.x);
        dialog.resizeKeyEdge(dragIndex, dragUpper, dragUpper ? boundary - 1 : boundary);
    }
}

void SoundFontVelocityPreview::VelocityMap::mouseUp(const juce::MouseEvent&)
{
    const auto count = dialog.review.layers().size();
    if (dragIndex < count)
        dialog.endMappingEdit();
    // Resetting to count makes any later drag event without a fresh edge press do nothing.
    dragIndex = count;
    if (keyHeld)
    {
        keyHeld = false;
        dialog.releaseNote();
    }
}

//======================================================================================================
// Painting

void SoundFontVelocityPreview::VelocityMap::paint(juce::Graphics& g)
{
    namespace design = quillui::design;
    const auto map = geometry();
    const float right = map.right();
    const float w = map.width();

    g.fillAll(juce::Colour(0xff0e181e));
    g.setColour(juce::Colour(0xff091e27));
    g.fillRoundedRectangle(58.0f, 40.0f, right - 58.0f, map.gridHeight(), 6.0f);

    g.setColour(design::border.withAlpha(0.24f));
    // Rules at the velocity boundaries 0, 32, 64 and 96; the boundary for 128 is the grid top at y
    // 40, drawn on its own.
    for (int v : {0, 32, 64, 96})
        g.drawHorizontalLine(int(map.velocityY(v)), 58.0f, right);
    g.drawHorizontalLine(40, 58.0f, right);
    for (int v : {0, 32, 64, 96})
        drawReviewText(g, juce::String(v), {9, int(map.velocityY(v)) - 9, 44, 18}, 11, design::muted);
    drawReviewText(g, "127", {9, 40 - 9, 44, 18}, 11, design::muted);
    drawReviewText(g, "Velocity", {7, 7, 90, 24}, 12, design::muted);

    g.setColour(design::border.withAlpha(0.13f));
    // One vertical rule at the left edge of each note in the window.
    for (int n = map.lo(); n <= map.hi(); ++n)
        g.drawVerticalLine(int(map.noteX(n)), 40.0f, map.gridBottom());

    // Zones are painted after the labels and before the keyboard; the edge feedback comes last so
    // its lines sit over the zones.
    paintVelocityLabels(g, map);
    paintZones(g, map);
    paintKeyboard(g, map);

    const auto& review = dialog.review;
    if (! review.fitted())
    {
        // An empty window (lo above hi) is labelled as note 0 to note 0.
        const auto [lo, hi] = map.lo() <= map.hi() ? std::pair{map.lo(), map.hi()} : std::pair{0, 0};
        const bool outside = review.zonesOutsideWindow();
        const auto header = juce::String(review.keyboardKeys()) + " keys" +
                            (outside ? juce::String(" - zones outside view; use Fit Zones")
                                     : " - " + noteName(lo) + " to " + noteName(hi));
        drawReviewText(g, header, {int(w) - 445, 7, 425, 24}, 11, outside ? juce::Colour(0xffffad62) : design::muted);
    }
    paintEdgeFeedback(g, map);
}

void SoundFontVelocityPreview::VelocityMap::paintVelocityLabels(juce::Graphics& g, const VelocityMapGeometry& map) const
{
    const auto& review = dialog.review;
    const auto& layers = review.layers();
    std::map<std::pair<int, int>, size_t> pairs; // (vl, vh) -> first layer with it, sorted by vl then vh
    for (size_t i = 0; i < layers.size(); ++i)
        if (review.sampleVisible(i))
            pairs.emplace(std::pair{layers[i].mapping.vl, layers[i].mapping.vh}, i);

    // The label midpoint lies between the top of vh's row and the bottom of vl's: with a 768 px
    // grid, 0-63 gives (424 + 808) / 2 = 616.
    const auto middle = [&](const std::pair<int, int>& p)
    { return (map.velocityY(p.second + 1) + map.velocityY(p.first)) / 2.0f; };
    // More than 8 distinct ranges, or two neighbours in range order whose midpoints are under 20
    // px apart, counts as crowded; previous starts far off, so the first range never trips it.
    bool crowded = pairs.size() > 8;
    float previous = -1000.0f;
    for (const auto& [range, layer] : pairs)
    {
        const float m = middle(range);
        crowded = crowded || std::abs(m - previous) < 20.0f;
        previous = m;
    }

    for (const auto& [range, layer] : pairs)
    {
        // When crowded, only the selected layer's range is labelled, and nothing at all when no
        // layer is selected.
        if (crowded)
        {
            if (! review.hasSelection())
                return;
            const auto& selected = layers[review.selected()].mapping;
            if (range != std::pair{selected.vl, selected.vh})
                continue;
        }
        const float m = middle(range);
        g.setColour(velocityColour(layers[layer]));
        g.fillRect(map.right() + 9.0f, m - 3.0f, 6.0f, 6.0f);
        drawReviewText(
            g, juce::String(range.first) + juce::String(juce::CharPointer_UTF8("\u2013")) + juce::String(range.second),
            {int(map.right() + 20.0f), int(m - 9.0f), 57, 18}, 10, quillui::design::text);
    }
}

void SoundFontVelocityPreview::VelocityMap::paintZones(juce::Graphics& g, const VelocityMapGeometry& map) const
{
    const auto& review = dialog.review;
    const auto& layers = review.layers();
    const auto paintZone = [&](size_t i, bool selected)
    {
        // Invalid mappings are hidden while editing but shown in read-only mode.
        if (! review.readOnly() && review.issues()[i].invalid)
            return;
        const auto z = review.sampleVisible(i) ? map.zone(layers[i].mapping) : juce::Rectangle<float>();
        if (z.isEmpty())
            return;
        const auto c = velocityColour(layers[i]);
        // The body is inset 1.5 px on each side and 2 px top and bottom, clamped so tiny zones
        // never get a negative size.
        const juce::Rectangle<float> body(z.getX() + 1.5f, z.getY() + 2.0f, std::max(z.getWidth() - 3.0f, 0.0f),
                                          std::max(z.getHeight() - 4.0f, 0.0f));
        g.setGradientFill(juce::ColourGradient(c.brighter(selected ? 0.28f : 0.1f), 0.0f, body.getY(), c, 0.0f,
                                               body.getBottom(), false));
        g.fillRoundedRectangle(body, 3.0f);
        g.setColour(c.brighter(0.5f));
        g.drawRoundedRectangle(body, 3.0f, 1.0f);
        // The outline follows the full zone, and two short bars near its left and right ends mark
        // the key edges.
        if (selected)
        {
            g.setColour(juce::Colour(0xffffefb2));
            g.drawRoundedRectangle(z, 4.0f, 1.5f);
            g.fillRoundedRectangle(z.getX() + 4.0f, z.getCentreY() - 6.0f, 1.5f, 12.0f, 1.0f);
            g.fillRoundedRectangle(z.getRight() - 5.0f, z.getCentreY() - 6.0f, 1.5f, 12.0f, 1.0f);
        }
        g.setColour(juce::Colours::white);
        g.setFont(quillui::font(12.0f));
        g.drawFittedText(noteName(layers[i].mapping.root),
                         juce::Rectangle<float>(z.getX() + 3.0f, z.getY() + 2.0f, std::max(z.getWidth() - 6.0f, 0.0f),
                                                std::max(z.getHeight() - 4.0f, 0.0f))
                             .toNearestInt(),
                         juce::Justification::centred, 1, 0.8f);
    };
    // The selected zone is painted last so its highlight lies over any zones it overlaps.
    for (size_t i = 0; i < layers.size(); ++i)
        if (! (review.hasSelection() && i == review.selected()))
            paintZone(i, false);
    if (review.hasSelection())
        paintZone(review.selected(), true);
}

void SoundFontVelocityPreview::VelocityMap::paintKeyboard(juce::Graphics& g, const VelocityMapGeometry& map) const
{
    const float h = map.height();
    g.setColour(juce::Colour(0xff031017));
    g.fillRoundedRectangle(56.0f, h - 86.0f, map.right() - 54.0f, 66.0f, 4.0f);

    // The note sounding in the dialog is tinted cyan on both white and black keys.
    const auto sounding = [&](int n) { return n == dialog.soundingNote; };
    // White keys come first, then black keys on top, because black keys overlap their neighbours.
    for (int n = map.lo(); n <= map.hi(); ++n)
    {
        if (VelocityMapGeometry::isBlack(n))
            continue;
        const auto key = map.pianoKey(n);
        const auto left = sounding(n) ? juce::Colour(0xff63d6e5) : juce::Colour(0xfffafafa);
        const auto right = sounding(n) ? juce::Colour(0xff1a9fb8) : juce::Colour(0xffd6d8da);
        g.setGradientFill(juce::ColourGradient(left, key.getX(), 0.0f, right, key.getRight(), 0.0f, false));
        g.fillRoundedRectangle(key.getX() + 0.3f, key.getY(), key.getWidth() - 0.6f, key.getHeight(), 2.5f);
        // Labels every note divisible by 12.
        if (n % 12 == 0)
            drawReviewText(g, noteName(n),
                           {int(key.getX()), int(key.getBottom() - 17.0f), int(std::max(key.getWidth(), 14.0f)), 15},
                           11, juce::Colour(0xff304653));
    }
    for (int n = map.lo(); n <= map.hi(); ++n)
    {
        if (! VelocityMapGeometry::isBlack(n))
            continue;
        const auto key = map.pianoKey(n);
        g.setColour(juce::Colours::black.withAlpha(0.4f));
        // Shadow offset 1 px right and 2 px down before the key face.
        g.fillRoundedRectangle(key.translated(1.0f, 2.0f), 2.0f);
        const auto left = sounding(n) ? juce::Colour(0xff63d6e5) : juce::Colour(0xff353b40);
        const auto right = sounding(n) ? juce::Colour(0xff1a9fb8) : juce::Colour(0xff101418);
        g.setGradientFill(juce::ColourGradient(left, key.getX(), 0.0f, right, key.getRight(), 0.0f, false));
        g.fillRoundedRectangle(key.getX() + 0.5f, key.getY(), key.getWidth() - 1.0f, key.getHeight(), 2.0f);
    }
}

void SoundFontVelocityPreview::VelocityMap::paintEdgeFeedback(juce::Graphics& g, const VelocityMapGeometry& map) const
{
    const auto& layers = dialog.review.layers();
    if (hoverIndex >= layers.size())
        return;
    const auto& hovered = layers[hoverIndex].mapping;
    g.setColour(juce::Colours::white.withAlpha(0.8f));
    if (hoverVelocity)
    {
        // The upper edge is the boundary above vh and the lower edge is vl: vl 64 and vh 95 give
        // 96 or 64.
        const int boundary = hoverUpper ? hovered.vh + 1 : hovered.vl;
        g.drawHorizontalLine(int(map.velocityY(boundary)), 58.0f, map.right());
        drawReviewText(g, "Velocity boundary " + juce::String(boundary), {int(map.width()) - 230, 7, 220, 24}, 12,
                       quillui::design::text);
        return;
    }
    g.setColour(juce::Colours::white.withAlpha(0.8f));
    const auto all = zones(map);
    for (size_t i = 0; i < layers.size(); ++i)
    {
        // Key-edge feedback marks the same side of every visible zone that shares the hovered
        // root, not only the hovered zone.
        if (layers[i].mapping.root != hovered.root || all[i].isEmpty())
            continue;
        const float x = hoverUpper ? all[i].getRight() : all[i].getX();
        g.drawLine(x, all[i].getY(), x, all[i].getBottom());
    }
}
} // namespace quillmere

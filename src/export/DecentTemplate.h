#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillmere
{
/** A Decent Sampler design: texts, colours (ARGB) and pictures from which a preset's artwork is drawn.
    The member names are also the attribute and element names of the design template file. */
struct DecentTemplate
{
    juce::String title;
    juce::String description;
    juce::String credit { "Prepared with Quillmere" };
    juce::Colour background { 0xFF0B1820 };
    juce::Colour text { 0xFFF0F6FA };
    juce::Colour accent { 0xFF00C6E8 };
    juce::Image backgroundImage;
    juce::Image logo;
};
}

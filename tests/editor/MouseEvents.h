#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere::test
{
/** A mouse event on target at a point of its own, for a gesture that began at from. */
inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> at, juce::Point<float> from,
                                   juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            mods,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &target,
            &target,
            now,
            from,
            now,
            1,
            at != from};
}
} // namespace quillmere::test

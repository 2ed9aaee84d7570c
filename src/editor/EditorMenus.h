#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillmere
{
/** The editor buttons that the "..." utilities menu mirrors. The layout never shows them, but the
    editor keeps their enabled states current; each entry is enabled exactly when its button is and
    clicks it. A button that is gone, or absent, leaves its entry disabled. */
struct UtilityButtons
{
    using Button = juce::Component::SafePointer<juce::Button>;

    Button resetMarkers;
    Button resetEmbedded;
    Button revert;
    Button clearRecent;
    Button removeFile;
    Button fitFile;
    Button fitLoop;
    Button snapZero;
    Button nudgeBack10;
    Button nudgeForward10;
};

/** The editor's "..." menu: commands whose buttons the layout never shows. Message thread only. */
struct UtilitiesMenu
{
    /** Ids 1 to 13; 4 and 8 are not used. fileLoaded enables the favourite and the two fit entries;
        "Clear recent files" is always enabled. */
    static juce::PopupMenu build(const UtilityButtons& buttons, bool fileLoaded);

    /** Carries out an entry: a posted click on its button (which a button disabled by then ignores),
        or toggleFavorite for entry 5. Other ids do nothing. */
    static void perform(int id, const UtilityButtons& buttons, const std::function<void()>& toggleFavorite);

    /** Shows the menu at target and performs the chosen entry while target still exists. */
    static void show(juce::Component& target, const UtilityButtons& buttons, bool fileLoaded,
                     std::function<void()> toggleFavorite);
};

/** The audio settings window "Quillmere Audio Output": JUCE's device selector on the Session's device
    manager, outputs in stereo pairs only, no inputs and no MIDI, at 520 x 370. Changes act on the
    running device at once and are not stored. Each call opens a new window that is deleted when it
    closes. Message thread only. */
struct AudioSettings
{
    /** The window's content: the selector at the top of a 520 x 370 panel (the selector sizes its
        own height to the controls the current devices need). */
    static std::unique_ptr<juce::Component> panel(juce::AudioDeviceManager& devices);
    static void show(juce::AudioDeviceManager& devices);
};
} // namespace quillmere

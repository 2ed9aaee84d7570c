/*
 * Builds and runs the editor's utilities popup from a table of entries that point at hidden
 * buttons through member pointers. It also provides the audio output settings panel. build takes
 * each entry's enabled state from its button or from fileLoaded, and perform clicks the matching
 * button or calls the favourite toggle. show joins the two behind a check that the target still
 * exists. The settings panel wraps JUCE's device selector and repaints when the device manager
 * changes.
 */
#include "editor/EditorMenus.h"

#include "dialogs/ModalDialog.h"
#include "editor/EditorDrawing.h"
#include "ui/Menus.h"

namespace quillmere
{
namespace
{
/** The entries in menu order; id 0 marks a separator. Most entries follow their button's enabled
    state; the favourite and the two fit entries follow the loaded file, and "Clear recent files" is
    always available. */
struct Entry
{
    // Used as the menu item id; 0 means a separator.
    int id;
    const char* text;
    // Member pointer into UtilityButtons; null for separators and the favourite entry.
    UtilityButtons::Button UtilityButtons::*button;
};

// Array order is menu order, so 13 appears before 9.
const Entry entries[] = {
    {1, "Reset markers / cancel trim", &UtilityButtons::resetMarkers},
    {2, "Reset to embedded loop", &UtilityButtons::resetEmbedded},
    {3, "Revert to saved", &UtilityButtons::revert},
    {0, nullptr, nullptr},
    {5, "Add / remove current favorite", nullptr},
    {6, "Clear recent files", &UtilityButtons::clearRecent},
    {7, "Remove current file", &UtilityButtons::removeFile},
    {0, nullptr, nullptr},
    {13, "Fit sample", &UtilityButtons::fitFile},
    {9, "Fit loop in waveform", &UtilityButtons::fitLoop},
    {10, "Snap selected loop marker to zero crossing", &UtilityButtons::snapZero},
    {11, "Nudge selected marker -10 samples", &UtilityButtons::nudgeBack10},
    {12, "Nudge selected marker +10 samples", &UtilityButtons::nudgeForward10},
};

bool enabled(const Entry& entry, const UtilityButtons& buttons, bool fileLoaded)
{
    // Ids 5, 9 and 13 follow fileLoaded even where a button pointer exists, and 6 is always
    // enabled.
    switch (entry.id)
    {
    case 5:
    case 9:
    case 13:
        return fileLoaded;
    case 6:
        return true;
    default:
        break;
    }
    // Every entry that reaches here has a button pointer; a deleted button leaves its SafePointer
    // null, which disables the entry.
    const auto& button = buttons.*entry.button;
    return button != nullptr && button->isEnabled();
}
} // namespace

juce::PopupMenu UtilitiesMenu::build(const UtilityButtons& buttons, bool fileLoaded)
{
    juce::PopupMenu menu;
    for (const auto& entry : entries)
    {
        if (entry.id == 0)
            menu.addSeparator();
        else
            menu.addItem(entry.id, entry.text, enabled(entry, buttons, fileLoaded));
    }
    return menu;
}

void UtilitiesMenu::perform(int id, const UtilityButtons& buttons, const std::function<void()>& toggleFavorite)
{
    // The favourite has no button, so it is handled before the table.
    if (id == 5)
    {
        if (toggleFavorite)
            toggleFavorite();
        return;
    }
    for (const auto& entry : entries)
    {
        // The loop runs on after a match, but the ids are unique, so at most one button is
        // clicked.
        if (entry.id != id || entry.button == nullptr)
            continue;
        // Null when the button has been deleted since the menu was built.
        if (auto* button = (buttons.*entry.button).getComponent())
            button->triggerClick();
    }
}

void UtilitiesMenu::show(juce::Component& target, const UtilityButtons& buttons, bool fileLoaded,
                         std::function<void()> toggleFavorite)
{
    // Becomes null if target is deleted before the menu answers, so no stale command runs.
    juce::Component::SafePointer<juce::Component> alive(&target);
    quillui::showMenu(build(buttons, fileLoaded), target,
                      [alive, buttons, toggleFavorite = std::move(toggleFavorite)](int id)
                      {
                          if (alive != nullptr)
                              perform(id, buttons, toggleFavorite);
                      });
}

namespace
{
class AudioSettingsPanel final : public juce::Component, private juce::ChangeListener
{
public:
    explicit AudioSettingsPanel(juce::AudioDeviceManager& deviceManager)
        : devices(deviceManager), selector(deviceManager, 0, 0, 0, 2, false, false, true, false)
    {
        addAndMakeVisible(selector);
        // Paired with the removal in the destructor, so the manager never calls back a deleted
        // panel.
        devices.addChangeListener(this);
        setSize(520, 370);
    }

    ~AudioSettingsPanel() override { devices.removeChangeListener(this); }

    void resized() override { selector.setBounds(getLocalBounds()); }

    void paint(juce::Graphics& g) override
    {
        // Without a sound card the selector alone shows only "<< none >>"; say what that means.
        if (devices.getCurrentAudioDevice() == nullptr)
            text(g, "No audio output device is open: playback is silent until one is chosen.",
                 getLocalBounds().removeFromBottom(40).reduced(16, 0), 13.0f, editorMuted);
    }

private:
    // Any device change repaints, so the no-device note appears or disappears with the device.
    void changeListenerCallback(juce::ChangeBroadcaster*) override { repaint(); }

    juce::AudioDeviceManager& devices;
    juce::AudioDeviceSelectorComponent selector;
};
} // namespace

std::unique_ptr<juce::Component> AudioSettings::panel(juce::AudioDeviceManager& devices)
{
    return std::make_unique<AudioSettingsPanel>(devices);
}

void AudioSettings::show(juce::AudioDeviceManager& devices)
{
    showModalDialog(panel(devices), "Quillmere Audio Output", editorBackground);
}
} // namespace quillmere

/*
 * Handles keys, note auditioning, keyboard size and MIDI input for the preview dialog. Key events
 * from the dialog and its children reach keyPressed, which leaves Delete, Backspace, Cmd+Z and a
 * plain space to the control that sent them when that control is, or sits inside, a text editor
 * (and, for Delete and Backspace, a combo box). MIDI notes cross threads through a lock-free FIFO:
 * handleIncomingMidiMessage packs each note into an int, and the 30 Hz timer drains it on the
 * message thread, playing or releasing notes through noteOn and releaseNote.
 */
#include "dialogs/MappingReviewViews.h"
#include "dialogs/SoundFontVelocityPreview.h"
#include "dialogs/UserSettings.h"
#include "instrument/ExportNaming.h"

namespace quillmere
{
namespace
{
/** The origin, or one of its parents, is of type T. */
template <typename T> bool inChain(juce::Component* origin)
{
    // Walks from the origin up through every parent until the top of the hierarchy.
    for (auto* c = origin; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<T*>(c) != nullptr)
            return true;
    return false;
}
} // namespace

//======================================================================================================
// Keys

bool SoundFontVelocityPreview::keyPressed(const juce::KeyPress& key)
{
    return keyPressed(key, this);
}

bool SoundFontVelocityPreview::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    const bool editing = inChain<juce::TextEditor>(origin);
    if (key.isKeyCode(juce::KeyPress::deleteKey) || key.isKeyCode(juce::KeyPress::backspaceKey))
    {
        if (editing || inChain<juce::ComboBox>(origin))
            return false;
        // The removal is posted with the index selected now, so the key event finishes before the
        // confirmation alert opens.
        juce::MessageManager::callAsync(
            [safe = juce::Component::SafePointer<SoundFontVelocityPreview>(this), index = review.selected()]
            {
                if (auto* dialog = safe.getComponent())
                    dialog->requestRemoveFromExport(index);
            });
        // The key counts as handled only outside read-only mode, where requestRemoveFromExport can
        // act.
        return ! review.readOnly();
    }
    if (key.getModifiers().isCommandDown() && (key.getKeyCode() == 'Z' || key.getKeyCode() == 'z'))
    {
        if (editing)
            return false;
        undoMapping();
        return true;
    }
    const auto modifiers = key.getModifiers();
    if (key.isKeyCode(juce::KeyPress::spaceKey) && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown() &&
        ! modifiers.isAltDown() && ! modifiers.isCommandDown())
    {
        if (editing)
            return false;
        // Auto-repeat while space is held toggles nothing more; only a fresh press toggles the
        // note again.
        if (! spaceDown)
        {
            spaceDown = true;
            toggleNote();
            grabKeyboardFocus();
        }
        return true;
    }
    return false;
}

bool SoundFontVelocityPreview::keyStateChanged(bool isKeyDown)
{
    return keyStateChanged(isKeyDown, this);
}

bool SoundFontVelocityPreview::keyStateChanged(bool isKeyDown, juce::Component*)
{
    // Any key change while space is not down clears the flag, so the next space press toggles
    // again.
    if (! (isKeyDown && juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey)))
        spaceDown = false;
    return false;
}

//======================================================================================================
// Audition

void SoundFontVelocityPreview::noteOn(int note, int velocity)
{
    // A MIDI note takes no focus from a field; what was typed there is kept, and played, before the
    // note's zone is selected and the fields show that zone.
    commitTypedFields();
    if (const auto match = review.zoneFor(note, velocity))
    {
        select(*match);
        soundingNote = note;
        notePlaying = true;
        const auto item = review.layers()[*match].item;
        if (onNoteOn)
            onNoteOn(item, note, velocity, envelope());
        else if (onAudition)
            onAudition(item);
        velocityMap->repaint();
        return;
    }
    // Without a matching zone any sounding note stops, and the status line names the note and
    // velocity.
    releaseNote();
    statusLabel.setText("No sample at " + juce::String(ExportNaming::noteName(note, AudioNameTarget::mainStage)) +
                            " / velocity " + juce::String(velocity),
                        juce::dontSendNotification);
}

void SoundFontVelocityPreview::toggleNote()
{
    if (notePlaying)
    {
        releaseNote();
        return;
    }
    if (! review.hasSelection())
        return;
    const auto& layer = review.layers()[review.selected()];
    const int velocity = review.auditionVelocity(int(velocitySlider.getValue()));
    // The selected layer is auditioned at its root key.
    soundingNote = layer.mapping.root;
    notePlaying = true;
    if (onNoteOn)
        onNoteOn(layer.item, layer.mapping.root, velocity, envelope());
    else if (onAudition)
        onAudition(layer.item);
    velocityMap->repaint();
}

void SoundFontVelocityPreview::releaseNote()
{
    notePlaying = false;
    soundingNote = -1;
    if (onNoteOff)
        onNoteOff();
    else if (onStop)
        onStop();
    velocityMap->repaint();
}

void SoundFontVelocityPreview::setKeyboardSize(int keys)
{
    // When the review refuses the size, nothing is saved and the caption is unchanged.
    if (! review.setKeyboardKeys(keys))
        return;
    fitButton.setButtonText("Fit Zones");
    settings::setMappingKeyboardKeys(keys);
    velocityMap->repaint();
}

//======================================================================================================
// MIDI input

void SoundFontVelocityPreview::midiInputChanged()
{
    releaseNote();
    midiInput.reset();
    const int id = midiInputBox.getSelectedId();
    // Id 1 is Off and 0 is no selection; both leave the input closed.
    if (id <= 1)
        return;
    const auto devices = juce::MidiInput::getAvailableDevices();
    // The list is read again and may be shorter than when the combo was filled; an id past its end
    // is ignored.
    if (id - 2 >= devices.size())
        return;
    midiInput = juce::MidiInput::openDevice(devices[id - 2].identifier, this);
    if (midiInput != nullptr)
        midiInput->start();
    else
        statusLabel.setText("Cannot open MIDI input", juce::dontSendNotification);
}

void SoundFontVelocityPreview::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // MIDI thread: no lock, no allocation, nothing but the FIFO and the overflow flag.
    if (! message.isNoteOnOrOff())
        return;
    // One slot is reserved; when the FIFO is full both block sizes are zero and the event is
    // dropped.
    const auto scope = midiFifo.write(1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        midiOverflow.store(true, std::memory_order_release);
        return;
    }
    // A note-off, or a note-on with velocity 0, is stored with velocity 0; note 60 at velocity 100
    // packs as 100 << 7 | 60 = 12860.
    const int velocity = message.isNoteOn(false) ? int(message.getVelocity()) : 0;
    // The slot comes from whichever block holds it; the write scope makes it readable when it goes
    // out of scope.
    midiEvents[scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2] =
        (velocity << 7) | (message.getNoteNumber() & 0x7f);
}

void SoundFontVelocityPreview::timerCallback()
{
    if (! juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
        spaceDown = false;

    const auto ready = midiFifo.getNumReady();
    if (ready > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        midiFifo.prepareToRead(ready, start1, size1, start2, size2);
        const auto handle = [this](int event)
        {
            const int note = event & 0x7f;
            // A value of 128 or more has a nonzero velocity: 12860 gives note 60 at velocity 100.
            // A note-off releases only the note now sounding.
            if (event >= 128)
                noteOn(note, event >> 7);
            else if (note == soundingNote)
                releaseNote();
        };
        for (int i = 0; i < size1; ++i)
            handle(midiEvents[start1 + i]);
        for (int i = 0; i < size2; ++i)
            handle(midiEvents[start2 + i]);
        midiFifo.finishedRead(size1 + size2);
    }

    // A dropped event may have been a note-off, so an overflow releases the sounding note.
    if (midiOverflow.exchange(false))
        releaseNote();
}
} // namespace quillmere

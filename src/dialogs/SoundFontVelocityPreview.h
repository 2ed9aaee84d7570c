#pragma once

#include "dialogs/MappingFieldEditor.h"
#include "dialogs/MappingReview.h"
#include "export/DecentTemplate.h"
#include "instrument/ExportItem.h"
#include "instrument/SampleMapping.h"
#include "ui/LibraryLook.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace quillmere
{
/** The key and velocity mapping review shown before a SoundFont 2, Yamaha library or Decent Sampler
    export, and by the library window to review the samples of a Performance.

    It works on a copy of the mapping (MappingReview holds it and decides everything), lets the user
    audition and repair zones, and blocks the export until the mapping is clean. It writes no file and
    plays no audio: results leave through the callback members, which an owner sets before calling
    publishMappings and showing the dialog in a juce::DialogWindow that owns it. Item indices handed to
    callbacks are positions in the list given to the constructor.

    onMappingChanged reports every edit at once; removals reach the owner only through the indices of
    onExportRetained. The confirmation (onExportRetained, else onExport) is posted with
    MessageManager::callAsync after the dialog has left its modal state, so it runs once the window is
    gone; cancelling delivers nothing. The destructor calls onStop and then onClosed.

    The message thread does everything, except handleIncomingMidiMessage, which runs on the MIDI
    device's thread and touches only the note FIFO and its overflow flag. Construction reads each
    sample file's metadata to recognise the layers and throws std::runtime_error "Cannot read source
    mapping." when a file cannot be read. */
class SoundFontVelocityPreview : public juce::Component,
                                 public juce::KeyListener,
                                 public juce::Timer,
                                 public juce::MidiInputCallback
{
public:
    class VelocityMap;
    class SampleList;
    class SampleWaveform;

    SoundFontVelocityPreview(std::vector<ExportItem> items, bool yamaha);
    ~SoundFontVelocityPreview() override;

    std::function<void(size_t item, const SampleMapping&)> onMappingChanged;
    std::function<void()> onExport; // used only when onExportRetained is empty
    std::function<void(DecentTemplate)> onDecentTemplate;
    std::function<void(std::vector<size_t> items)> onExportRetained;
    std::function<void()> onClosed;
    std::function<void(size_t item)> onAudition; // used only when onNoteOn is empty
    std::function<void()> onStop;
    std::function<void(size_t item, int note, int velocity, InstrumentEnvelope)> onNoteOn;
    std::function<void()> onNoteOff;
    std::function<void(InstrumentEnvelope)> onEnvelope;

    /** The Decent Sampler design step: opens the design dialog with a default title and calls onUse
        with the chosen design (never when it is cancelled). Owners set it to showDecentTemplate; while
        it is empty a Decent Sampler export cannot be confirmed. */
    std::function<void(const juce::String& title, std::function<void(DecentTemplate)> onUse)> showDecentTemplate;

    void setExportActionText(const juce::String& text);
    void setDecentSamplerDestination();
    void setMappingReadOnly();
    void publishMappings();
    void showSampleList();
    /** Writes the status line; the next change of the mapping writes the gate's status over it. */
    void setStatusText(const juce::String& text);
    std::vector<size_t> retainedIndices() const { return review.retainedIndices(); }
    InstrumentEnvelope envelope() const { return {}; }
    const MappingReview& mappingReview() const noexcept { return review; }
    /** Where the map draws a sample's zone; empty when it draws none (a layer with unusable values is
        hidden outside read-only mode). */
    juce::Rectangle<float> mappedZoneBounds(size_t index) const;

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originatingComponent) override;
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    void timerCallback() override;

private:
    // Gate, selection and owner contract
    void refresh();
    void pullFields();
    void syncSelected(bool keepFocusedField = false);
    void select(size_t index);
    void selectSampleGroup(size_t group);
    void publish(const std::vector<size_t>& layers);
    void exportPressed();
    void confirmMappings();
    void finish();
    void cancel();

    // Editing
    void commitSelected(MappingField field, bool leaving);
    /** Commits, as leaving them would, the fields that hold typed text, before something other than
        a click or a key (which move the focus first) rewrites the fields. */
    void commitTypedFields();
    void resizeKeyEdge(size_t index, bool upper, int key);
    void resizeVelocityEdge(size_t index, bool upper, int velocity);
    void beginMappingEdit();
    void endMappingEdit();
    void expandFullRange();
    bool distributeKeyRanges();
    void undoMapping();
    void removeMenu(size_t index, juce::Point<int> screenPoint);
    void requestRemoveFromExport(size_t index);
    void removeFromExport(size_t index);
    void mappingChangedEverywhere();

    // Audition, MIDI and keyboard size
    void noteOn(int note, int velocity);
    void toggleNote();
    void releaseNote();
    void setKeyboardSize(int keys);
    void midiInputChanged();
    MappingFieldEditor& field(MappingField which);

    LibraryLook look;
    MappingReview review;

    std::unique_ptr<SampleList> sampleList;
    std::unique_ptr<SampleWaveform> sampleWaveform;
    juce::TextEditor searchBox;
    juce::TextButton sampleTab{"Sample"};
    juce::TextButton loopTab{"Loop"};
    juce::TextButton zoomInButton{"+"};
    juce::TextButton zoomOutButton{"-"};
    juce::TextButton mapFitButton{"Fit Zones"};
    bool showLoop = false;
    std::unique_ptr<VelocityMap> velocityMap;
    MappingFieldEditor rootEditor{"Selected root key"};
    MappingFieldEditor lowKeyEditor{"Selected key range low"};
    MappingFieldEditor highKeyEditor{"Selected key range high"};
    MappingFieldEditor lowVelocityEditor{"Selected velocity low"};
    MappingFieldEditor highVelocityEditor{"Selected velocity high"};
    juce::TextButton playButton{"Play / Stop"};
    juce::TextButton undoButton{"Undo Mapping"};
    juce::TextButton expandButton{"Expand Full Range"};
    juce::TextButton fitButton{"Fit Zones"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton exportButton{"Export SoundFont (.sf2)"};
    juce::Label statusLabel;
    juce::ComboBox keyboardSizeBox;
    juce::ComboBox midiInputBox;
    juce::ComboBox groupBox;
    juce::Slider velocitySlider;
    juce::TextButton stopButton{"Stop"};
    juce::TextButton removeButton{"Remove from Export"};
    juce::TextButton distributeButton{"Distribute Key Ranges"};

    std::unique_ptr<juce::MidiInput> midiInput;
    juce::AbstractFifo midiFifo{128};
    int midiEvents[128] = {}; // velocity << 7 | note; velocity 0 for a note-off
    std::atomic<bool> midiOverflow{false};

    bool notePlaying = false;
    int soundingNote = -1;
    bool removeConfirmPending = false;
    bool syncing = false;
    bool spaceDown = false;

    JUCE_DECLARE_NON_COPYABLE(SoundFontVelocityPreview)
};
} // namespace quillmere

// Storing the workspace's samples as a Performance, the mapping review of a Performance, and the
// audition of library samples through the panel's own preview Session.
#include "library/QuillLibraryPanel.h"

#include "dialogs/SoundFontVelocityPreview.h"
#include "engine/session/Session.h"
#include "ui/Design.h"
#include "ui/Text.h"

namespace quillmere
{
using quillui::fromUtf8;

namespace
{
using Samples = std::shared_ptr<std::vector<ExportItem>>;

/** The dialog's mapping edits, kept in the flow's own list of samples. */
std::function<void(size_t, const SampleMapping&)> mappingStore(Samples samples)
{
    // The shared list means the dialog, the audition and the store callbacks all see the same
    // edits. Indices outside the list are ignored.
    return [samples](size_t index, const SampleMapping& mapping)
    {
        if (index >= samples->size())
            return;
        auto& state = (*samples)[index].state;
        state.mapping = mapping;
        // hasVelocity is set on every stored mapping, whatever the dialog sent.
        state.mapping->hasVelocity = true;
    };
}

/** The samples the dialog kept in the export, in list order. */
std::vector<ExportItem> retained(const std::vector<ExportItem>& samples, const std::vector<size_t>& kept)
{
    // Samples are taken in the order of kept. Out-of-range indices are skipped, and a repeated
    // index is copied again.
    std::vector<ExportItem> items;
    for (const auto index : kept)
        if (index < samples.size())
            items.push_back(samples[index]);
    return items;
}

void launchReview(std::unique_ptr<SoundFontVelocityPreview> dialog, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = quillui::design::background;
    // setOwned hands the dialog to the window, so the unique_ptr gives it up. launchAsync returns
    // at once.
    options.content.setOwned(dialog.release());
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

/** The review dialog on a copy of samples; a refusal of the samples goes to the status instead. */
std::unique_ptr<SoundFontVelocityPreview> reviewOf(const std::vector<ExportItem>& samples, juce::String& error)
{
    // An exception from the dialog's constructor or from showSampleList becomes the error text,
    // and a null dialog is returned.
    try
    {
        auto dialog = std::make_unique<SoundFontVelocityPreview>(samples, true);
        dialog->showSampleList();
        return dialog;
    }
    catch (const std::exception& failure)
    {
        error = juce::String::fromUTF8(failure.what());
        return nullptr;
    }
}
} // namespace

void QuillLibraryPanel::addCurrent(bool replace)
{
    // Nothing happens while the panel is busy or when no currentSamples callback is set.
    if (! isIdle() || ! currentSamples)
        return;
    std::vector<ExportItem> current;
    try
    {
        current = currentSamples();
    }
    catch (const std::exception& failure)
    {
        showStatus(juce::String::fromUTF8(failure.what()));
        return;
    }
    if (current.empty())
    {
        showStatus("Add samples in Multisamples first.");
        return;
    }

    // Adding uses -1 as the target. The name prompt below then offers "New Performance" under the
    // "Add Performance" title.
    const auto target = replace ? selectedPerformance() : -1;
    // The samples go into a shared list so the mapping store, the audition and the store callback
    // work on the same edited copy.
    auto samples = std::make_shared<std::vector<ExportItem>>(std::move(current));
    juce::String error;
    auto dialog = reviewOf(*samples, error);
    if (dialog == nullptr)
    {
        showStatus(error);
        return;
    }
    dialog->setExportActionText(replace ? "Replace Performance" : "Add Performance");
    dialog->onMappingChanged = mappingStore(samples);
    wireAudition(*dialog, samples);
    // The samples the user removed from the review are not stored.
    dialog->onExportRetained = [safe = SafePointer<QuillLibraryPanel>(this), samples, target](std::vector<size_t> kept)
    {
        auto* panel = safe.getComponent();
        if (panel == nullptr)
            return;
        panel->modal = false;
        panel->update();
        const auto& performances = panel->library->performances;
        // If the target no longer exists in the library when the review ends, the default name is
        // offered instead.
        const auto name = target >= 0 && static_cast<size_t>(target) < performances.size()
                              ? performances[static_cast<size_t>(target)].name
                              : std::string("New Performance");
        // The retained samples are copied into the name callback. The job then stores them under
        // the chosen name at the target.
        panel->askName(target < 0 ? "Add Performance" : "Replace Performance", name,
                       [safe, items = retained(*samples, kept), target](std::string chosen)
                       {
                           if (auto* p = safe.getComponent())
                               p->run([items, target, chosen](QuillLibrary& copy) { copy.put(chosen, items, target); },
                                      "Performance stored in the library. Save the project to keep it.", nullptr);
                       });
    };
    dialog->publishMappings();
    launchReview(std::move(dialog), "Review Performance Mapping");
}

void QuillLibraryPanel::previewPerformance()
{
    const auto index = selectedPerformance();
    if (! isIdle() || index < 0)
        return;
    const auto& performance = library->performances[static_cast<size_t>(index)];
    // The review works on a copy of the performance's samples. The library changes only through
    // the job in onExportRetained.
    auto samples = std::make_shared<std::vector<ExportItem>>(performance.samples);
    juce::String error;
    auto dialog = reviewOf(*samples, error);
    if (dialog == nullptr)
    {
        showStatus(error);
        return;
    }

    // Retained Yamaha data and imported mappings are shown as they are; changing them is a job for
    // Multisamples, which makes a sample-based replacement.
    const bool native = ! performance.native.empty();
    // A performance with native data or with import notes is shown read-only.
    const bool readOnly = native || ! performance.importNotes.empty();
    if (readOnly)
    {
        dialog->setExportActionText("Close Preview");
        dialog->setMappingReadOnly();
    }
    else
    {
        dialog->setExportActionText("Keep Mapping");
    }
    dialog->onMappingChanged = mappingStore(samples);
    wireAudition(*dialog, samples);
    dialog->onExportRetained =
        [safe = SafePointer<QuillLibraryPanel>(this), samples, index, native, readOnly](std::vector<size_t> kept)
    {
        auto* panel = safe.getComponent();
        if (panel == nullptr)
            return;
        panel->modal = false;
        // In read-only mode, closing the review only reports why nothing changed; no job runs.
        if (readOnly)
        {
            panel->showStatus(native ? "Original Yamaha data retained. Open in Multisamples creates a sample-based "
                                       "replacement."
                                     : "Imported sample mapping retained. Use Open in Multisamples to make changes.");
            panel->update();
            return;
        }
        panel->update();
        panel->run(
            [items = retained(*samples, kept), index](QuillLibrary& copy)
            {
                // The name is read from the library given to the job when it runs. An index that
                // is now out of range gives an empty name.
                const auto at = static_cast<size_t>(index);
                const auto name = at < copy.performances.size() ? copy.performances[at].name : std::string();
                copy.put(name, items, index);
            },
            "Mapping kept. Save the project to keep the change on disk.", nullptr);
    };
    dialog->publishMappings();
    launchReview(std::move(dialog), fromUtf8(performance.name) + " - Samples & Mapping");
}

void QuillLibraryPanel::previewSelected()
{
    if (const auto sample = selectedSample())
    {
        // A sample row toggles playback: it starts the sample at its root note with velocity 100
        // when nothing is pending or playing, and stops playback otherwise.
        if (! audition.isPending() && (preview == nullptr || ! preview->playing))
            playNote(*sample, PreviewAudition::rootOf(*sample), 100);
        else
            stopNote();
        update();
        return;
    }
    previewPerformance();
}

void QuillLibraryPanel::wireAudition(SoundFontVelocityPreview& dialog, std::shared_ptr<std::vector<ExportItem>> samples)
{
    // Any earlier note is stopped. review routes status text to the dialog, and modal stays set
    // until onClosed.
    stopNote();
    review = &dialog;
    modal = true;
    update();

    const SafePointer<QuillLibraryPanel> safe(this);
    // A note from the dialog plays the sample at that index in the shared list, so it sounds with
    // the latest mapping edits. The envelope argument is ignored.
    dialog.onNoteOn = [safe, samples](size_t index, int note, int velocity, InstrumentEnvelope)
    {
        if (auto* panel = safe.getComponent(); panel != nullptr && index < samples->size())
            panel->playNote((*samples)[index], note, velocity);
    };
    dialog.onNoteOff = [safe]
    {
        if (auto* panel = safe.getComponent())
            panel->stopNote();
    };
    // The dialog's stop action shares the note-off handler.
    dialog.onStop = dialog.onNoteOff;
    dialog.onClosed = [safe]
    {
        if (auto* panel = safe.getComponent())
        {
            panel->review = nullptr;
            panel->modal = false;
            panel->update();
        }
    };
}

void QuillLibraryPanel::playNote(const ExportItem& sample, int note, int velocity)
{
    if (preview == nullptr)
    {
        // The preview Session is created on the first note. startPreviewDevice, if set, runs only
        // at that point.
        preview = std::make_unique<Session>();
        if (startPreviewDevice)
            startPreviewDevice(*preview);
    }
    // When audio is unavailable, no note starts and the reason goes to the dialog or the status
    // line.
    if (const auto audio = preview->audioStatus(); audio.startsWith("Audio unavailable"))
    {
        showAuditionStatus(audio);
        return;
    }
    stopNote();
    // The audition then advances through timerCallback at 30 Hz. The direct call takes its first
    // step without waiting for a tick.
    audition.start({sample, note, velocity});
    startTimerHz(30);
    timerCallback();
}

void QuillLibraryPanel::showAuditionStatus(const juce::String& text)
{
    // While the review dialog is open it covers the panel, so it says why nothing plays; its own
    // status line is the one place for it then.
    if (auto* dialog = review.getComponent())
        dialog->setStatusText(text);
    else
        showStatus(text);
}

void QuillLibraryPanel::stopNote()
{
    stopTimer();
    audition.stop();
    // With no Session yet, only the timer and the audition are reset.
    if (preview != nullptr)
        preview->command(Audition::stop);
}

void QuillLibraryPanel::timerCallback()
{
    // The timer stops itself when there is no Session or nothing is pending.
    if (preview == nullptr || ! audition.isPending())
    {
        stopTimer();
        return;
    }
    // poll looks at the Session's view and returns the next step. wait keeps polling; open loads a
    // file and polls again on the next tick; play stops the timer, restores the state and sounds
    // the note; fail stops everything.
    auto step = audition.poll(preview->view());
    switch (step.kind)
    {
    case PreviewAudition::Step::Kind::wait:
        return;
    case PreviewAudition::Step::Kind::open:
        preview->open(step.file);
        return;
    case PreviewAudition::Step::Kind::play:
        stopTimer();
        preview->restore(std::move(step.state));
        preview->auditionInstrument(step.note, step.root, step.velocity, InstrumentEnvelope{});
        return;
    case PreviewAudition::Step::Kind::fail:
    {
        stopNote();
        // The failure text goes to the panel's status and also to the review dialog when one is
        // open.
        const auto text = juce::String::fromUTF8(step.status.c_str());
        showStatus(text);
        if (auto* dialog = review.getComponent())
            dialog->setStatusText(text);
        return;
    }
    }
}
} // namespace quillmere

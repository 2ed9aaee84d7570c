/*
 * Holds the export entry's rules as pure functions of values, plus the flow that runs them. A menu
 * choice goes through choose: a destination id opens a review dialog through previewExport. That
 * dialog's Export callback calls chooseExportFile, which asks chooseTarget for a file and passes
 * it to Session::exportTo. The Audio File and Add to Multisample ids call their own callbacks
 * instead. Every deferred callback holds a weak reference to this object and does nothing once the
 * object is destroyed.
 */
#include "editor/ExportEntry.h"

#include "dialogs/DecentTemplateEditor.h"
#include "dialogs/ModalDialog.h"
#include "dialogs/NordMappingPreview.h"
#include "dialogs/SoundFontVelocityPreview.h"
#include "engine/session/Session.h"
#include "export/DestinationExport.h"
#include "instrument/ExportItem.h"
#include "ui/Design.h"
#include "ui/Menus.h"

namespace quillmere
{

//======================================================================================================
// Rules

bool ExportEntry::menuAvailable(const EditorState& state) noexcept
{
    // Stricter than reviewAvailable: it also requires that no proposal is auditioned and that no
    // Normalize preview runs.
    return reviewAvailable(state) && ! state.candidateActive && ! state.normalize.previewing;
}

bool ExportEntry::reviewAvailable(const EditorState& state) noexcept
{
    return state.source != nullptr && ! state.busy && ! state.analyzing;
}

juce::PopupMenu ExportEntry::menu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Export current sample");
    menu.addItem(audioFile, "Audio File (WAV / AIFF)...");
    menu.addItem(nordProject, "Nord Project (.nsmpproj)...");
    menu.addItem(soundFont, "SoundFont 2 (.sf2)...");
    menu.addItem(decentSampler, "Decent Sampler (.dspreset)...");
    menu.addItem(yamahaLibrary, "Yamaha Library (.X7L) - Experimental...");
    menu.addSeparator();
    menu.addItem(addToMultisample, "Add Current Sample to Multisample");
    return menu;
}

// audioFile and addToMultisample map to nothing here because choose handles them separately; 0, a
// dismissed menu, falls to the default.
std::optional<ExportDestination> ExportEntry::destinationOf(int menuId) noexcept
{
    switch (menuId)
    {
    case nordProject:
        return ExportDestination::nord;
    case soundFont:
        return ExportDestination::soundFont2;
    case decentSampler:
        return ExportDestination::decentSampler;
    case yamahaLibrary:
        return ExportDestination::yamaha;
    default:
        return std::nullopt;
    }
}

ExportEntry::Review ExportEntry::reviewOf(ExportDestination destination)
{
    switch (destination)
    {
    case ExportDestination::nord:
        return {"Nord Export - Mapping Preview", true, false, false};
    case ExportDestination::yamaha:
        return {"Yamaha Library Preview", false, true, false};
    case ExportDestination::decentSampler:
        return {"Decent Sampler Preview", false, false, true};
    // SoundFont 2 and none both fall through to the SoundFont velocity preview, with no flags set.
    case ExportDestination::soundFont2:
    case ExportDestination::none:
        break;
    }
    return {"SoundFont Velocity Preview", false, false, false};
}

juce::String ExportEntry::extensionOf(ExportDestination destination)
{
    const juce::String extension = DestinationExport::extensionOf(destination);
    // An empty extension from DestinationExport falls back to .sf2.
    return extension.isEmpty() ? ".sf2" : extension;
}

juce::File ExportEntry::initialTarget(const EditorState& state, ExportDestination destination)
{
    if (state.source == nullptr)
        return {};
    const juce::File source(juce::String::fromUTF8(state.source->path.c_str()));
    const auto base =
        state.name.empty() ? source.getFileNameWithoutExtension() : juce::String::fromUTF8(state.name.c_str());
    // The export name, or else the source's stem, is made a legal file name before the extension
    // is appended, and the file goes in the source's folder.
    return source.getSiblingFile(juce::File::createLegalFileName(base) + extensionOf(destination));
}

juce::File ExportEntry::exportTarget(const juce::File& chosen, ExportDestination destination)
{
    // Whatever extension the user typed is replaced, so the file carries the destination's
    // extension.
    return chosen.withFileExtension(extensionOf(destination));
}

//======================================================================================================
// The flow

EditorExport::EditorExport(Session& s, std::optional<DecentTemplate>& design) : session(s), decentTemplate(design) {}

EditorExport::~EditorExport() = default;

void EditorExport::showExportMenu(juce::Component& button, const EditorState& state)
{
    if (! ExportEntry::menuAvailable(state))
        return;
    juce::WeakReference<EditorExport> self(this);
    quillui::showMenu(ExportEntry::menu(), button,
                      [self](int id)
                      {
                          if (self != nullptr)
                              self->choose(id);
                      });
}

void EditorExport::choose(int menuId)
{
    // A dismissed menu (0) matches none of the branches, and the two ids that are not destinations
    // also need their callbacks to be set.
    if (const auto destination = ExportEntry::destinationOf(menuId))
        previewExport(*destination);
    else if (menuId == ExportEntry::audioFile && saveNew)
        saveNew();
    else if (menuId == ExportEntry::addToMultisample && addToMultisample)
        addToMultisample();
}

void EditorExport::previewExport(ExportDestination destination)
{
    const auto view = session.view();
    // The view is taken fresh from the Session, and only the looser review rule is checked again
    // here, not menuAvailable.
    if (! ExportEntry::reviewAvailable(view))
        return;
    std::vector<ExportItem> items{ExportItem::from(view)};
    const auto review = ExportEntry::reviewOf(destination);
    juce::WeakReference<EditorExport> self(this);
    // Wraps a Session action into a dialog callback. The callback checks the weak reference first,
    // then passes the Session and the dialog's own arguments.
    const auto onSession = [self](auto action)
    {
        return [self, action](auto&&... args)
        {
            if (self != nullptr)
                action(self->session, args...);
        };
    };

    try
    {
        // Nord has its own dialog, which NordMappingPreview launches itself. The early return
        // keeps the shared dialog below from being built.
        if (review.nord)
        {
            auto dialog = std::make_unique<NordMappingPreview>(std::move(items), std::filesystem::path());
            dialog->onMappingChanged =
                onSession([](Session& s, size_t, const SampleMapping& mapping) { s.setNordMapping(mapping); });
            dialog->onAudition = onSession([](Session& s, size_t) { s.command(Audition::togglePlay); });
            dialog->onStop = onSession([](Session& s) { s.command(Audition::stop); });
            dialog->onExport = [self]
            {
                if (self != nullptr)
                    self->chooseExportFile(ExportDestination::nord);
            };
            dialog->publishMappings();
            NordMappingPreview::launch(std::move(dialog));
            return;
        }

        // Yamaha and Decent Sampler reuse the SoundFont dialog: the Yamaha flag goes to its
        // constructor, and Decent mode is switched on afterwards.
        auto dialog = std::make_unique<SoundFontVelocityPreview>(std::move(items), review.yamaha);
        if (review.decent)
        {
            dialog->setDecentSamplerDestination();
            dialog->showDecentTemplate = showDecentTemplate;
            dialog->onDecentTemplate = [self](DecentTemplate design)
            {
                // Stored through the reference, so the design outlives this object and goes with
                // later exports.
                if (self != nullptr)
                    self->decentTemplate = std::move(design);
            };
        }
        dialog->onMappingChanged =
            onSession([](Session& s, size_t, const SampleMapping& mapping) { s.setNordMapping(mapping); });
        dialog->onAudition = onSession([](Session& s, size_t) { s.command(Audition::togglePlay); });
        dialog->onNoteOn = onSession(
            [](Session& s, size_t, int note, int velocity, InstrumentEnvelope envelope)
            {
                // Without a mapping in the current view, the note is not auditioned.
                if (const auto mapping = s.view().mapping)
                    s.auditionInstrument(note, mapping->root, velocity, envelope);
            });
        dialog->onNoteOff = onSession([](Session& s) { s.command(Audition::noteOff); });
        dialog->onEnvelope =
            onSession([](Session& s, InstrumentEnvelope envelope) { s.setInstrumentEnvelope(envelope); });
        dialog->onStop = onSession([](Session& s) { s.command(Audition::stop); });
        dialog->onExport = [self, destination]
        {
            if (self != nullptr)
                self->chooseExportFile(destination);
        };
        dialog->publishMappings();
        showModalDialog(std::move(dialog), review.title, quillui::design::background);
    }
    catch (const std::exception& error)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, review.title,
                                               juce::String::fromUTF8(error.what()));
    }
}

void EditorExport::chooseExportFile(ExportDestination destination)
{
    const auto view = session.view();
    // Nothing is asked when there is no source or no chooser.
    if (view.source == nullptr || ! chooseTarget)
        return;
    // Filters on the destination's extension, for example *.nsmpproj for Nord.
    const FileChoice choice{"Export current sample", ExportEntry::initialTarget(view, destination),
                            "*" + ExportEntry::extensionOf(destination),
                            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles};
    juce::WeakReference<EditorExport> self(this);
    chooseTarget(choice,
                 [self, destination](const juce::File& chosen)
                 {
                     // An empty file means the chooser was cancelled.
                     if (self == nullptr || chosen == juce::File())
                         return;
                     const auto target = ExportEntry::exportTarget(chosen, destination);
                     // The export carries the last Decent Sampler design held, or none.
                     self->session.exportTo(destination, target.getFullPathName().toStdString(), {},
                                            self->decentTemplate);
                 });
}
} // namespace quillmere

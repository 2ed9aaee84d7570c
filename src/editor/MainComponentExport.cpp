/*
 * Connects the export entry to the editor and forwards the export, audio settings and utilities
 * commands to their menus and windows. installExportHandlers gives the entry its Save As,
 * multisample and file-chooser callbacks, and the entry calls back through these.
 */
#include "editor/EditorMenus.h"
#include "editor/FileRules.h"
#include "editor/MainComponent.h"

namespace quillmere
{
void MainComponent::installExportHandlers()
{
    exporter.saveNew = [this] { saveNew({}); };
    // The workspace may leave addToMultisample unset; the call then does nothing.
    exporter.addToMultisample = [this]
    {
        if (addToMultisample)
            addToMultisample();
    };
    // Export targets take the same chooser path as the editor's own files, so chooseFile answers
    // them whenever it is set.
    exporter.chooseTarget = [this](const FileChoice& choice, std::function<void(const juce::File&)> done)
    { launchChooser(choice, std::move(done)); };
}

void MainComponent::showExportMenu()
{
    // The export menu is built from the state last shown.
    exporter.showExportMenu(exportButton, state);
}

void MainComponent::previewExport(ExportDestination destination)
{
    exporter.previewExport(destination);
}

void MainComponent::chooseExportFile(ExportDestination destination)
{
    exporter.chooseExportFile(destination);
}

void MainComponent::settings()
{
    AudioSettings::show(session.deviceManager);
}

void MainComponent::showUtilities()
{
    const UtilityButtons buttons{&resetMarkersButton, &resetEmbeddedButton, &revertButton,  &clearRecentButton,
                                 &removeFileButton,   &fitFileButton,       &fitLoopButton, &snapZeroButton,
                                 &nudgeBack10Button,  &nudgeForward10Button};
    juce::Component::SafePointer<MainComponent> self(this);
    // The favourite callback runs after the menu closes, so it checks that the editor still exists
    // and that a sample is still loaded before toggling that file among the favourites.
    UtilitiesMenu::show(moreButton, buttons, state.source != nullptr,
                        [self]
                        {
                            if (self == nullptr || self->state.source == nullptr)
                                return;
                            toggleFavorite(self->favorites, loadedFile(self->state));
                            self->updateLibrary();
                        });
}
} // namespace quillmere

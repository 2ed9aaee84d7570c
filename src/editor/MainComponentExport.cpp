#include "editor/EditorMenus.h"
#include "editor/MainComponent.h"

namespace quillmere
{
void MainComponent::installExportHandlers()
{
    exportButton.onClick = [this] { showExportMenu(); };
    moreButton.onClick = [this] { showUtilities(); };
    settingsButton.onClick = [this] { settings(); };
    exporter.saveNew = [this] { saveNew({}); };
    exporter.addToMultisample = [this]
    {
        if (addToMultisample)
            addToMultisample();
    };
}

void MainComponent::showExportMenu()
{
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
    UtilitiesMenu::show(moreButton, buttons, state.source != nullptr,
                        [self]
                        {
                            if (self == nullptr || self->state.source == nullptr)
                                return;
                            const juce::File file(juce::String::fromUTF8(self->state.source->path.c_str()));
                            if (self->favorites.contains(file))
                                self->favorites.removeFirstMatchingValue(file);
                            else
                                self->favorites.add(file);
                            self->updateLibrary();
                        });
}

void MainComponent::showSeam() {}

void MainComponent::showTempo() {}
} // namespace quillmere

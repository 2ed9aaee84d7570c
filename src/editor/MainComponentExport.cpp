#include "editor/MainComponent.h"

namespace quillmere
{
void MainComponent::showExportMenu() {}

void MainComponent::previewExport(ExportDestination destination)
{
    juce::ignoreUnused(destination);
}

void MainComponent::chooseExportFile(ExportDestination destination)
{
    juce::ignoreUnused(destination);
}

void MainComponent::settings() {}

void MainComponent::showUtilities() {}

void MainComponent::showSeam() {}

void MainComponent::showTempo() {}
} // namespace quillmere

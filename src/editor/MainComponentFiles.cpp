#include "editor/MainComponent.h"

namespace quillmere
{
void MainComponent::discardAction(std::function<void()> action)
{
    juce::ignoreUnused(action);
}

void MainComponent::requestOpen(const juce::File& file)
{
    juce::ignoreUnused(file);
}

void MainComponent::openFile() {}

juce::File MainComponent::unusedSaveFile(const juce::File& file)
{
    return file;
}

juce::File MainComponent::suggestedSaveFile(const EditorState& state)
{
    juce::ignoreUnused(state);
    return {};
}

bool MainComponent::saveNewReady(const std::shared_ptr<const AudioFileModel>& source) const
{
    juce::ignoreUnused(source);
    return false;
}

void MainComponent::saveNew(juce::File file)
{
    juce::ignoreUnused(file);
}

void MainComponent::acceptSaveNew(const juce::File& file, const std::shared_ptr<const AudioFileModel>& source)
{
    juce::ignoreUnused(file, source);
}

void MainComponent::finishSaveNewChoice(const juce::File& alternative,
                                        const std::shared_ptr<const AudioFileModel>& source, int result)
{
    juce::ignoreUnused(alternative, source, result);
}

void MainComponent::chooseFolder() {}

void MainComponent::updateLibrary()
{
    visibleFiles.clear();
    const auto search = searchBox.getText();
    for (const auto& file : showingFavorites ? favorites : recentFiles)
        if (search.isEmpty() || file.getFileName().containsIgnoreCase(search))
            visibleFiles.add(file);
    fileList.updateContent();
    repaint();
}

bool MainComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    juce::ignoreUnused(files);
    return false;
}

void MainComponent::filesDropped(const juce::StringArray& files, int x, int y)
{
    juce::ignoreUnused(files, x, y);
}

void MainComponent::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    juce::ignoreUnused(files, x, y);
}

void MainComponent::fileDragExit(const juce::StringArray& files)
{
    juce::ignoreUnused(files);
}

int MainComponent::getNumRows()
{
    return visibleFiles.size();
}

void MainComponent::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    juce::ignoreUnused(row, g, width, height, selected);
}

void MainComponent::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    juce::ignoreUnused(row, event);
}

void MainComponent::fileDoubleClicked(const juce::File& file)
{
    juce::ignoreUnused(file);
}
} // namespace quillmere

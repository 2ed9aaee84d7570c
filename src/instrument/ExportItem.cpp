/*
 * Builds an export zone from an editor state, copying the loaded file's path and fingerprint when
 * there is one. Gives YamahaPerformance a move assignment that empties the source's texts and
 * sample list while both objects keep the same id.
 */
#include "instrument/ExportItem.h"

namespace quillmere
{
ExportItem ExportItem::from(const EditorState& state)
{
    ExportItem item;
    item.state = state;
    if (state.source)
    {
        item.sourcePath = state.source->path.string();
        item.sourceSha256 = state.source->fingerprint;
    }
    return item;
}

// juce::Uuid has no move of its own; these keep the id and leave the moved-from texts and list empty.
YamahaPerformance::YamahaPerformance(YamahaPerformance&& other) noexcept : id(other.id)
{
    *this = std::move(other);
}

YamahaPerformance& YamahaPerformance::operator=(YamahaPerformance&& other) noexcept
{
    if (this == &other)
        return *this;
    name = std::move(other.name);
    samples = std::move(other.samples);
    native = std::move(other.native);
    nativeSha256 = std::move(other.nativeSha256);
    // nativeIndex and id are copied rather than moved, so the moved-from object still carries
    // both.
    nativeIndex = other.nativeIndex;
    nativeVersion = std::move(other.nativeVersion);
    importNotes = std::move(other.importNotes);
    id = other.id;
    other.name.clear();
    other.samples.clear();
    other.native.clear();
    other.nativeSha256.clear();
    other.nativeVersion.clear();
    other.importNotes.clear();
    return *this;
}
} // namespace quillmere

/*
 * Decides which dropped paths the editor takes, derives the names of new copies and keeps the
 * recent and favourite lists and their row texts. Most functions depend only on their arguments,
 * while isTaken, unusedSaveFile and suggestedSaveFile look at the disk. Every length check counts
 * UTF-8 bytes against maxFileNameBytes. suggestedSaveFile chains loadedFile, stemThatFits and
 * unusedSaveFile, so a suggested name is cut to fit before a free number is searched for.
 */
#include "editor/FileRules.h"

#include <cmath>

namespace quillmere
{
juce::File loadedFile(const EditorState& state)
{
    if (state.source == nullptr)
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(state.source->path.string()));
}

bool isAudioFileName(const juce::File& file)
{
    return file.hasFileExtension("wav;aif;aiff;aifc");
}

bool isSingleAudioDrop(const juce::StringArray& paths)
{
    if (paths.size() != 1 || ! juce::File::isAbsolutePath(paths[0]))
        return false;
    const juce::File file(paths[0]);
    // A folder named like a sample, such as "kit.wav", is refused here.
    return isAudioFileName(file) && ! file.isDirectory();
}

bool isTaken(const juce::File& file)
{
    // exists() is false for a dangling link, so the link check keeps a save from taking the name
    // of a link that points nowhere.
    return file.exists() || file.isSymbolicLink();
}

bool nameFits(const juce::File& file)
{
    return file.getFileName().getNumBytesAsUTF8() <= maxFileNameBytes;
}

juce::String stemThatFits(const juce::String& stem, const juce::String& suffix)
{
    const auto taken = suffix.getNumBytesAsUTF8();
    // Bytes left for the stem; when the suffix alone takes the whole limit or more, room is 0 and
    // the stem becomes empty.
    const auto room = taken < maxFileNameBytes ? maxFileNameBytes - taken : 0;
    const auto bytes = stem.toStdString();
    // toStdString gives UTF-8, so this compares bytes, not characters.
    if (bytes.size() <= room)
        return stem;
    auto cut = room;
    // bytes[cut] is the first byte to be dropped; while it is a continuation byte (10xxxxxx), its
    // character began earlier, so cut steps back to that character's lead byte. Example: "aé" is
    // 61 C3 A9 with room 2, bytes[2] is A9, cut becomes 1 and the result is "a".
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xc0) == 0x80) // a continuation byte
        --cut;
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(cut));
}

juce::File unusedSaveFile(const juce::File& file)
{
    if (! isTaken(file))
        return file;
    const auto folder = file.getParentDirectory();
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    // No upper bound: the loop ends at the first name not taken, e.g. with "take.wav" and "take
    // (2).wav" present it returns "take (3).wav".
    for (int64_t n = 2;; ++n)
    {
        const auto suffix = " (" + juce::String(n) + ")" + extension;
        // The stem is cut again for each candidate because the suffix grows as the number gains
        // digits.
        const auto candidate = folder.getChildFile(stemThatFits(stem, suffix) + suffix);
        if (! isTaken(candidate))
            return candidate;
    }
}

juce::File suggestedSaveFile(const EditorState& state)
{
    if (state.source == nullptr)
        return {};
    const auto source = loadedFile(state);
    const auto stem = source.getFileNameWithoutExtension();
    const auto base = state.name.empty() ? stem : juce::String(state.name);
    // Source "pad.wav" with no export name gives "pad_looped.wav", and so does the name "pad". The
    // name "choir" gives "choir.wav" beside the source.
    const auto suffix = juce::String(base == stem ? "_looped" : "") + source.getFileExtension();
    return unusedSaveFile(source.getSiblingFile(stemThatFits(base, suffix) + suffix));
}

juce::String longNameMessage(const juce::File& target)
{
    return "The name of the new copy takes " + juce::String(target.getFileName().getNumBytesAsUTF8()) +
           " bytes; a file name may take at most " + juce::String(maxFileNameBytes) +
           ".\n\nChoose a shorter name. Nothing was saved.";
}

juce::File withExtensionOf(const juce::File& file, const juce::File& source)
{
    return file.withFileExtension(source.getFileExtension());
}

juce::String takenNameMessage(const juce::File& target, const juce::File& alternative)
{
    return "\"" + target.getFileName() + "\" already exists.\n\nSave your changes as \"" + alternative.getFileName() +
           "\" in the same folder?\n\nThe existing file will be kept.";
}

void appendRecent(juce::Array<juce::File>& recent, const juce::Array<juce::File>& files)
{
    // Files are compared with File equality; new entries keep their order in files.
    for (const auto& file : files)
        if (isAudioFileName(file))
            recent.addIfNotAlreadyThere(file);
}

void toggleFavorite(juce::Array<juce::File>& favorites, const juce::File& file)
{
    // removeAllInstancesOf also clears repeated entries, so one toggle always leaves the file
    // unlisted.
    if (favorites.contains(file))
        favorites.removeAllInstancesOf(file);
    else
        favorites.add(file);
}

juce::Array<juce::File> filesMatching(const juce::Array<juce::File>& files, const juce::String& search)
{
    juce::Array<juce::File> kept;
    for (const auto& file : files)
        if (search.isEmpty() || file.getFileName().containsIgnoreCase(search))
            kept.add(file);
    return kept;
}

juce::String durationText(int64_t lengthInSamples, double sampleRate)
{
    // The negated comparison also rejects a NaN rate, which fails every comparison.
    if (lengthInSamples < 0 || ! (sampleRate > 0.0) || ! std::isfinite(sampleRate))
        return "--";
    // Truncates to whole seconds, e.g. 9,070,000 samples at 44100 Hz is 205.67 s, so 205, which
    // gives "3:25".
    const auto seconds = static_cast<int64_t>(static_cast<double>(lengthInSamples) / sampleRate);
    return juce::String(seconds / 60) + ":" + juce::String(seconds % 60).paddedLeft('0', 2);
}

juce::File libraryStartFolder(const juce::File& music, const juce::File& home)
{
    return music.isDirectory() ? music : home;
}

// Feeds the real Music and home folders into the two-argument rule.
juce::File libraryStartFolder()
{
    return libraryStartFolder(juce::File::getSpecialLocation(juce::File::userMusicDirectory),
                              juce::File::getSpecialLocation(juce::File::userHomeDirectory));
}
} // namespace quillmere

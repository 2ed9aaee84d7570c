#pragma once

#include "engine/model/EditorState.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The editor's rules for files: which drops it takes, the names of new copies (never an existing
    file), the recent and favourite lists and their rows. Pure functions of their arguments, except
    that the save names look at what exists on disk. Message thread. */
namespace quillmere
{
/** The loaded file of a state (a relative path taken against the working folder); an empty file without one. */
juce::File loadedFile(const EditorState& state);

/** Whether the file name ends in .wav, .aif, .aiff or .aifc, in any case. */
bool isAudioFileName(const juce::File& file);

/** Exactly one dragged path with an audio file extension that is not a folder. The Session's busy state
    is the caller's. */
bool isSingleAudioDrop(const juce::StringArray& paths);

/** Whether a name is taken: an existing file or folder, or a symbolic link even when dangling. */
bool isTaken(const juce::File& file);

/** The most bytes a file's name (with its extension, without its folder) may take in UTF-8: the
    limit of the usual file systems, which refuse a longer name. */
constexpr size_t maxFileNameBytes = 255;

/** Whether the file's name fits maxFileNameBytes. */
bool nameFits(const juce::File& file);

/** stem, cut so that it and suffix together fit maxFileNameBytes; whole characters are dropped from
    its end, never part of one. */
juce::String stemThatFits(const juce::String& stem, const juce::String& suffix);

/** The file itself when it is free, else the first free one of "stem (2).ext", "stem (3).ext", ... in
    the same folder, the stem cut where the number would make the name too long. A free name that is
    too long is returned as it is; saving refuses it. */
juce::File unusedSaveFile(const juce::File& file);

/** The suggested target of a new copy of the loaded file: beside it, named for the export name (the
    file's stem with "_looped" when the two are the same) cut to fit, with its extension, made free;
    an empty file without a loaded sample. */
juce::File suggestedSaveFile(const EditorState& state);

/** The message that refuses a chosen name that is too long for a file. */
juce::String longNameMessage(const juce::File& target);

/** The file with the source's extension in place of its own: a copy keeps its source's container. */
juce::File withExtensionOf(const juce::File& file, const juce::File& source);

/** The message of the prompt offered when a chosen name is taken. */
juce::String takenNameMessage(const juce::File& target, const juce::File& alternative);

/** Appends the audio files among files that the list does not hold yet, in their order, without limit. */
void appendRecent(juce::Array<juce::File>& recent, const juce::Array<juce::File>& files);

/** Removes the file from the favourites when listed, else appends it. */
void toggleFavorite(juce::Array<juce::File>& favorites, const juce::File& file);

/** The files whose name (with extension) contains search, ignoring case; all files for an empty search. */
juce::Array<juce::File> filesMatching(const juce::Array<juce::File>& files, const juce::String& search);

/** A row's duration: whole minutes, ":" and the seconds on two digits (0:07, 3:25, 61:40), from a
    length in samples; "--" when the length or rate is unusable. */
juce::String durationText(int64_t lengthInSamples, double sampleRate);

/** The folder the browser starts in: the user's Music folder, or the home folder where that folder
    does not exist. */
juce::File libraryStartFolder(const juce::File& music, const juce::File& home);
juce::File libraryStartFolder();
} // namespace quillmere

#pragma once

#include "instrument/ExportRecords.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere
{
/** Turns sample names and file names into the names an export writes, and reads back the notes
    that file names carry.

    Names are byte texts: only ASCII characters carry meaning, every other byte (the parts of a
    UTF-8 sequence) passes through unchanged, and case is folded for A-Z only. Note numbering has
    MIDI 60 as "C3" (octave = note / 12 - 2); "H" is read as B.

    No function throws for any input text; unusable input yields a fallback (-1, an empty text,
    "Sample", "Samples", a false answer). Every pattern is matched by hand in one pass, so names of
    any length take linear time and no stack. Stateless: safe on any thread.
*/
class ExportNaming
{
public:
    /** A file base that stays inside its folder: only ASCII letters, digits, '#' and bytes of
        0x80 or more survive; space, '-', '.' and '_' become single '_' between other characters;
        everything else is dropped. Never starts or ends with '_', never holds "__". The one '-' kept
        is the sign of a note token's negative octave ('Piano_A#-1'), so that the name reads back as
        the same key; every result is its own file base. */
    static std::string fileBase(const std::string& name);

    /** True when every name gives a non-empty file base and no two file bases are equal
        ignoring ASCII case. True for an empty list. */
    static bool unique(const std::vector<std::string>& names);

    /** A project name and one unique sample name per input, in input order. */
    static ExportNamePlan suggest(const std::vector<ExportNameInput>& inputs);

    /** The MIDI note named in the file's stem ('Piano_C#3' is 61), -1 when none. */
    static int filenameRoot(const std::filesystem::path& file);

    /** A typed root key: a number 0..127 or a note name such as 'C3', 'c#-1', 'H2'; -1 otherwise. */
    static int midiNote(const std::string& text);

    /** 'C3' for 60; SampleRobot writes B as "H". Empty outside 0..127. */
    static std::string noteName(int note, AudioNameTarget target);

    /** File base for a per-file audio export: the root's note name replaces a note token of the
        name, or is appended. Plain targets and roots outside 0..127 give the plain file base. */
    static std::string forTarget(const std::string& name, int root, AudioNameTarget target);

    /** SoundFont 2 sample header name, at most 19 characters. index is the 0-based position in
        the export; channel 0 is left, any other value right (marked only when stereo). */
    static std::string soundFontHeader(const std::string& name, size_t index, bool stereo, int channel);

private:
    struct Parsed
    {
        std::string base;     // words before the note token, or of the whole stem without one
        std::string note;     // 'C3', 'Db3'
        std::string velocity; // 'V' and the digits as written
        std::string id;       // trailing identifier of 4 to 8 upper-case letters or digits
        bool hasNote = false;
    };

    static Parsed parse(const std::filesystem::path& source);

    /** En and em dashes become '-'. */
    static std::string normal(const std::string& text);
    /** normal, then '_' and '-' as spaces, runs of white space as one space, then trim. */
    static std::string words(const std::string& text);
    /** Strips space, tab, '_', '-' and '.' from both ends. */
    static std::string trim(const std::string& text);
};
} // namespace quillmere

#pragma once

#include "instrument/ExportItem.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillmere
{
/** A library of Performances with a private asset folder that holds one content-addressed copy of
    every audio file and every retained Yamaha library file its Performances use.

    Asset folder layout (names relative to the folder, "/" as separator; see AssetNames):
      "Audio/" + sha + "/" + file name   audio whose SHA-256 is sha, under the name of the file it came from
      "Native/" + sha + ".X7L"           a retained Yamaha library file, whatever its own extension was
      "library.json"                     the manifest of an opened project
      anything else                      importer working files (the Yamaha helper's manifest, WAV files and
                                         "Source.X7L"; SoundFont extraction files before they are moved)
    A file name always stands for the same content: an existing entry is never replaced, only verified.

    Invariants kept by every operation:
    - every ExportItem refers (sourcePath, absolute) to a file inside the asset folder whose SHA-256 is its
      sourceSha256; put, storeImported, copyFrom and open leave it at its "Audio/" entry;
    - a non-empty YamahaPerformance::native is the absolute path of a file in the folder with SHA-256
      nativeSha256;
    - Performance names pass checkName and are unique without regard to letter case;
    - stored states hold no decoded audio (EditorState::source is empty);
    - put and storeImported refuse anything that the project reader would refuse, so a library can always
      be saved while its files are unchanged.

    Threads: a library is not safe for concurrent use and has no lock. Background work runs on a copy,
    which shares the asset folder, and the message thread commits the finished copy with replaceWith,
    which leaves the deleting of a replaced folder to a background thread. Several copies may add files to
    the shared folder at once: files are copied under a temporary name and linked into place, never
    replacing an entry, and verified by their fingerprint afterwards.

    Imports, save and open take a cancel flag (see LibraryCancel.h), which may be null: once it is set
    they stop within about a second, refusing with their own "... cancelled" text and keeping nothing.

    Every refusal throws std::runtime_error carrying a message for the user; a refused operation leaves
    the Performances, name, path and modified flag as they were (files already copied stay in the folder,
    unreferenced). */
class QuillLibrary
{
public:
    /** The private asset folder: "Quillmere-library-" + 32 hexadecimal digits in the system temporary
        folder, created owner-only (0700). Shared by all copies of a library; the last owner deletes it
        with everything in it, without following symbolic links. */
    struct Assets
    {
        /** Throws "Cannot create library working folder". */
        Assets();
        ~Assets();
        Assets(const Assets&) = delete;
        Assets& operator=(const Assets&) = delete;

        /** The absolute file of an entry name (AssetNames) inside the folder. */
        std::filesystem::path file(const std::string& entry) const;

        juce::File folder;
    };

    static constexpr size_t maxPerformances = 4096;
    static constexpr size_t maxSamples = 1024;
    static constexpr size_t maxNameBytes = 20;
    static constexpr size_t maxVelocityLayers = 8;

    std::string name = "My Library";
    std::vector<YamahaPerformance> performances; // display and file order
    std::filesystem::path path;                  // project last opened or saved; empty for a new or imported one
    bool modified = false;                       // unsaved changes
    std::shared_ptr<Assets> assets;

    /** An empty library with a new asset folder. */
    QuillLibrary();
    /** Copies name, Performances (ids included), path and modified; shares the asset folder. */
    QuillLibrary(const QuillLibrary& other);
    QuillLibrary(QuillLibrary&& other) noexcept;
    QuillLibrary& operator=(const QuillLibrary&) = delete;
    /** Moves name, Performances, path and the asset share, copies modified, and releases the share held
        before (the last owner deletes its folder, on this thread). The source is left empty and without
        assets. */
    QuillLibrary& operator=(QuillLibrary&& other) noexcept;
    ~QuillLibrary() = default;

    /** The commit step of background work on the message thread: as the move assignment, except that
        the share of the asset folder held before goes to a background thread, which deletes the folder
        when that was the last share. The message thread never waits while the gigabytes of a large
        import are deleted; nothing reads a replaced folder any more. */
    void replaceWith(QuillLibrary&& other) noexcept;

    /** Hands one share of an asset folder to the background thread that releases such shares (null:
        nothing). Any thread. */
    static void releaseInBackground(std::shared_ptr<Assets> share) noexcept;

    /** Returns once every share handed to the background thread before the call has been released, and
        every folder of which it was the last share deleted. The program's exit waits the same way, so no
        folder outlives the program. Any thread but the background one. */
    static void awaitReleasedAssets();

    /** Library and Performance names: 1 to 20 bytes ("Use a name of 1-20 plain characters."), each byte
        0x20 to 0x7E ("Use plain letters/numbers for Yamaha names."), not blank ("Enter a name."). */
    static void checkName(const std::string& name);

    /** checkName, then "A Performance with this name already exists." when a Performance other than the
        one at exceptIndex (-1: none) has the name without regard to case. */
    void uniqueName(const std::string& name, int exceptIndex) const;

    /** The name itself when no Performance has it (ignoring case), else the name cut to make room for
        " 2", " 3", ... (the first free one): "Piano" gives "Piano 2", a 20-byte name keeps 18 bytes
        before " 2". Importers use it to name what they bring in; the result is not checked. */
    std::string availableName(const std::string& name) const;

    /** Stores the workspace's samples as one Performance with a new id: appended when replaceIndex is
        -1, else replacing the Performance there (whose id, native file and notes are gone). Checks the
        names, 1-1024 items, the 4096 limit when appending, clean velocity layers (at most 8 ranges) and
        every item's state and fingerprint; copies each file to its "Audio/" entry and verifies it; then
        stores each state normalised: the active proposal applied, proposals and source dropped, the
        envelope reset, the layer's mapping and velocity made explicit, an empty name set to the file's
        stem. Sets modified. */
    void put(const std::string& name, const std::vector<ExportItem>& items, int replaceIndex);

    /** "Select a Performance" when index is out of range; uniqueName(name, index); sets modified. */
    void rename(size_t index, const std::string& name);

    /** "Select a Performance" when index is out of range. The asset files stay in the folder; the next
        save does not write those no other Performance uses. Sets modified. */
    void remove(size_t index);

    /** Adds an imported Performance, keeping its id. What an importer hands in:
        - name: the name it is to get (uniqueName applies; see availableName);
        - samples: each with state set to the imported zone (name, mapping, recorded velocity, bounds,
          loop, crossfade, gain), sourcePath the absolute path of an existing audio file anywhere and
          sourceSha256 that file's AudioFileService::fingerprint;
        - native: empty, or the path of a Yamaha library file with its fingerprint in nativeSha256;
          nativeIndex, nativeVersion and importNotes are stored unchanged.
        Each file is verified against its fingerprint ("Imported audio changed"), copied to its "Audio/"
        entry when absent and verified there; the native file goes through retainNative. Every sample must
        pass checkSample for its file's length, nativeIndex must lie in 0..127, and a Performance without
        samples must retain a native file: what the project reader would refuse is refused here, with the
        reader's message. Limits: "Library import exceeds limits" beyond 4096 Performances or 1024 samples.
        Sets modified. cancel is read before each file (LibraryCancelled). */
    void storeImported(YamahaPerformance performance, const std::atomic<bool>* cancel = nullptr);

    /** Copies a Yamaha library file to its "Native/" entry (when absent), verifies the copy and points the
        Performance's native and nativeSha256 at it. */
    void retainNative(YamahaPerformance& performance, const std::filesystem::path& source);

    /** Copies the Performance at index of another library (with its audio and native file) into this one
        under availableName of its name and with a new id; returns the name it got. */
    std::string copyFrom(const QuillLibrary& other, size_t index);

    /** Writes the library as a .qmlibrary project (a ZIP archive: audio and native entries stored in
        first-use order, "library.json" deflated last) into a temporary file beside target, reads it back
        completely with the project reader, and only then renames it over target (which may exist; its
        permission bits are kept). Sets path and clears modified. On failure target and the library are
        unchanged and the temporary file is gone; cancelled (see LibraryCancel.h) it refuses with "Project
        save cancelled. Nothing was written.". */
    void save(const std::filesystem::path& target, const std::atomic<bool>* cancel = nullptr);

    /** Turns a file the library window can open into a new library with its own asset folder. The
        lower-cased extension chooses (see formatOf): an importer, a refusal, or the project reader, which
        trusts nothing in the archive. On failure nothing remains of the new library. cancel (may be null)
        goes to every importer; a project's reading refuses with "Project open cancelled." once it is set.
        A Yamaha file is extracted by the helper program, which is stopped when cancel is set: the open
        then fails with "Yamaha operation cancelled or timed out", or with "Yamaha import cancelled"
        once the helper has ended and its files are being read. */
    static QuillLibrary open(const std::filesystem::path& file, const std::atomic<bool>* cancel = nullptr);

    /** How open treats a file, by its lower-cased extension. */
    enum class OpenFormat
    {
        project,         // ".qmlibrary" and every extension not listed below
        soundFont2,      // ".sf2"
        soundFont3,      // ".sf3": refused, as the SoundFont import refuses compressed banks
        decentSampler,   // ".dspreset"
        exs,             // ".exs"
        sfz,             // ".sfz", ".sfz2"
        yamaha,          // ".x7l", ".x7u", ".x8l", ".x8u": Performances and waveforms
        yamahaWaveforms, // ".y2l", ".y2u", and extensions beginning ".x0", ".x3" or ".x6"
        yamahaRefused,   // ".x7a", ".x8a", ".y2a", ".y2m", ".y2w": backup and split files
    };
    static OpenFormat formatOf(const std::filesystem::path& file);

    /** The importers open dispatches to, one per format. Each builds a new library (with its own asset
        folder) and returns it whole, or throws and leaves nothing behind. An importer brings its zones in
        through storeImported, or writes its files into assets under the layout above and appends its
        Performances itself, checking each zone with checkSample and naming each with availableName.
        Each lives in its own source file in library/import/, and each stops when cancel (may be null) is
        set, refusing with its own "... cancelled" text (importSf2: "SF2: Import cancelled. No partial bank
        imported."). A whole bank's refusal caused by one of its presets names that preset. */
    static QuillLibrary importSf2(const std::filesystem::path& file, int presetIndex, // -1: every preset
                                  const std::atomic<bool>* cancel = nullptr);
    /** The presets of a SoundFont 2 bank as "name — bank B, program P", in file order: position i is
        preset index i of importSf2. Reads the bank's tables only. */
    static std::vector<std::string> sf2Presets(const std::filesystem::path& file);
    static QuillLibrary importDecentSampler(const std::filesystem::path& file,
                                            const std::atomic<bool>* cancel = nullptr);
    static QuillLibrary importExs(const std::filesystem::path& file, const std::atomic<bool>* cancel = nullptr);
    static QuillLibrary importSfz(const std::filesystem::path& file, const std::atomic<bool>* cancel = nullptr);
    static QuillLibrary importYamaha(const std::filesystem::path& file, bool waveformsOnly,
                                     const std::atomic<bool>* cancel = nullptr);

    /** The values of a stored sample zone that a project can hold and its reader accepts, for a file of
        frames frames. Refuses with the reader's messages: positions and fade outside 0..2^31-1 ("Invalid
        sample position"), curve or method outside 0..1 ("Project field out of range: curve" / "method"),
        gain not finite and positive or bpm negative or not finite ("Invalid project gain/tempo"), a
        mapping value out of range ("Project field out of range: " + key), a recorded velocity outside
        0..127 ("Project field out of range: recorded"), a loop model not writable for frames
        ("Invalid project sample bounds"), a fade above the crossfade limit ("Invalid project crossfade").
        Importers that append to a library themselves check each zone with it. */
    static void checkSample(const EditorState& state, int64_t frames);
};
} // namespace quillmere

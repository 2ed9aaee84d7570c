#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere
{
/** The ZIP container of a project file.

    Reading trusts nothing in the archive. Before anything is extracted the whole directory is checked:
    1 to 8,193 entries ("Not a Quillmere library project"); no symbolic link, only "library.json", audio
    and native entry names (AssetNames), none twice ("Invalid project archive entry"); at most 1 GiB per
    entry ("Project entry too large") and 2 GiB in all ("Project exceeds 2 GiB limit"); "library.json"
    under 8 MiB ("Project manifest too large"). Each entry is then copied into a new file that nothing
    else had (no overwriting, no symbolic link followed), and its content must have exactly the declared
    size: JUCE inflates past an entry's declared size and trusts the sizes of stored entries, so a copy
    that would pass it, or ends short of it, fails ("Cannot read project audio"). Disk use is thus bounded
    by the declared sizes. The archive is opened without blocking (a FIFO is no archive) and JUCE may
    read at most directoryReadLimit bytes to find and load its directory, which it otherwise reads whole
    from wherever the archive says it starts.

    Writing streams each file into the archive behind its header and fills in its CRC afterwards, so a
    save holds one buffer in memory, not an entry.

    Stateless; safe on any thread for files the caller owns. */
struct ProjectArchive
{
    static constexpr int maxEntries = 8193;
    static constexpr int64_t maxEntryBytes = int64_t(1) << 30;
    static constexpr int64_t maxTotalBytes = int64_t(1) << 31;
    static constexpr int64_t directoryReadLimit = int64_t(18) << 20;
    static constexpr const char* manifestName = "library.json";

    /** Extracts every entry of the archive into folder under its own name, after the checks above;
        returns the entry names in archive order. On a throw, files extracted so far stay in folder.
        cancel (may be null) is read before each entry and each mebibyte copied (LibraryCancelled). */
    static std::vector<std::string> extract(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                            const std::atomic<bool>* cancel = nullptr);

    /** One file to store in a project, under its entry name. */
    struct Stored
    {
        std::string entry;
        std::filesystem::path file;
    };

    /** Checks a project about to be written against the reader's limits (entry count, entry and total
        sizes), with the reader's messages, so that nothing is written that could not be read back. */
    static void checkLimits(const std::vector<Stored>& files, size_t manifestBytes);

    /** Writes the archive to a new, empty file: the files uncompressed in the given order, each streamed
        from its file (memory stays at one buffer whatever the sizes), then the manifest deflated (level 6)
        and stamped with the current time. Names are flagged UTF-8. Returns false when a file cannot be read
        whole or a write fails. cancel (may be null) is read before each file and each mebibyte written
        (LibraryCancelled). */
    static bool write(const std::vector<Stored>& files, const std::string& manifest, int fd,
                      const std::atomic<bool>* cancel = nullptr);
};
} // namespace quillmere

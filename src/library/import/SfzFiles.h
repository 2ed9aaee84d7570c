#pragma once

#include "engine/model/AudioFileModel.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillmere::sfz
{
/** The outcome of reading one instrument text file. */
struct TextRead
{
    enum class Status
    {
        read,       // bytes holds the whole file
        cannotOpen, // absent, unreadable, or not a regular file (a FIFO or a device is never opened for reading)
        tooLarge,   // size is above the limit given, or unknown (then UINT64_MAX); nothing was read
        cannotRead, // the read failed or ended early
    };

    Status status = Status::cannotOpen;
    uint64_t size = 0;
    std::string bytes;
};

/** Everything an SFZ import reads from outside: its text files and its sample files. The program uses
    disk(); the fuzz target puts files in memory and loads no real audio.

    An import calls these from its own thread only; disk() holds no state and may serve several imports
    at once. */
class SfzFiles
{
public:
    virtual ~SfzFiles() = default;

    /** The weakly canonical form of the path (symbolic links of the existing part resolved, "." and ".."
        removed), or an empty path when it cannot be formed. Never throws. */
    virtual std::filesystem::path canonical(const std::filesystem::path& file) const noexcept = 0;

    /** The whole file when it is a regular file of at most mostBytes bytes. Never blocks on a FIFO. */
    virtual TextRead readText(const std::filesystem::path& file, uint64_t mostBytes) const = 0;

    /** Whether the path names an existing regular file, symbolic links followed. */
    virtual bool isRegularFile(const std::filesystem::path& file) const = 0;

    /** Whether anything at all lies at the path: a file of any kind, a folder, or a symbolic link (even
        one that leads nowhere). Never throws. */
    virtual bool exists(const std::filesystem::path& file) const noexcept = 0;

    /** The decoded sample file; throws std::runtime_error with the loader's message. */
    virtual std::shared_ptr<const AudioFileModel> loadSample(const std::filesystem::path& file) const = 0;

    /** The real file system and AudioFileService::load. */
    static const SfzFiles& disk();
};
} // namespace quillmere::sfz

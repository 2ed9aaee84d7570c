#pragma once

#include <filesystem>

namespace quillmere
{
/** A hidden file ".quillmere-XXXXXX" made by mkstemp in a destination folder, so that a save can be
    written, read back and verified before anything appears under the target's name. Being in the
    target's folder keeps it on the target's file system, where link and rename are atomic.

    The destructor closes the descriptor if it is still open and removes the file unless release()
    was called after it had been renamed onto its target. Used by one thread at a time: flush() may
    run on a helper thread, and the owner leaves fd alone until it has returned. */
class TemporaryFile
{
public:
    /** Throws "Cannot create temporary output in destination folder" when mkstemp fails. */
    explicit TemporaryFile(const std::filesystem::path& folder);
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    /** Makes the written bytes durable (fsync), then closes the descriptor; fd is -1 afterwards,
        whether or not closing succeeded. */
    void flush();

    /** The file now lives under another name (it was renamed onto its target): nothing to remove. */
    void release() noexcept { path.clear(); }

    int fd = -1;                // -1 once closed
    std::filesystem::path path; // empty once released
};
} // namespace quillmere

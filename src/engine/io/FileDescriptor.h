#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace quillmere
{
/** An open file descriptor that is closed when its owner goes; -1 holds none (a failed open(2) may be
    handed in as it is). Moves but never copies. One thread at a time. */
class FileDescriptor
{
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int descriptor) noexcept : fd(descriptor) {}
    ~FileDescriptor();

    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

    /** Closes now and returns what close(2) returned: 0, or -1 with errno set (for a file being
        written, the last chance to hear of a failed write). The descriptor is given up either way, as
        Linux frees it even when close fails; closing an owner that holds none returns 0. */
    int close() noexcept;

private:
    int fd = -1;
};

/** Calls call again for as long as it fails with EINTR (a signal arrived before it did anything), and
    returns its first other result: a system call's count or status, or -1 with errno set. */
template <typename Call> auto retryInterrupted(Call call) noexcept(noexcept(call()))
{
    for (;;)
    {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

/** read(2), pread(2) and write(2) through retryInterrupted: the count moved, which may be short of size;
    0 at the end of a file; -1 with errno set on failure (EAGAIN on a non-blocking descriptor is one). */
ssize_t readRetrying(int fd, void* into, size_t size) noexcept;
ssize_t preadRetrying(int fd, void* into, size_t size, int64_t offset) noexcept;
ssize_t writeRetrying(int fd, const void* data, size_t size) noexcept;

/** Reads exactly size bytes, from offset or, when offset is negative, from the file position. False
    when the file ends first or a read fails; what was read by then is in into. */
bool readAll(int fd, void* into, size_t size, int64_t offset = -1) noexcept;

/** Writes all of data, at offset or, when offset is negative, at the file position. False with errno
    set when a write fails; ENOSPC when a write took nothing (the file system is full). */
bool writeAll(int fd, const void* data, size_t size, int64_t offset = -1) noexcept;
} // namespace quillmere

/*
 * Owns a descriptor and wraps read, pread, write and pwrite so that an EINTR is retried and a
 * short transfer is continued. readAll and writeAll loop over the retrying calls, advancing the
 * buffer and, for positioned calls, the offset by what each call moved.
 */
#include "engine/io/FileDescriptor.h"

#include <unistd.h>

namespace quillmere
{
FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // The self check keeps a self-move from closing the descriptor it would then keep.
    if (this != &other)
    {
        close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

int FileDescriptor::close() noexcept
{
    if (fd < 0)
        return 0;
    const auto result = ::close(fd);
    // Cleared even when close fails, so the destructor never closes a number that may already
    // belong to a newer open.
    fd = -1;
    return result;
}

ssize_t readRetrying(int fd, void* into, size_t size) noexcept
{
    return retryInterrupted([&] { return ::read(fd, into, size); });
}

ssize_t preadRetrying(int fd, void* into, size_t size, int64_t offset) noexcept
{
    return retryInterrupted([&] { return ::pread(fd, into, size, static_cast<off_t>(offset)); });
}

ssize_t writeRetrying(int fd, const void* data, size_t size) noexcept
{
    return retryInterrupted([&] { return ::write(fd, data, size); });
}

bool readAll(int fd, void* into, size_t size, int64_t offset) noexcept
{
    auto* bytes = static_cast<char*>(into);
    for (size_t done = 0; done < size;)
    {
        const auto count = offset < 0 ? readRetrying(fd, bytes + done, size - done)
                                      : preadRetrying(fd, bytes + done, size - done, offset + int64_t(done));
        // Zero means the file ended before size bytes arrived; a negative count leaves errno from
        // the failed call.
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size, int64_t offset) noexcept
{
    const auto* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;)
    {
        const auto count =
            offset < 0
                ? writeRetrying(fd, bytes + done, size - done)
                : retryInterrupted([&] { return ::pwrite(fd, bytes + done, size - done, offset + int64_t(done)); });
        if (count <= 0)
        {
            // A zero-byte write sets no errno itself, so ENOSPC gives the failure a cause.
            if (count == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}
} // namespace quillmere

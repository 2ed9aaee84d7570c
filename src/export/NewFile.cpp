/*
 * Creates a file that must be new and writes a buffer into it, turning each failure into a
 * runtime_error with the caller's message.
 */
#include "export/NewFile.h"

#include "engine/io/FileDescriptor.h"

#include <fcntl.h>

#include <stdexcept>

namespace quillmere
{
void writeNewFile(const std::filesystem::path& file, const void* data, size_t size, const std::string& cannotCreate,
                  const std::string& incomplete)
{
    // O_EXCL fails on any existing entry, O_NOFOLLOW refuses a final symbolic link, and 0666 is
    // still reduced by the umask.
    FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (! out.isOpen())
        throw std::runtime_error(cannotCreate);
    if (! writeAll(out.get(), data, size) || out.close() != 0)
        throw std::runtime_error(incomplete);
}
} // namespace quillmere

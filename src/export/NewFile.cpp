#include "export/NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillmere
{
void writeNewFile(const std::filesystem::path& file, const void* data, size_t size, const std::string& cannotCreate,
                  const std::string& incomplete)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        throw std::runtime_error(cannotCreate);

    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size)
    {
        const auto count = ::write(fd, bytes + written, size - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            ::close(fd);
            throw std::runtime_error(incomplete);
        }
        written += static_cast<size_t>(count);
    }

    if (::close(fd) != 0)
        throw std::runtime_error(incomplete);
}
} // namespace quillmere

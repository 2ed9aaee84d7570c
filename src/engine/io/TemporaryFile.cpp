#include "engine/io/TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace quillmere
{
TemporaryFile::TemporaryFile(const std::filesystem::path& folder)
{
    std::string name = (folder / ".quillmere-XXXXXX").string();
    // Close-on-exec, so that a helper program started meanwhile cannot keep the file open.
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error("Cannot create temporary output in destination folder");
    fd = descriptor;
    path = name;
}

TemporaryFile::~TemporaryFile()
{
    if (fd >= 0)
        ::close(fd);
    if (! path.empty())
        ::unlink(path.c_str());
}

void TemporaryFile::flush()
{
    if (::fsync(fd) != 0)
        throw std::runtime_error("Could not flush temporary output to disk");
    const int result = ::close(fd);
    fd = -1;
    // On Linux the descriptor is gone even when close is interrupted, and the data is already synced.
    if (result != 0 && errno != EINTR)
        throw std::runtime_error("Could not close temporary output");
}
} // namespace quillmere

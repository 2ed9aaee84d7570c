/*
 * Copies a file's extended attributes onto another file through open descriptors: the source's
 * names are listed, each value is read (asking its size first and retrying a bounded number of
 * times when it grows meanwhile), and each is set on the destination. Names under "trusted." and
 * "security." are skipped. A source whose filesystem has no extended attributes counts as having
 * nothing to copy, and a destination lacking write permission for its owner gets it only while the
 * copy runs.
 */
#include "engine/io/ExtendedAttributes.h"

#include "engine/io/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
namespace
{
bool unsupported(int error) noexcept
{
    // Both codes are tested because a platform may define them as different values.
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Another process may grow a list or a value between asking for its size and reading it (ERANGE);
// a few attempts are enough, and the count keeps a busy file from holding the save forever.
constexpr int attempts = 8;

enum class Read
{
    ok,
    gone,
    unsupported,
    failed
};

// On ok, names holds the names, each ended by a NUL; an empty list returns without a second call.
Read listNames(int fd, std::vector<char>& names)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return unsupported(errno) ? Read::unsupported : Read::failed;
        names.resize(static_cast<size_t>(size));
        if (size == 0)
            return Read::ok;
        const auto got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0)
        {
            names.resize(static_cast<size_t>(got));
            return Read::ok;
        }
        if (errno != ERANGE)
            return unsupported(errno) ? Read::unsupported : Read::failed;
    }
    return Read::failed;
}

// Gone means the attribute was removed between listing and reading, so copyAll skips it rather
// than failing.
Read readValue(int fd, const char* name, std::vector<char>& value)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return errno == ENODATA ? Read::gone : Read::failed;
        value.resize(static_cast<size_t>(size));
        const auto got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0)
        {
            value.resize(static_cast<size_t>(got));
            return Read::ok;
        }
        if (errno == ENODATA)
            return Read::gone;
        if (errno != ERANGE)
            return Read::failed;
    }
    return Read::failed;
}

bool systemOwned(std::string_view name) noexcept
{
    return name.starts_with("trusted.") || name.starts_with("security.");
}

bool copyAll(int from, int to, const std::vector<char>& names)
{
    std::vector<char> value;
    for (size_t at = 0; at < names.size();)
    {
        // strnlen keeps a final name without its NUL inside the buffer; for "user.a\0user.b\0",
        // "user.a" is read and at moves to 7.
        const std::string name(names.data() + at, ::strnlen(names.data() + at, names.size() - at));
        at += name.size() + 1;
        if (name.empty() || systemOwned(name))
            continue;

        switch (readValue(from, name.c_str(), value))
        {
        case Read::ok:
            break;
        case Read::gone:
            continue;
        case Read::unsupported:
        case Read::failed:
            return false;
        }
        // A destination that cannot hold an attribute leaves it out instead of failing the copy.
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && ! unsupported(errno))
            return false;
    }
    return true;
}
} // namespace

bool copyExtendedAttributes(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (! source.isOpen())
        return false;

    std::vector<char> names;
    switch (listNames(source.get(), names))
    {
    case Read::ok:
        break;
    case Read::unsupported:
        return true;
    case Read::gone:
    case Read::failed:
        return false;
    }
    // With nothing to copy, the destination is never opened.
    if (names.empty())
        return true;

    const FileDescriptor destination(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
    if (! destination.isOpen())
        return false;

    // The kernel lets only a writer set "user." attributes; a file whose bits deny its owner writing
    // (a read-only source's copy) gets the owner's write bit for the moment.
    struct stat status
    {
    };
    if (::fstat(destination.get(), &status) != 0)
        return false;
    const auto bits = status.st_mode & 07777;
    // lifted is true only when fchmod succeeded, so the mode is put back only in that case.
    const bool lifted = (bits & S_IWUSR) == 0 && ::fchmod(destination.get(), bits | S_IWUSR) == 0;
    const bool copied = copyAll(source.get(), destination.get(), names);
    // The mode is restored even when the copy failed; a failed restore returns false whatever was
    // copied.
    if (lifted && ::fchmod(destination.get(), bits) != 0)
        return false;
    return copied;
}
} // namespace quillmere

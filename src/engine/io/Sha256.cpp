#include "engine/io/Sha256.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace quillmere
{
namespace
{
struct DigestContext
{
    DigestContext() : context(EVP_MD_CTX_new())
    {
        if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("Cannot compute a file fingerprint.");
    }
    ~DigestContext() { EVP_MD_CTX_free(context); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    void update(const void* data, size_t size)
    {
        if (EVP_DigestUpdate(context, data, size) != 1)
            throw std::runtime_error("Cannot compute a file fingerprint.");
    }

    std::string hex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1)
            throw std::runtime_error("Cannot compute a file fingerprint.");
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(std::size_t{length} * 2);
        for (unsigned int i = 0; i < length; ++i)
        {
            text.push_back(digits[digest[i] >> 4]);
            text.push_back(digits[digest[i] & 15]);
        }
        return text;
    }

    EVP_MD_CTX* context;
};

struct FileDescriptor
{
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};
} // namespace

std::string sha256OfFile(const std::filesystem::path& file)
{
    FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.fd < 0)
        throw std::runtime_error("Cannot read " + file.filename().string() + " to fingerprint it.");

    ::posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    DigestContext digest;
    // A megabyte at a time, or the whole of a smaller file (one byte more sees its end in one read).
    constexpr size_t largestRead = size_t(1) << 20;
    struct stat status
    {
    };
    const auto known = ::fstat(input.fd, &status) == 0 && status.st_size >= 0;
    const auto bufferSize = known ? std::min(largestRead, static_cast<size_t>(status.st_size) + 1) : largestRead;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
    for (;;)
    {
        const auto count = ::read(input.fd, buffer.get(), bufferSize);
        if (count == 0)
            break;
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Cannot read " + file.filename().string() + " to fingerprint it.");
        }
        digest.update(buffer.get(), static_cast<size_t>(count));
    }
    return digest.hex();
}

std::string sha256OfBytes(const void* data, size_t size)
{
    DigestContext digest;
    digest.update(data, size);
    return digest.hex();
}
} // namespace quillmere

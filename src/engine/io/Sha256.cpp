#include "engine/io/Sha256.h"

#include "engine/io/FileDescriptor.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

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

/** Hashes what is left of the file on this thread alone; false when a read fails. */
bool hashInTurn(int fd, DigestContext& digest, size_t bufferSize)
{
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
    for (;;)
    {
        const auto count = readRetrying(fd, buffer.get(), bufferSize);
        if (count <= 0)
            return count == 0;
        digest.update(buffer.get(), static_cast<size_t>(count));
    }
}

/** Hashes what is left of the file while a helper thread reads ahead into a ring of buffers: copying
    out of the page cache costs about half as much as hashing, and so it overlaps the hash. False when
    a read fails; nothing when no thread was to be had and nothing has been read. */
std::optional<bool> hashReadingAhead(int fd, DigestContext& digest)
{
    constexpr size_t slots = 4;
    constexpr size_t slotBytes = size_t(1) << 18;
    std::array<std::unique_ptr<unsigned char[]>, slots> buffers;
    for (auto& buffer : buffers)
        buffer = std::make_unique_for_overwrite<unsigned char[]>(slotBytes);
    std::array<ssize_t, slots> counts{};

    // Slot k % slots holds read number k from when filled passes k until hashed passes it.
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t filled = 0;
    uint64_t hashed = 0;
    bool stopped = false;
    const auto readAll = [&]
    {
        for (uint64_t k = 0;; ++k)
        {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopped || k - hashed < slots; });
                if (stopped)
                    return;
            }
            const auto count = readRetrying(fd, buffers[k % slots].get(), slotBytes);
            const std::lock_guard lock(mutex);
            counts[k % slots] = count;
            filled = k + 1;
            changed.notify_all();
            if (count <= 0)
                return;
        }
    };
    std::thread reader;
    try
    {
        reader = std::thread(readAll);
    }
    catch (const std::system_error&)
    {
        return std::nullopt;
    }
    const auto stop = [&]
    {
        {
            const std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
        reader.join();
    };

    const auto hashAll = [&]
    {
        for (uint64_t k = 0;; ++k)
        {
            ssize_t count = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return filled > k; });
                count = counts[k % slots];
            }
            if (count <= 0)
                return count == 0;
            digest.update(buffers[k % slots].get(), static_cast<size_t>(count));
            const std::lock_guard lock(mutex);
            hashed = k + 1;
            changed.notify_all();
        }
    };
    bool complete = false;
    try
    {
        complete = hashAll();
    }
    catch (...)
    {
        stop();
        throw;
    }
    stop();
    return complete;
}
} // namespace

std::string sha256OfFile(const std::filesystem::path& file)
{
    const FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const auto failure = [&]
    { return std::runtime_error("Cannot read " + file.filename().string() + " to fingerprint it."); };
    if (! input.isOpen())
        throw failure();

    ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    DigestContext digest;
    // A megabyte at a time, or the whole of a smaller file (one byte more sees its end in one read).
    constexpr size_t largestRead = size_t(1) << 20;
    constexpr off_t readAheadFrom = off_t(4) << 20;
    struct stat status
    {
    };
    const auto known = ::fstat(input.get(), &status) == 0 && status.st_size >= 0;
    std::optional<bool> read;
    if (known && status.st_size >= readAheadFrom)
        read = hashReadingAhead(input.get(), digest);
    if (! read)
        read = hashInTurn(input.get(), digest,
                          known ? std::min(largestRead, static_cast<size_t>(status.st_size) + 1) : largestRead);
    if (! *read)
        throw failure();
    return digest.hex();
}

std::string sha256OfBytes(const void* data, size_t size)
{
    DigestContext digest;
    digest.update(data, size);
    return digest.hex();
}
} // namespace quillmere

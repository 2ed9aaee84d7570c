#include "library/ProjectArchive.h"

#include "library/AssetNames.h"
#include "library/ProjectManifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillmere
{
namespace
{
[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

struct Descriptor
{
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

/** The archive file as JUCE's reader sees it: positioned reads of one descriptor. While a budget is set,
    reads stop once it is spent, which bounds what JUCE reads to load the archive's directory. */
class ArchiveStream final : public juce::InputStream
{
public:
    ArchiveStream(int descriptor, int64_t size) : fd(descriptor), length(size) {}

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        position = std::clamp<juce::int64>(newPosition, 0, length);
        return true;
    }

    int read(void* destination, int bytes) override
    {
        auto wanted = static_cast<int64_t>(std::max(bytes, 0));
        if (budget)
        {
            wanted = std::min(wanted, *budget);
            *budget -= wanted;
        }
        int64_t done = 0;
        while (done < wanted)
        {
            const auto count = ::pread(fd, static_cast<char*>(destination) + done, static_cast<size_t>(wanted - done),
                                       static_cast<off_t>(position));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += count;
            position += count;
        }
        return static_cast<int>(done);
    }

    std::optional<int64_t> budget;

private:
    int fd;
    int64_t length;
    juce::int64 position = 0;
};

bool allowedName(const std::string& name)
{
    return name == ProjectArchive::manifestName || AssetNames::safeMedia(name) || AssetNames::safeNative(name);
}

/** Names, sizes and count of the whole directory, before anything is extracted. */
void checkDirectory(const juce::ZipFile& zip)
{
    const auto count = zip.getNumEntries();
    if (count < 1 || count > ProjectArchive::maxEntries)
        fail("Not a Quillmere library project");

    std::set<std::string> names;
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry(i);
        const auto name = entry->filename.toStdString();
        if (entry->isSymbolicLink || ! allowedName(name) || ! names.insert(name).second)
            fail("Invalid project archive entry");
        if (entry->uncompressedSize > ProjectArchive::maxEntryBytes)
            fail("Project entry too large");
        total += entry->uncompressedSize;
        if (total > ProjectArchive::maxTotalBytes)
            fail("Project exceeds 2 GiB limit");
        if (name == ProjectArchive::manifestName && entry->uncompressedSize > ProjectManifest::maxBytes)
            fail("Project manifest too large");
    }
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

/** Copies exactly size bytes of the entry into a new file; false when the entry holds more or less. */
bool copyEntry(juce::InputStream& in, int64_t size, const std::filesystem::path& target)
{
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (error || out.fd < 0)
        return false;

    std::vector<char> buffer(1 << 20);
    for (int64_t left = size; left > 0;)
    {
        const auto wanted = static_cast<int>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        const auto count = in.read(buffer.data(), wanted);
        if (count <= 0 || ! writeAll(out.fd, buffer.data(), static_cast<size_t>(count)))
            return false;
        left -= count;
    }
    char extra = 0;
    return in.read(&extra, 1) <= 0 && ::close(std::exchange(out.fd, -1)) == 0;
}
} // namespace

std::vector<std::string> ProjectArchive::extract(const std::filesystem::path& archive,
                                                 const std::filesystem::path& folder)
{
    Descriptor file(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status
    {
    };
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || ! S_ISREG(status.st_mode))
        fail("Not a Quillmere library project");

    ArchiveStream stream(file.fd, status.st_size);
    stream.budget = directoryReadLimit;
    juce::ZipFile zip(stream);
    stream.budget.reset();
    checkDirectory(zip);

    std::vector<std::string> names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry(i);
        names.push_back(entry->filename.toStdString());
        const std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        if (in == nullptr || ! copyEntry(*in, entry->uncompressedSize, folder / names.back()))
            fail("Cannot read project audio");
    }
    return names;
}

void ProjectArchive::checkLimits(const std::vector<Stored>& files, size_t manifestBytes)
{
    if (files.size() + 1 > static_cast<size_t>(maxEntries))
        fail("Not a Quillmere library project");
    auto total = static_cast<int64_t>(manifestBytes);
    if (total > ProjectManifest::maxBytes)
        fail("Project manifest too large");
    for (const auto& stored : files)
    {
        std::error_code error;
        const auto size = static_cast<int64_t>(std::filesystem::file_size(stored.file, error));
        if (! error && size > maxEntryBytes)
            fail("Project entry too large");
        total += error ? 0 : size;
        if (total > maxTotalBytes)
            fail("Project exceeds 2 GiB limit");
    }
}

bool ProjectArchive::write(const std::vector<Stored>& files, const std::string& manifest, juce::OutputStream& out)
{
    // The builder holds one entry in memory at a time, sized to its file, and writes it out.
    juce::ZipFile::Builder builder;
    for (const auto& stored : files)
        builder.addFile(juce::File(stored.file.string()), 0,
                        juce::String::fromUTF8(stored.entry.data(), static_cast<int>(stored.entry.size())));
    builder.addEntry(new juce::MemoryInputStream(manifest.data(), manifest.size(), false), 6, manifestName,
                     juce::Time::getCurrentTime());
    return builder.writeToStream(out, nullptr);
}
} // namespace quillmere

/*
 * Reads and writes library project archives as ZIP files made of asset files stored uncompressed
 * plus one deflated manifest. extract reads the archive through ArchiveStream and lets JUCE load
 * its directory under a read budget. It vets every entry name and size in checkDirectory and only
 * then copies each entry into the folder. write streams the files through ArchiveWriter, which
 * keeps one buffer and tracks the offset of each local header. It patches a stored entry's CRC
 * once the whole file is read and ends with a central directory built from its records.
 * checkLimits applies before writing the count and size limits that checkDirectory applies when
 * reading.
 */
#include "library/ProjectArchive.h"

#include "engine/io/FileDescriptor.h"
#include "library/AssetNames.h"
#include "library/Crc32.h"
#include "library/LibraryCancel.h"
#include "library/ProjectManifest.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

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
        // A seek outside the file is clamped rather than refused, so a seek past the end leaves
        // the stream exhausted and later reads return 0.
        position = std::clamp<juce::int64>(newPosition, 0, length);
        return true;
    }

    int read(void* destination, int bytes) override
    {
        auto wanted = static_cast<int64_t>(std::max(bytes, 0));
        if (budget)
        {
            // The budget is charged what is asked, not what is read; once it is spent every read
            // returns 0, which JUCE takes as the end of the file.
            wanted = std::min(wanted, *budget);
            *budget -= wanted;
        }
        int64_t done = 0;
        while (done < wanted)
        {
            const auto count =
                preadRetrying(fd, static_cast<char*>(destination) + done, static_cast<size_t>(wanted - done), position);
            // An error or the end of the file stops the loop with the bytes gathered so far;
            // positioned reads leave the descriptor's own offset alone.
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
    // An empty directory or one with more than maxEntries entries is refused before any entry is
    // looked at.
    if (count < 1 || count > ProjectArchive::maxEntries)
        fail("Not a Quillmere library project");

    std::set<std::string> names;
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry(i);
        const auto name = entry->filename.toStdString();
        // insert fails on a repeated name, so a duplicate entry is refused rather than extracted
        // twice.
        if (entry->isSymbolicLink || ! allowedName(name) || ! names.insert(name).second)
            fail("Invalid project archive entry");
        if (entry->uncompressedSize > ProjectArchive::maxEntryBytes)
            fail("Project entry too large");
        total += entry->uncompressedSize;
        // The running total is tested after each entry, so the first entry that pushes it past
        // maxTotalBytes is the one refused.
        if (total > ProjectArchive::maxTotalBytes)
            fail("Project exceeds 2 GiB limit");
        if (name == ProjectArchive::manifestName && entry->uncompressedSize > ProjectManifest::maxBytes)
            fail("Project manifest too large");
    }
}

/** Copies exactly size bytes of the entry into a new file; false when the entry holds more or less. */
bool copyEntry(juce::InputStream& in, int64_t size, const std::filesystem::path& target,
               const std::atomic<bool>* cancel)
{
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // O_EXCL makes the copy fail when the target already exists, and 0600 keeps the extracted file
    // readable by its owner only.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (error || ! out.isOpen())
        return false;

    std::vector<char> buffer(1 << 20);
    for (int64_t left = size; left > 0;)
    {
        stopIfCancelled(cancel);
        // Reads go in pieces of at most 1 MiB: a 2.5 MiB entry is read as 1, 1 and 0.5 MiB.
        const auto wanted = static_cast<int>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        const auto count = in.read(buffer.data(), wanted);
        if (count <= 0 || ! writeAll(out.get(), buffer.data(), static_cast<size_t>(count)))
            return false;
        left -= count;
    }
    char extra = 0;
    // One more read must find nothing, so an entry whose data runs past its declared size is
    // refused; close must succeed too, so an error on the final write is not lost.
    return in.read(&extra, 1) <= 0 && out.close() == 0;
}

/** A DOS date and time (local time), as ZIP headers hold them. */
std::pair<uint16_t, uint16_t> dosTimeAndDate(std::time_t time)
{
    std::tm local{};
    ::localtime_r(&time, &local);
    // The DOS date holds the year in seven bits counted from 1980, so years are clamped to
    // 1980..2107.
    const auto year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // Seconds are halved to fit five bits: 13:45:30 becomes (13<<11)|(45<<5)|15 = 28079.
    return {static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
            static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

/** Writes a ZIP archive front to back through one buffer. A stored entry is streamed from its file; its
    CRC is known only at the end, and is then written into the local header already on disk. */
class ArchiveWriter
{
public:
    ArchiveWriter(int descriptor, const std::atomic<bool>* cancelFlag) : fd(descriptor), cancel(cancelFlag)
    {
        buffer.reserve(bufferBytes);
    }

    bool stored(const std::string& name, const std::filesystem::path& file)
    {
        const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status = {};
        // A file larger than a 32-bit size is refused, since every header field written here is 32
        // bits wide.
        if (! in.isOpen() || ::fstat(in.get(), &status) != 0 || ! S_ISREG(status.st_mode) ||
            status.st_size > std::numeric_limits<uint32_t>::max())
            return false;
        // The local header goes out with CRC 0 and the size taken from fstat; the real CRC is
        // patched in below.
        auto record = start(name, 0, static_cast<uint32_t>(status.st_size), status.st_mtime);

        std::vector<char> chunk(bufferBytes);
        uint64_t total = 0;
        for (;;)
        {
            stopIfCancelled(cancel);
            const auto count = readRetrying(in.get(), chunk.data(), chunk.size());
            if (count < 0)
                return false;
            if (count == 0)
                break;
            record.crc = crc32(record.crc, chunk.data(), static_cast<size_t>(count));
            total += static_cast<uint64_t>(count);
            // A file that grows while it is read is refused as soon as it passes the size already
            // written in its header.
            if (total > record.size || ! put(chunk.data(), static_cast<size_t>(count)))
                return false;
        }
        // A file that shrank fails the equality test. Flushing here puts the header on disk before
        // the patch; a later flush of a still-buffered header would otherwise write the 0 CRC over
        // it.
        if (total != record.size || ! flush())
            return false;

        uint8_t crc[4];
        little32(crc, record.crc);
        // The CRC sits 14 bytes into the local header: a 4-byte signature, then version, flags,
        // method, time and date of 2 bytes each.
        if (::pwrite(fd, crc, sizeof crc, static_cast<off_t>(record.offset + 14)) != sizeof crc)
            return false;
        records.push_back(record);
        return true;
    }

    bool deflated(const std::string& name, const std::string& text)
    {
        juce::MemoryOutputStream packed;
        {
            // Raw deflate, without gzip framing, is the data of ZIP method 8. The inner scope ends
            // the compressor so its output is complete before its size is taken.
            juce::GZIPCompressorOutputStream compressor(packed, 6, juce::GZIPCompressorOutputStream::windowBitsRaw);
            compressor.write(text.data(), text.size());
        }
        // A deflated entry knows its size, packed size and CRC before its header is written, so
        // its header needs no patch.
        auto record = start(name, 8, static_cast<uint32_t>(text.size()), std::time(nullptr),
                            static_cast<uint32_t>(packed.getDataSize()), crc32(0, text.data(), text.size()));
        records.push_back(record);
        return put(packed.getData(), packed.getDataSize());
    }

    /** The central directory and its end record. */
    bool finish()
    {
        const auto directory = offset;
        for (const auto& record : records)
        {
            std::vector<uint8_t> header;
            append32(header, 0x02014b50);
            append16(header, 0x0314); // made by Unix, ZIP 2.0
            common(header, record);
            append16(header, 0); // comment length
            append16(header, 0); // disk
            append16(header, 0); // internal attributes
            // The high half holds a Unix mode: a regular file with permissions 0644.
            append32(header, 0100644u << 16);
            append32(header, static_cast<uint32_t>(record.offset));
            header.insert(header.end(), record.name.begin(), record.name.end());
            if (! put(header.data(), header.size()))
                return false;
        }
        std::vector<uint8_t> end;
        append32(end, 0x06054b50);
        append16(end, 0);
        append16(end, 0);
        // The end record gives the entry count twice, for this disk and in total, then the
        // directory's size and its start offset.
        append16(end, static_cast<uint16_t>(records.size()));
        append16(end, static_cast<uint16_t>(records.size()));
        append32(end, static_cast<uint32_t>(offset - directory));
        append32(end, static_cast<uint32_t>(directory));
        append16(end, 0);
        return put(end.data(), end.size()) && flush();
    }

private:
    struct Record
    {
        std::string name;
        uint16_t method = 0;
        uint16_t time = 0;
        uint16_t date = 0;
        uint32_t crc = 0;
        uint32_t packed = 0;
        uint32_t size = 0;
        uint64_t offset = 0;
    };

    static constexpr size_t bufferBytes = size_t(1) << 20;

    static void little32(uint8_t* out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static void append16(std::vector<uint8_t>& out, uint16_t value)
    {
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    static void append32(std::vector<uint8_t>& out, uint32_t value)
    {
        append16(out, static_cast<uint16_t>(value));
        append16(out, static_cast<uint16_t>(value >> 16));
    }

    /** From "version needed" to the extra field's length: the part both headers share. */
    static void common(std::vector<uint8_t>& out, const Record& record)
    {
        append16(out, record.method == 8 ? 20 : 10);
        append16(out, 1 << 11); // names in UTF-8
        append16(out, record.method);
        append16(out, record.time);
        append16(out, record.date);
        append32(out, record.crc);
        append32(out, record.packed);
        append32(out, record.size);
        append16(out, static_cast<uint16_t>(record.name.size()));
        append16(out, 0);
    }

    /** Writes the local header of a new entry (stored entries: packed size = size) and returns its record. */
    Record start(const std::string& name, uint16_t method, uint32_t size, std::time_t modified,
                 std::optional<uint32_t> packed = {}, uint32_t crc = 0)
    {
        Record record;
        record.name = name;
        record.method = method;
        std::tie(record.time, record.date) = dosTimeAndDate(modified);
        record.crc = crc;
        record.size = size;
        record.packed = packed.value_or(size);
        // offset is where this header starts; finish writes it into the directory, and stored adds
        // 14 to it to find the CRC field.
        record.offset = offset;
        std::vector<uint8_t> header;
        append32(header, 0x04034b50);
        common(header, record);
        header.insert(header.end(), name.begin(), name.end());
        // failed is sticky: after one failed write, every later put and flush returns false.
        failed = failed || ! put(header.data(), header.size());
        return record;
    }

    bool put(const void* data, size_t size)
    {
        if (failed)
            return false;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // When the data would overflow the buffer, the buffered bytes are written first so the
        // file stays in order.
        if (buffer.size() + size > bufferBytes && ! flush())
            return false;
        // Data of a whole buffer's size or more is written straight through instead of being
        // copied into the buffer.
        if (size >= bufferBytes)
            failed = ! writeAll(fd, reinterpret_cast<const char*>(bytes), size);
        else
            buffer.insert(buffer.end(), bytes, bytes + size);
        // offset counts every byte accepted, buffered or not, so it is the archive position once
        // the buffer is flushed.
        offset += size;
        return ! failed;
    }

    bool flush()
    {
        failed = failed || ! writeAll(fd, reinterpret_cast<const char*>(buffer.data()), buffer.size());
        buffer.clear();
        return ! failed;
    }

    int fd;
    const std::atomic<bool>* cancel;
    uint64_t offset = 0;
    bool failed = false;
    std::vector<uint8_t> buffer;
    std::vector<Record> records;
};
} // namespace

std::vector<std::string> ProjectArchive::extract(const std::filesystem::path& archive,
                                                 const std::filesystem::path& folder, const std::atomic<bool>* cancel)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then refuses anything that is not a
    // regular file.
    const FileDescriptor file(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (! file.isOpen() || ::fstat(file.get(), &status) != 0 || ! S_ISREG(status.st_mode))
        fail("Not a Quillmere library project");

    ArchiveStream stream(file.get(), status.st_size);
    // The budget covers only the ZipFile constructor, which loads the directory; it is lifted
    // before entries are streamed.
    stream.budget = directoryReadLimit;
    juce::ZipFile zip(stream);
    stream.budget.reset();
    // Every entry is vetted before the first is copied, so a bad directory leaves the folder
    // untouched.
    checkDirectory(zip);

    std::vector<std::string> names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        stopIfCancelled(cancel);
        const auto* entry = zip.getEntry(i);
        names.push_back(entry->filename.toStdString());
        const std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        // Each entry goes to folder joined with its name and must yield exactly its declared
        // uncompressed size.
        if (in == nullptr || ! copyEntry(*in, entry->uncompressedSize, folder / names.back(), cancel))
            fail("Cannot read project audio");
    }
    return names;
}

void ProjectArchive::checkLimits(const std::vector<Stored>& files, size_t manifestBytes)
{
    // The +1 counts the manifest entry that write adds.
    if (files.size() + 1 > static_cast<size_t>(maxEntries))
        fail("Not a Quillmere library project");
    auto total = static_cast<int64_t>(manifestBytes);
    if (total > ProjectManifest::maxBytes)
        fail("Project manifest too large");
    for (const auto& stored : files)
    {
        std::error_code error;
        const auto size = static_cast<int64_t>(std::filesystem::file_size(stored.file, error));
        // A file whose size cannot be read adds nothing to the total and is not refused here.
        if (! error && size > maxEntryBytes)
            fail("Project entry too large");
        total += error ? 0 : size;
        if (total > maxTotalBytes)
            fail("Project exceeds 2 GiB limit");
    }
}

bool ProjectArchive::write(const std::vector<Stored>& files, const std::string& manifest, int fd,
                           const std::atomic<bool>* cancel)
{
    ArchiveWriter writer(fd, cancel);
    for (const auto& stored : files)
        if (! writer.stored(stored.entry, stored.file))
            return false;
    // Assets come first and the manifest last; finish runs only after the manifest's data was
    // accepted.
    return writer.deflated(manifestName, manifest) && writer.finish();
}
} // namespace quillmere

/*
 * Implements SfzFiles over the real file system. Path forms and file tests go through
 * std::filesystem with error codes, instrument text is read through a POSIX descriptor, and
 * samples are decoded by AudioFileService. Disk has no members, so the one instance that disk()
 * returns can serve several imports at once.
 */
#include "library/import/SfzFiles.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace quillmere::sfz
{
namespace
{
class Disk final : public SfzFiles
{
public:
    std::filesystem::path canonical(const std::filesystem::path& file) const noexcept override
    {
        try
        {
            std::error_code error;
            auto result = std::filesystem::weakly_canonical(file, error);
            return error ? std::filesystem::path() : result;
        }
        catch (...) // allocation failure inside the path code
        {
            return {};
        }
    }

    // Every early return leaves status at its default, cannotOpen. size comes from fstat before
    // the limit test, so a file that is too large reports its size without any byte being read.
    TextRead readText(const std::filesystem::path& file, uint64_t mostBytes) const override
    {
        TextRead result;
        if (file.empty())
            return result;

        // Opening without blocking and testing the opened file itself: a FIFO named by an include would
        // otherwise wait for a writer forever, and a test of the path before opening could be raced.
        const FileDescriptor input(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat facts = {};
        if (! input.isOpen() || ::fstat(input.get(), &facts) != 0 || ! S_ISREG(facts.st_mode))
            return result;

        // A negative st_size is no real length. It becomes UINT64_MAX, which exceeds any lower
        // limit and so reports tooLarge.
        result.size = facts.st_size < 0 ? std::numeric_limits<uint64_t>::max() : uint64_t(facts.st_size);
        if (result.size > mostBytes)
        {
            result.status = TextRead::Status::tooLarge;
            return result;
        }

        result.bytes.resize(size_t(result.size));
        if (! readAll(input.get(), result.bytes.data(), result.bytes.size()))
        {
            // The bytes of a partial read are dropped, so a failed read returns no part of the
            // file.
            result.bytes.clear();
            result.status = TextRead::Status::cannotRead;
            return result;
        }
        result.status = TextRead::Status::read;
        return result;
    }

    bool isRegularFile(const std::filesystem::path& file) const override
    {
        std::error_code error;
        return std::filesystem::is_regular_file(file, error);
    }

    bool exists(const std::filesystem::path& file) const noexcept override
    {
        std::error_code error;
        // symlink_status does not follow the link, so a link that leads nowhere still counts as
        // existing. On an error the status is unknown and this returns false.
        return std::filesystem::exists(std::filesystem::symlink_status(file, error));
    }

    std::shared_ptr<const AudioFileModel> loadSample(const std::filesystem::path& file) const override
    {
        return AudioFileService::load(file);
    }
};
} // namespace

const SfzFiles& SfzFiles::disk()
{
    // A function-local static is built once, safely across threads, on the first call.
    static const Disk files;
    return files;
}
} // namespace quillmere::sfz

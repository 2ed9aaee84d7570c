/*
 * Tests ProjectArchive and QuillLibrary::open against malformed and hostile project archives built
 * in memory with the ZipBytes helpers. The fixture's opened writes the bytes as a project file,
 * opens it and records the refusal text. It then checks that no working folder remained under the
 * private TMPDIR and that only the archive sits in the test folder, and deletes the archive. One
 * table covers entry names and kinds, entry counts, declared and actual sizes, compression ratio,
 * manifest content and content hashes, and the same archive without a fault must open. Further
 * tests check that a FIFO is refused without blocking, and that a set cancel flag stops writing,
 * extracting and media checking with LibraryCancelled while leaving nothing behind.
 */
#include "library/ProjectArchive.h"

#include "LibraryFixtures.h"
#include "ZipBytes.h"
#include "engine/io/Sha256.h"
#include "library/AssetNames.h"
#include "library/LibraryCancel.h"
#include "library/LibraryMedia.h"
#include "library/QuillLibrary.h"
#include "support/FailureText.h"
#include "support/SaveFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace quillmere
{
namespace
{
using test::Bytes;
using test::bytesOf;
using test::stored;
using test::ZipEntry;

// The smallest manifest used here: the expected format, version 2 and no performances; the final
// case opens with it.
const std::string validManifest = R"({"format": "Quillmere Library", "version": 2, "name": "Lib", "performances": []})";

ZipEntry manifestEntry(const std::string& text)
{
    // Deflate-compressed under the name library.json, which the cases below treat as the one
    // manifest entry.
    return test::deflated("library.json", bytesOf(text));
}

class ProjectArchiveTest : public testing::Test
{
protected:
    /** Opens the archive bytes as a project; the refusal, or "" when it opened. Afterwards nothing may
        remain of it: no working folder, nothing beside the archive. */
    std::string opened(const Bytes& archive)
    {
        // The name is fixed, so each call writes the same file, and it is removed again before
        // returning.
        const auto file = folder / "Hostile.qmlibrary";
        test::writeFile(file, archive);
        const auto failure = test::failureOf([&] { QuillLibrary::open(file); });
        // TMPDIR points at temporary, so any extraction folder that open left behind shows up
        // here.
        EXPECT_TRUE(test::listing(temporary.path()).empty()) << "a working folder or a file escaped into it";
        EXPECT_EQ(test::listing(folder.path()), std::vector<std::string>{"Hostile.qmlibrary"});
        std::filesystem::remove(file);
        return failure;
    }

    test::TempFolder folder;
    test::PrivateTemporaryFolder temporary;
};
} // namespace

TEST_F(ProjectArchiveTest, HostileArchivesAreRefusedWithoutWritingOutsideTheirFolder)
{
    // Bytes of a real WAV; the file is removed so that only the archive remains in folder.
    const auto tone = test::fileBytes(test::toneWav(folder / "tone.wav"));
    std::filesystem::remove(folder / "tone.wav");
    const auto sha = sha256OfBytes(tone.data(), tone.size());
    // The media name embeds the content hash, so an entry named with another hash fails the
    // content check.
    const auto media = AssetNames::media(sha, "tone.wav");
    // One MiB of zeros, which compresses far enough to build the deflate-bomb case.
    const Bytes zeros(1 << 20, 0);
    // An absolute path inside the watched temporary folder, so any write through it would show in
    // the listing.
    const auto escaped = (temporary.path() / "escaped").string();

    // 8,194 copies exceed the entry limit, while 8,193 pass the count, so their refusal comes from
    // the entry checks instead.
    std::vector<ZipEntry> tooMany(8194, manifestEntry(validManifest));
    std::vector<ZipEntry> mostEntries(8193, manifestEntry(validManifest));
    // A million nested opening brackets followed by their closing ones, to exercise the manifest
    // parser's depth limit.
    std::string nested(1000000, '[');
    nested += std::string(1000000, ']');

    const struct
    {
        const char* what;
        Bytes archive;
        const char* failure;
    } cases[] = {
        {"parent folder name", test::zipArchive({stored("../x", tone), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"absolute name", test::zipArchive({stored(escaped, tone), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"climbing media name",
         test::zipArchive({stored("Audio/" + sha + "/../../x", tone), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"macOS resource entry", test::zipArchive({stored("__MACOSX/._x", tone), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"folder entry", test::zipArchive({stored("Audio/", {}), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"symbolic link entry", test::zipArchive({test::symbolicLink(media, escaped), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"second library.json", test::zipArchive({manifestEntry(validManifest), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"name not UTF-8",
         test::zipArchive({stored("Audio/" + sha + "/t\xE9.wav", tone), manifestEntry(validManifest)}),
         "Invalid project archive entry"},
        {"8,194 entries", test::zipArchive(tooMany), "Not a Quillmere library project"},
        {"8,193 entries are counted in", test::zipArchive(mostEntries), "Invalid project archive entry"},
        {"no entries", test::zipArchive({}), "Not a Quillmere library project"},
        {"not an archive", bytesOf("PK but nothing more"), "Not a Quillmere library project"},
        {"directory behind 20 MiB of padding", test::zipArchive({manifestEntry(validManifest)}, 20 << 20),
         "Not a Quillmere library project"},
        {"stored entry longer than declared",
         test::zipArchive({stored(media, tone, static_cast<uint32_t>(tone.size() - 1)), manifestEntry(validManifest)}),
         "Cannot read project audio"},
        {"stored entry shorter than declared",
         test::zipArchive({stored(media, tone, static_cast<uint32_t>(tone.size() + 1)), manifestEntry(validManifest)}),
         "Cannot read project audio"},
        {"deflate bomb of 1:1000",
         test::zipArchive(
             {test::deflated(AssetNames::media(sha256OfBytes(zeros.data(), zeros.size()), "zeros.wav"), zeros, 1000),
              manifestEntry(validManifest)}),
         "Cannot read project audio"},
        {"manifest declared at 8 MiB", test::zipArchive({stored("library.json", bytesOf(validManifest), 8u << 20)}),
         "Project manifest too large"},
        {"entry declared above 1 GiB", test::zipArchive({stored(media, tone, (1u << 30) + 1)}),
         "Project entry too large"},
        {"entries declared above 2 GiB",
         test::zipArchive({stored(media, tone, 1u << 30), stored(AssetNames::media(sha, "b.wav"), tone, 1u << 30),
                           stored(AssetNames::media(sha, "c.wav"), tone, 1)}),
         "Project exceeds 2 GiB limit"},
        {"no manifest", test::zipArchive({stored(media, tone)}), "Missing library manifest"},
        {"manifest nested a million deep", test::zipArchive({manifestEntry(nested)}), "Unsupported Quillmere project"},
        {"manifest not UTF-8", test::zipArchive({manifestEntry("{\"format\": \"\xFF\"}")}),
         "Unsupported Quillmere project"},
        {"version 3", test::zipArchive({manifestEntry(R"({"format": "Quillmere Library", "version": 3})")}),
         "Project field out of range: version"},
        {"foreign format", test::zipArchive({manifestEntry(R"({"format": "Other Library", "version": 2})")}),
         "Unsupported Quillmere project"},
        {"audio entry whose name lies about its content",
         test::zipArchive(
             {stored(AssetNames::media(std::string(64, 'a'), "tone.wav"), tone), manifestEntry(validManifest)}),
         "Missing or damaged project audio"},
        {"native entry whose name lies about its content",
         test::zipArchive({stored(AssetNames::native(sha), bytesOf("other")), manifestEntry(validManifest)}),
         "Damaged native Yamaha asset"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each refusal text must match exactly, and opened also checks that nothing escaped.
        EXPECT_EQ(opened(c.archive), c.failure);
    }

    // The same archive without its fault opens.
    EXPECT_EQ(opened(test::zipArchive({stored(media, tone), manifestEntry(validManifest)})), "");
}

TEST_F(ProjectArchiveTest, AFifoIsRefusedWithoutWaitingForAWriter)
{
    const auto fifo = folder / "Pipe.qmlibrary";
    // A FIFO with no writer, which a plain read-only open would wait on.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Refused as not being a project at all, and the test returns instead of hanging.
    EXPECT_EQ(test::failureOf([&] { QuillLibrary::open(fifo); }), "Not a Quillmere library project");
    EXPECT_TRUE(test::listing(temporary.path()).empty());
}
TEST_F(ProjectArchiveTest, ASetCancelFlagStopsTheCopiesAndTheDecodingOfAProject)
{
    const auto tone = test::toneWav(folder / "tone.wav");
    const auto sha = sha256OfFile(tone);
    const auto archive = folder / "Tone.qmlibrary";
    // Set before any call, so each operation must give up with LibraryCancelled.
    const std::atomic<bool> cancel{true};

    // write takes a descriptor, so the archive file is created here, fresh and private.
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_THROW(ProjectArchive::write({{AssetNames::media(sha, "tone.wav"), tone}}, validManifest, fd, &cancel),
                 LibraryCancelled);
    ::close(fd);
    // Removes whatever the cancelled write left in the file.
    std::filesystem::remove(archive);

    // A valid archive this time, so the only reason for extract to stop is the flag.
    test::writeFile(archive, test::zipArchive({stored(AssetNames::media(sha, "tone.wav"), test::fileBytes(tone)),
                                               manifestEntry(validManifest)}));
    const auto into = folder / "extracted";
    std::filesystem::create_directories(into);
    EXPECT_THROW(ProjectArchive::extract(archive, into, &cancel), LibraryCancelled);
    // Nothing may be extracted before the flag is noticed.
    EXPECT_TRUE(test::listing(into).empty());

    MediaCache cache;
    // The cache carries the cancel pointer; a cancelled check must record nothing in checked.
    cache.cancel = &cancel;
    EXPECT_THROW(checkedMedia(tone, cache), LibraryCancelled);
    EXPECT_TRUE(cache.checked.empty());
}
} // namespace quillmere

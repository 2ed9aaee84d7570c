/*
 * Checks a written temporary save against its SavePlan and then publishes it under the target's
 * name. verifySave runs verifyOutput on this thread while alongside flushes the temporary file on
 * another thread. verifyOutput reads back the metadata and root key, compares unrelated chunks and
 * copied audio byte for byte with the source, and decodes the audio to check its format and every
 * rendered sample. commitSave then fingerprints the source again and publishes through
 * commitOutput. Every check fails by throwing through refuse, so a failed check in verification or
 * commit throws before the rename or link that publishes the file.
 */
#include "engine/io/SafeSaveCommit.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/ChunkStreams.h"
#include "engine/io/ExtendedAttributes.h"
#include "engine/io/ParallelSegments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace quillmere
{
namespace
{
[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// When a loop is written it must read back present, applicable and equal to the stored output
// loop; otherwise no loop may appear at all. The crossfade method is compared only for a nonzero
// fade. BPM allows a difference of up to 0.00051: a planned 120.0 accepts 120.0005 but refuses
// 120.0006.
void checkMetadata(const SavePlan& plan, const MetadataReadResult& read)
{
    if (plan.writeLoop)
    {
        const auto& loop = read.embeddedLoop;
        if (! loop || ! loop->applicable || loop->start != plan.output.loopStart || loop->end != plan.output.loopEnd)
            refuse("Loop metadata round-trip validation failed");
    }
    else if (read.embeddedLoop)
    {
        refuse("Unexpected loop in trim-only output");
    }

    const auto& fade = read.crossfade;
    if (! fade || fade->fade != plan.stored.fade || fade->curve != plan.stored.curve ||
        (plan.stored.fade != 0 && fade->method != plan.stored.method))
        refuse("Quillmere metadata round-trip validation failed");
    if (! read.bounds || read.bounds->first != plan.output.start || read.bounds->second != plan.output.end)
        refuse("Start/End metadata round-trip validation failed");
    if (plan.bpm && (! read.bpm || std::fabs(*read.bpm - *plan.bpm) > 0.00051))
        refuse("BPM round-trip validation failed");
}

// The root key is read back through the audio reader's "MidiUnityNote" metadata value rather than
// the container index.
void checkRootKey(const SavePlan& plan, const fs::path& written)
{
    if (! plan.rootKey)
        return;
    const auto reader = AudioFileService::reader(written);
    if (! reader || reader->metadataValues.getValue("MidiUnityNote", "").getIntValue() != *plan.rootKey)
        refuse("Root key metadata round-trip validation failed");
}

// A chunk counts as unrelated unless it is the audio chunk of a rebuilt audio save, has a
// replacement payload, or is an own loop record. The same test runs on the source and on the
// written file, so both lists should match one to one and in order.
bool unrelated(const SavePlan& plan, const Chunk& chunk, bool audio, bool own)
{
    return ! (audio && plan.audioChanged) && ! plan.replaced(chunk.id) && ! own;
}

void compareUnrelatedChunks(const SavePlan& plan, const fs::path& written, const ContainerIndex& index,
                            std::istream& source, std::istream& output)
{
    std::vector<const Chunk*> before, after;
    for (size_t i = 0; i < plan.index.chunks.size(); ++i)
        if (unrelated(plan, plan.index.chunks[i], i == plan.audioChunk, plan.ownRecords[i]))
            before.push_back(&plan.index.chunks[i]);
    // In the written file the audio chunk is found by its id and own records by customChunk, since
    // the plan's position and ownRecords flags describe only the source index.
    const std::string audioId = plan.bigEndian() ? "SSND" : "data";
    for (const Chunk& chunk : index.chunks)
        if (unrelated(plan, chunk, chunk.id == audioId, customChunk(written, chunk, index.container)))
            after.push_back(&chunk);

    if (before.size() != after.size())
        refuse("Unrelated chunk count changed");
    for (size_t i = 0; i < before.size(); ++i)
    {
        if (before[i]->id != after[i]->id || before[i]->paddedSize() != after[i]->paddedSize())
            refuse("Unrelated chunk layout changed");
        // Each compared range covers the 8-byte id and size header plus the padded payload, so a
        // 5-byte payload padded to 6 compares 14 bytes.
        compareRange(source, output, static_cast<uint64_t>(before[i]->offset), static_cast<uint64_t>(after[i]->offset),
                     8 + static_cast<uint64_t>(before[i]->paddedSize()));
    }
}

// Runs only when the audio chunk was rebuilt without gain, where every byte outside a rendered
// fade must be a verbatim copy. The output's frames start after the chunk header and, for AIFF,
// the 8 extra sound header bytes.
void compareCopiedAudio(const SavePlan& plan, const ContainerIndex& index, std::istream& source, std::istream& output)
{
    if (! plan.audioChanged || plan.gainFlag)
        return;
    const Chunk* audio = index.find(plan.bigEndian() ? "SSND" : "data");
    const uint64_t written = static_cast<uint64_t>(audio->offset) + 8 + plan.soundHeader();
    const uint64_t frame = plan.bytesPerFrame;
    const auto at = [&](int64_t sourceFrame) { return plan.audioOffset + static_cast<uint64_t>(sourceFrame) * frame; };
    if (plan.render)
    {
        // With trimOffset 100, loopEnd 1100 and fade 200, head is 800 frames compared from source
        // frame 100. The tail starts at output frame 1000 and runs to the end of the data. The 200
        // mixed frames in between are left to checkDecodedAudio.
        const int64_t head = plan.model.loopEnd - plan.crossfade.fade - plan.trimOffset;
        const uint64_t tailStart = static_cast<uint64_t>(plan.model.loopEnd - plan.trimOffset) * frame;
        compareRange(source, output, at(plan.trimOffset), written, static_cast<uint64_t>(head) * frame);
        compareRange(source, output, at(plan.model.loopEnd), written + tailStart, plan.dataSize - tailStart);
    }
    else
    {
        compareRange(source, output, at(plan.trimOffset), written, plan.dataSize);
    }
}

/** A decoded sample from the reader's word: integer samples arrive left-justified in 32 bits, so that
    word x 2^-31 is exactly the decoded value and no pass converts them to float first; float samples
    arrive as their bits. */
template <bool IsFloat> double decodedValue(int word) noexcept
{
    if constexpr (IsFloat)
    {
        float sample = 0.0f;
        std::memcpy(&sample, &word, sizeof sample);
        return sample;
    }
    else
    {
        // Dividing the left-justified word by 2^31 maps the integer range onto [-1, 1) exactly in
        // double precision.
        return static_cast<double>(word) * (1.0 / 2147483648.0);
    }
}

/** Whether every decoded sample of one channel in output frames [from, to) lies within tolerance of
    what the render makes of the source; decoded holds the block that starts at output frame start. */
template <bool IsFloat>
bool matchesRender(const SavePlan& plan, const AudioRender& renderer, size_t channel, const int* decoded, int64_t start,
                   int64_t from, int64_t to, double tolerance)
{
    const auto& asset = *plan.source->asset;
    const float* original = asset.channels[channel].data() + plan.trimOffset;
    const auto within = [&](int64_t frame, float expected)
    { return std::fabs(decodedValue<IsFloat>(decoded[frame - start]) - static_cast<double>(expected)) <= tolerance; };

    // Only the fade frames mix; every other frame is the gain alone, a loop without a decision in it.
    const bool seam = renderer.seam && renderer.fade > 0;
    // Without a seam both bounds collapse to `to`, so the first loop covers the whole range. With
    // loopEnd 1100, fade 200 and trimOffset 100, frames 800 to 1000 are mixed and the rest are
    // only scaled.
    const int64_t mixFrom = std::clamp(seam ? renderer.loopEnd - renderer.fade - plan.trimOffset : to, from, to);
    const int64_t mixTo = std::clamp(seam ? renderer.loopEnd - plan.trimOffset : to, mixFrom, to);
    bool matches = true;
    // Results are combined with &=, so every frame in range is evaluated before the verdict is
    // returned.
    for (int64_t frame = from; frame < mixFrom; ++frame)
        matches &= within(frame, renderer.scaled(original[frame]));
    for (int64_t frame = mixFrom; frame < mixTo; ++frame)
        matches &= within(frame, renderer.sample(asset, channel, frame + plan.trimOffset));
    for (int64_t frame = mixTo; frame < to; ++frame)
        matches &= within(frame, renderer.scaled(original[frame]));
    return matches;
}

void checkDecodedAudio(const SavePlan& plan, const fs::path& written)
{
    const auto& asset = *plan.source->asset;
    const auto reader = AudioFileService::reader(written);
    if (! reader || reader->sampleRate != asset.sampleRate ||
        reader->numChannels != static_cast<unsigned int>(asset.channels.size()) ||
        reader->bitsPerSample != plan.source->bitsPerSample || reader->lengthInSamples != plan.outputFrames)
        refuse("Written audio format validation failed");

    // With gain every output frame is tested; with render alone only the fade window before the
    // loop end is tested. Other saves are only decoded.
    const bool rendered = plan.render || plan.gainFlag;
    const int64_t fadeEnd = plan.model.loopEnd - plan.trimOffset;
    const int64_t testedFrom = plan.gainFlag ? 0 : fadeEnd - plan.crossfade.fade;
    const int64_t testedTo = plan.gainFlag ? plan.outputFrames : fadeEnd;
    // For integer encodings the tolerance is one quantization step, 2^(1-bits): 2^-15 for 16 bits
    // and 2^-23 for 24 bits. It never goes below 1e-7, which is also the float tolerance.
    const double tolerance =
        plan.encoding.isFloat ? 1e-7 : std::max(std::ldexp(1.0, 1 - int(plan.encoding.bits)), 1e-7);
    const AudioRender renderer = plan.renderer();

    // Segments of a long file are decoded and compared side by side, each through its own reader.
    constexpr int blockFrames = 65536;
    const size_t channels = asset.channels.size();
    forEachSegment(
        0, plan.outputFrames,
        [&](int64_t segmentFrom, int64_t segmentTo)
        {
            const auto segmentReader = AudioFileService::reader(written);
            if (! segmentReader)
                refuse("Written audio could not be fully decoded");
            std::vector<std::vector<int>> block(channels, std::vector<int>(blockFrames));
            std::vector<int*> destinations;
            for (auto& words : block)
                destinations.push_back(words.data());
            for (int64_t start = segmentFrom; start < segmentTo; start += blockFrames)
            {
                const int count = static_cast<int>(std::min<int64_t>(blockFrames, segmentTo - start));
                // Every block is read even when nothing is compared, so a file that cannot be
                // fully decoded is refused.
                if (! segmentReader->read(destinations.data(), static_cast<int>(channels), start, count, false))
                    refuse("Written audio could not be fully decoded");
                if (! rendered)
                    continue;
                const int64_t from = std::max(start, testedFrom);
                const int64_t to = std::min(start + count, testedTo);
                const auto compare = plan.encoding.isFloat ? matchesRender<true> : matchesRender<false>;
                for (size_t channel = 0; channel < channels; ++channel)
                    if (! compare(plan, renderer, channel, block[channel].data(), start, from, to, tolerance))
                        refuse("Rendered audio verification failed");
            }
        });
}

void checkSourceUnchanged(const SavePlan& plan, const char* message)
{
    // The fingerprint is compared with the one recorded for the source when it was loaded, so any
    // change to the source file since then refuses the save.
    if (AudioFileService::fingerprint(plan.sourcePath) != plan.source->fingerprint)
        refuse(message);
}

// The backup is written and verified under a temporary name and then linked to the first free
// backup name, so an existing backup is never replaced and a half-written one is never visible.
void makeBackup(const SavePlan& plan)
{
    const fs::path folder = plan.target.parent_path();
    // The backup copy is made in the target's folder, so link can give it a name on the same file
    // system. Its destructor later removes the temporary name and leaves only the linked backup.
    TemporaryFile copy(folder);
    {
        std::ifstream source(plan.sourcePath, std::ios::binary);
        copyRange(source, copy.fd, 0, plan.index.fileSize);
    }
    // Permissions are set before flush, because flush closes the descriptor.
    if (::fchmod(copy.fd, plan.permissions) != 0)
        refuse("Cannot preserve backup permissions");
    copy.flush();
    if (AudioFileService::fingerprint(copy.path) != plan.source->fingerprint)
        refuse("Backup verification failed; original retained");
    if (! copyExtendedAttributes(plan.sourcePath, copy.path))
        refuse("Cannot preserve backup attributes; original retained");

    const std::string base = plan.target.string() + ".bak";
    bool linked = false;
    // Tries ".bak", then ".bak.1" up to ".bak.9999". EEXIST moves on to the next number, and any
    // other error stops the save.
    for (int number = 0; number <= 9999 && ! linked; ++number)
    {
        const std::string name = number == 0 ? base : base + "." + std::to_string(number);
        if (::link(copy.path.c_str(), name.c_str()) == 0)
            linked = true;
        else if (errno != EEXIST)
            refuse("Could not create backup; original retained");
    }
    if (! linked)
        refuse("No unused backup name available; original retained");
    // The source is checked again because it may have changed while the backup was being copied.
    checkSourceUnchanged(plan, "Source changed during backup; replacement cancelled");
}

void syncFolder(const fs::path& folder)
{
    // A folder that cannot be opened is skipped, and fsync's result is ignored; the file is
    // already published by this point.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void verifyOutput(const SavePlan& plan, const fs::path& written)
{
    // The container index is read once and shared by the metadata read and the chunk comparison.
    const ContainerIndex index = LoopMetadataReader::inspect(written);
    checkMetadata(plan, LoopMetadataReader::read(written, index));
    checkRootKey(plan, written);
    {
        std::ifstream source(plan.sourcePath, std::ios::binary);
        std::ifstream output(written, std::ios::binary);
        compareUnrelatedChunks(plan, written, index, source, output);
        compareCopiedAudio(plan, index, source, output);
    }
    checkDecodedAudio(plan, written);
}

void commitOutput(const SavePlan& plan, TemporaryFile& output)
{
    // Attributes go onto the temporary file first, so the published file carries them from the
    // moment it appears.
    if (! copyExtendedAttributes(plan.sourcePath, output.path))
        refuse("Could not preserve source extended attributes");
    if (plan.overwrite && plan.backup)
        makeBackup(plan);

    if (plan.overwrite)
    {
        if (::rename(output.path.c_str(), plan.target.c_str()) != 0)
            refuse("Atomic replacement failed; original retained");
        // After the rename the temporary name no longer exists. Releasing it keeps the destructor
        // from unlinking the target.
        output.release();
    }
    else if (::link(output.path.c_str(), plan.target.c_str()) != 0)
    {
        refuse("Could not create new file; target may already exist or filesystem does not support safe commit");
    }
    syncFolder(plan.target.parent_path());
}
} // namespace

void verifySave(const SavePlan& plan, TemporaryFile& output)
{
    // Reading the output back reads the page cache whether or not the disk holds it yet, so the file
    // is made durable on a helper thread while it is verified. Only the publication has to wait for
    // it, and a failed flush is reported ahead of anything that failed meanwhile, as it would have
    // been had it run first.
    alongside([&output] { output.flush(); }, [&] { verifyOutput(plan, output.path); });
}

void commitSave(const SavePlan& plan, TemporaryFile& output, const std::function<void()>& beforeCommit)
{
    // The hook runs before the fingerprint check, so a change to the source made while it runs is
    // still caught.
    if (beforeCommit)
        beforeCommit();
    checkSourceUnchanged(plan, "Source changed during save; replacement cancelled");
    commitOutput(plan, output);
}
} // namespace quillmere

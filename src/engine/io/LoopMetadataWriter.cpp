/*
 * Runs one save as a fixed pipeline over a single SavePlan. Argument checks that touch nothing on
 * disk come first; then content, layout and encoding checks; then preparers that put edited chunk
 * payloads into plan.replacements, keyed by chunk id; then a measure of the output size, the
 * writing and verifying of a temporary file, and the commit. Later preparers build on earlier
 * replacements through current(), so prepareLoop must run before prepareRootKey for both to land
 * in one smpl or INST. writeOutput walks the source's chunk index in order, writing replacements
 * in place and inserting new chunks and the program's record just ahead of the audio chunk.
 */
#include "engine/io/LoopMetadataWriter.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/ChunkStreams.h"
#include "engine/io/ParallelSegments.h"
#include "engine/io/SafeSaveCommit.h"
#include "engine/phrase/LoopMetadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace quillmere
{
namespace
{
// Every refusal goes through here, so each one reaches the caller as a std::runtime_error carrying
// the user's sentence.
[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

const Chunk* first(const ContainerIndex& index, const char* id)
{
    return index.find(id);
}

// Reads the payload from the source file on disk and ignores plan.replacements; it is used where a
// step is the only one that edits that chunk.
std::optional<ChunkBytes> payloadOf(const SavePlan& plan, const char* id)
{
    if (const Chunk* chunk = first(plan.index, id))
        return payload(plan.sourcePath, *chunk);
    return std::nullopt;
}

/** The payload the edits build on: the table's when an earlier step already replaced it. */
std::optional<ChunkBytes> current(const SavePlan& plan, const char* id)
{
    // A replacement wins over the source, so samplerOf in prepareRootKey sees the loop that
    // prepareLoop already wrote into smpl.
    if (const auto it = plan.replacements.find(id); it != plan.replacements.end())
        return it->second;
    return payloadOf(plan, id);
}

uint16_t little16(const ChunkBytes& bytes, size_t offset)
{
    // Bounds are checked before reading, so reading offset 12 of a 14-byte payload succeeds and
    // reading offset 14 refuses.
    if (bytes.size() < offset + 2)
        refuse("Truncated metadata");
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Checks 1 to 10, in order, and the part of check 11 that needs no reading: nothing exists on disk yet
// when one of them refuses.
SavePlan checkArguments(const AudioFileModel& source, const LoopModel& model, const fs::path& target, bool overwrite,
                        const CrossfadeSettings& crossfade, bool writeLoop, std::optional<double> bpm, double gain,
                        std::optional<int32_t> rootKey)
{
    SavePlan plan;
    plan.source = &source;
    plan.model = model;
    plan.crossfade = crossfade;
    plan.gain = gain;
    plan.rootKey = rootKey;
    plan.overwrite = overwrite;
    plan.writeLoop = writeLoop;

    // A gain must be finite and above zero; exactly 1.0 later means the samples are left alone.
    if (! std::isfinite(gain) || gain <= 0.0)
        refuse("Invalid normalization gain");
    if (rootKey && (*rootKey < 0 || *rootKey > 127))
        refuse("Root key must be a MIDI note from 0 to 127");
    // An absent bpm falls back to the source's tempo, which may itself be absent, and then no
    // tempo is written.
    plan.bpm = bpm ? bpm : source.bpm;
    if (plan.bpm && (! std::isfinite(*plan.bpm) || *plan.bpm < 0.0 || *plan.bpm > 999.0))
        refuse("BPM must be between 0 and 999");
    if (! source.asset || source.asset->channels.empty() || ! model.writable(source.frameCount()))
        refuse("Set a valid, non-empty loop before saving");
    // Loop points are stored as 32-bit values (see the casts in prepareLoop), so any Loop End of
    // 2^32 or more is refused here.
    if (model.loopEnd >= (int64_t(1) << 32))
        refuse("Loop points exceed the 32-bit metadata range");

    // The target is only normalized lexically, while the source is fully resolved; the overwrite
    // check below therefore resolves the target as well before comparing.
    plan.target = fs::absolute(target).lexically_normal();
    plan.sourcePath = fs::canonical(source.path);
    std::error_code error;
    // The error_code overloads do not throw: a failed lookup reads as false here, so an unreadable
    // folder refuses like a missing one.
    if (! fs::is_directory(plan.target.parent_path(), error))
        refuse("Destination folder does not exist");
    // symlink_status does not follow links, so a link at the target path is caught even when it
    // points at the source.
    if (fs::is_symlink(fs::symlink_status(plan.target, error)))
        refuse("Refusing to replace a symbolic link");
    const bool targetExists = fs::exists(fs::symlink_status(plan.target, error));
    if (overwrite)
    {
        // An in-place save needs a target that exists and resolves to exactly the canonical source
        // path.
        if (! targetExists || fs::canonical(plan.target, error) != plan.sourcePath)
            refuse("Overwrite is only allowed for the current source file");
    }
    else if (targetExists || plan.target == plan.sourcePath)
    {
        refuse("Save New File requires a new filename; nothing was overwritten");
    }

    struct stat status
    {
    };
    if (::stat(plan.sourcePath.c_str(), &status) != 0 || ! S_ISREG(status.st_mode))
        refuse("Source is not a regular file");
    // Only the permission bits are kept; they are applied to the temporary file with fchmod before
    // anything is written to it.
    plan.permissions = status.st_mode & 0777;
    // The in-place save replaces one name of the file, so any other hard link would keep pointing
    // at the old content; such files may only be saved as a new copy.
    if (overwrite && status.st_nlink != 1)
        refuse("Refusing overwrite of a multiply-linked file; save a new copy");
    // A source with no recorded fingerprint is refused with the same sentence as a changed one.
    if (source.fingerprint.empty())
        refuse("Source changed since opening. Reopen it before saving.");
    return plan;
}

/** Check 11: the source is still the file that was loaded. */
void checkFingerprint(const fs::path& sourcePath, const std::string& loaded)
{
    // The fingerprint is taken again and compared with the one recorded at load time; save() runs
    // this on a helper thread.
    if (AudioFileService::fingerprint(sourcePath) != loaded)
        refuse("Source changed since opening. Reopen it before saving.");
}

// Checks 12 to 14, in order.
void checkContent(SavePlan& plan)
{
    const LoopModel& model = plan.model;
    const CrossfadeSettings& crossfade = plan.crossfade;
    plan.index = LoopMetadataReader::inspect(plan.sourcePath);
    // The full read is used only for its version flag: a record of a version this code does not
    // know is never overwritten.
    if (LoopMetadataReader::read(plan.sourcePath, plan.index).unsupportedVersion)
        refuse("Cannot replace an unsupported Quillmere metadata version");

    const int64_t limit = crossfadeLimit(model.loopStart, model.loopEnd, crossfade.method);
    const auto curve = static_cast<int32_t>(crossfade.curve);
    // The fade must lie between 0 and the limit that crossfadeLimit derives from the loop and the
    // method; the curve must be 0 or 1.
    if (crossfade.fade < 0 || crossfade.fade > limit || (curve != 0 && curve != 1))
        refuse("Invalid crossfade settings");
    plan.render = crossfade.rendersIntoAudio();
    // A rendered fade is written just before Loop End, so it cannot be saved without the loop
    // markers that place it.
    if (plan.render && ! plan.writeLoop)
        refuse("Rendered crossfade requires loop markers");
}

void deriveLayout(SavePlan& plan, bool trim)
{
    const AudioFileModel& source = *plan.source;
    plan.trim = trim;
    // Exact comparison: any gain other than 1.0, however close, re-encodes every output frame.
    plan.gainFlag = plan.gain != 1.0;
    plan.audioChanged = trim || plan.render || plan.gainFlag;
    plan.trimOffset = trim ? plan.model.start : 0;
    plan.outputFrames = trim ? plan.model.end - plan.model.start : source.frameCount();
    plan.output = plan.model;
    // Trimming shifts the loop by Start. For example, Start 1000, End 5000 and a loop of
    // 2000..4000 become a loop of 1000..3000 in 4000 output frames.
    if (trim)
        plan.output = {0, plan.model.loopStart - plan.trimOffset, plan.model.loopEnd - plan.trimOffset,
                       plan.outputFrames};

    plan.stored = plan.crossfade;
    // A sustain crossfade keeps its method and curve but is stored with a fade of 0.
    if (plan.crossfade.isSustain())
        plan.stored.fade = 0;
    // A fade already rendered into the samples is stored as a zeroed linear setting.
    if (plan.render)
        plan.stored = {0, CrossfadeCurve::linear, 0};

    const bool wav = plan.index.container == Container::wav;
    const auto audio = std::find_if(plan.index.chunks.begin(), plan.index.chunks.end(),
                                    [&](const Chunk& chunk) { return chunk.id == (wav ? "data" : "SSND"); });
    plan.audioChunk = static_cast<size_t>(audio - plan.index.chunks.begin());
    uint64_t audioBytes = audio->size;
    if (wav)
    {
        // WAV samples begin right after the data chunk's 8-byte id and size.
        plan.audioOffset = static_cast<uint64_t>(audio->offset) + 8;
        // Offset 12 of a WAV fmt payload is the block align, the byte count of one frame across
        // all channels.
        plan.bytesPerFrame = little16(*payloadOf(plan, "fmt "), 12);
    }
    else
    {
        std::ifstream in(plan.sourcePath, std::ios::binary);
        std::array<uint8_t, 8> head{};
        // An SSND payload opens with a 4-byte offset and a 4-byte block size; samples begin that
        // offset past those 8 bytes. For example, SSND at byte 100 with offset 0 puts the first
        // frame at 116.
        in.seekg(audio->offset + 8);
        if (! in.read(reinterpret_cast<char*>(head.data()), head.size()))
            refuse("Truncated or unreadable audio container");
        const uint32_t offset = readBig32(ChunkBytes(head.begin(), head.end()), 0);
        plan.audioOffset = static_cast<uint64_t>(audio->offset) + 16 + offset;
        // std::min keeps the subtraction from wrapping when the declared offset runs past the
        // chunk.
        audioBytes = audio->size - std::min<uint64_t>(audio->size, 8 + uint64_t(offset));
        const ChunkBytes common = *payloadOf(plan, "COMM");
        // COMM offset 0 is the channel count. For example, 2 channels at 24 bits gives 6 bytes per
        // frame.
        plan.bytesPerFrame = static_cast<uint64_t>(readBig16(common, 0)) * source.bitsPerSample / 8;
    }
    plan.dataSize = plan.bytesPerFrame * static_cast<uint64_t>(plan.outputFrames);

    // Audio that is rebuilt frame by frame must lie whole inside the audio chunk; a decoder that
    // counts frames differently from the chunk's layout would otherwise have us copy other bytes.
    if (plan.audioChanged && plan.bytesPerFrame * static_cast<uint64_t>(source.frameCount()) > audioBytes)
        refuse("Truncated or unreadable audio container");
}

void checkEncoding(SavePlan& plan)
{
    // The encoding matters only when samples are re-encoded; a trim alone copies bytes as they
    // are.
    if (! plan.render && ! plan.gainFlag)
        return;
    const uint32_t bits = plan.source->bitsPerSample;
    SampleEncoding& encoding = plan.encoding;
    encoding.bits = bits;
    if (plan.index.container == Container::wav)
    {
        const ChunkBytes format = *payloadOf(plan, "fmt ");
        uint16_t tag = little16(format, 0);
        // In the extensible format, offset 18 holds the valid bits and offset 24 starts the
        // subformat, whose first two bytes carry the real format tag.
        if (tag == 0xFFFE)
        {
            if (format.size() < 40 || little16(format, 18) != bits)
                refuse("Unsupported WAV valid-bit layout for X-Fade rendering");
            tag = little16(format, 24);
        }
        // Tag 1 is integer PCM and tag 3 is IEEE float; nothing else can be encoded.
        if (tag != 1 && tag != 3)
            refuse("X-Fade rendering requires uncompressed PCM or float WAV");
        if (format.size() < 16)
            refuse("Truncated metadata");
        if (little16(format, 14) != bits)
            refuse("Unsupported WAV sample width for X-Fade rendering");
        encoding.isFloat = tag == 3;
        encoding.bigEndian = false;
        // 8-bit WAV samples are unsigned; wider ones are signed.
        encoding.unsignedBytes = bits == 8;
    }
    else
    {
        encoding.bigEndian = true;
        if (plan.index.container == Container::aiffc)
        {
            const ChunkBytes common = *payloadOf(plan, "COMM");
            // Offset 18 of an AIFF-C COMM payload holds the four-character compression type.
            // "sowt" marks little-endian samples, and fl32/FL32 marks 32-bit float.
            const std::string compression(common.begin() + 18, common.begin() + 22);
            encoding.bigEndian = compression != "sowt";
            encoding.isFloat = compression == "fl32" || compression == "FL32";
        }
    }
    const uint64_t channels = plan.source->asset->channels.size();
    // The frame size must agree with channels times width, for example 2 × 16 / 8 = 4. Float is
    // accepted only at 32 bits.
    if (plan.bytesPerFrame != channels * bits / 8 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        (encoding.isFloat && bits != 32))
        refuse("Unsupported PCM layout for X-Fade rendering");
}

void prepareTrim(SavePlan& plan)
{
    if (! plan.trim)
        return;
    // These chunks are refused on trim because nothing here can move their frame positions.
    for (const char* id : {"plst", "bext", "iXML"})
        if (first(plan.index, id) != nullptr)
            throw std::runtime_error(std::string("Auto Trim cannot remap ") + id +
                                     " metadata; use marker-only saving for this file.");
    const auto frames = static_cast<uint32_t>(plan.outputFrames);
    if (plan.index.container != Container::wav)
    {
        ChunkBytes common = *payloadOf(plan, "COMM");
        // COMM offset 2 holds the sample frame count, which must match the trimmed length.
        writeBig32(common, 2, frames);
        plan.replacements["COMM"] = std::move(common);
        return;
    }
    if (auto fact = payloadOf(plan, "fact"))
    {
        // The fact chunk's first field is the sample length, kept in step with the trimmed audio.
        writeLittle32(*fact, 0, frames);
        plan.replacements["fact"] = std::move(*fact);
    }
    if (auto cue = payloadOf(plan, "cue "))
    {
        shiftCuePoints(*cue, plan.trimOffset, plan.outputFrames);
        plan.replacements["cue "] = std::move(*cue);
    }
}

ChunkBytes instrumentOf(const SavePlan& plan)
{
    // A missing INST is created. An AIFF instrument payload is always 20 bytes, and any other size
    // is refused rather than edited.
    ChunkBytes inst = current(plan, "INST").value_or(newInstrumentPayload());
    if (inst.size() != 20)
        refuse("Unsupported AIFF instrument size");
    return inst;
}

ChunkBytes samplerOf(const SavePlan& plan)
{
    auto smpl = current(plan, "smpl");
    // A missing or empty smpl is replaced by a fresh one at the asset's sample rate; either way it
    // is validated before it is edited.
    if (! smpl || smpl->empty())
        smpl = newSamplerPayload(plan.source->asset->sampleRate);
    harrowgleam::loopmetadata::validateSampler(*smpl);
    return *smpl;
}

void prepareLoop(SavePlan& plan)
{
    const bool aiff = plan.index.container != Container::wav;
    if (! plan.writeLoop)
    {
        // Saving without loop markers would silently drop a loop the source already carries.
        if (plan.source->embeddedLoop)
            refuse("Existing loop must be preserved or explicitly edited");
        if (aiff && plan.trim)
            if (auto mark = payloadOf(plan, "MARK"))
            {
                // markers() parses the chunk and discards the result, so a malformed MARK refuses
                // before shiftMarkers edits it.
                harrowgleam::loopmetadata::markers(*mark);
                shiftMarkers(*mark, plan.trimOffset, plan.outputFrames);
                plan.replacements["MARK"] = std::move(*mark);
            }
        return;
    }
    // The casts cannot wrap: checkArguments bounds Loop End below 2^32, and trimming only lowers
    // the loop points.
    const auto loopStart = static_cast<uint32_t>(plan.output.loopStart);
    const auto loopEnd = static_cast<uint32_t>(plan.output.loopEnd);
    if (aiff)
    {
        // A missing MARK starts as a bare zero count, so the two new markers become its only ones.
        ChunkBytes mark = payloadOf(plan, "MARK").value_or(ChunkBytes{0, 0});
        // The ids already in use are collected so that freeMarkerIds picks two that collide with
        // none of them.
        std::vector<uint16_t> used;
        for (const auto& marker : harrowgleam::loopmetadata::markers(mark))
            used.push_back(marker.id);
        if (plan.trim)
            shiftMarkers(mark, plan.trimOffset, plan.outputFrames);
        ChunkBytes inst = instrumentOf(plan);
        const auto [begin, end] = freeMarkerIds(used);
        appendMarker(mark, begin, loopStart, "Quillmere Loop Start");
        appendMarker(mark, end, loopEnd, "Quillmere Loop End");
        // The marker count is rewritten as the existing markers plus the two appended above.
        writeBig16(mark, 0, static_cast<uint16_t>(used.size() + 2));
        // The sustain loop in INST refers to the two new markers by id, which ties the loop to
        // their positions.
        writeSustainLoop(inst, begin, end);
        plan.replacements["MARK"] = std::move(mark);
        plan.replacements["INST"] = std::move(inst);
        return;
    }
    ChunkBytes smpl = samplerOf(plan);
    // WAV keeps its loop in smpl; trim and offset are passed along so that the rest of the chunk
    // can be remapped too.
    writeSamplerLoop(smpl, loopStart, loopEnd, plan.trim, plan.trimOffset, plan.outputFrames);
    plan.replacements["smpl"] = std::move(smpl);
}

void prepareRootKey(SavePlan& plan)
{
    if (! plan.rootKey)
        return;
    const auto note = static_cast<uint8_t>(*plan.rootKey);
    if (plan.index.container != Container::wav)
    {
        ChunkBytes inst = instrumentOf(plan);
        // Byte 0 of an AIFF INST payload is the base note.
        inst[0] = note;
        plan.replacements["INST"] = std::move(inst);
        return;
    }
    ChunkBytes smpl = samplerOf(plan);
    writeUnityNote(smpl, note);
    plan.replacements["smpl"] = std::move(smpl);
    // A WAV instrument chunk carries a base note too, and decoders read the unity note from
    // whichever of the two comes last, so both must name the new root key.
    for (const char* id : {"inst", "INST"})
        if (auto inst = payloadOf(plan, id); inst && ! inst->empty())
        {
            (*inst)[0] = note;
            // Only an instrument chunk the source already has is edited; none is created here.
            plan.replacements[id] = std::move(*inst);
        }
}

void prepareTempoAndRecord(SavePlan& plan)
{
    const bool wav = plan.index.container == Container::wav;
    // The tempo goes into a WAV acid chunk, built on the source's own acid when one exists; AIFF
    // gets a tempo only through the program's own record.
    if (plan.bpm && wav)
        plan.replacements["acid"] = tempoPayload(payloadOf(plan, "acid"), *plan.bpm);

    const ChunkBytes record = ownLoopRecord(plan.stored, plan.output.start, plan.output.end, plan.bpm);
    // WAV carries the record as its own "qlmr" chunk; AIFF wraps it in an APPL chunk whose first
    // four bytes are the "QLMR" signature.
    plan.ownRecordId = wav ? "qlmr" : "APPL";
    plan.ownRecord = wav ? ChunkBytes{} : ChunkBytes{'Q', 'L', 'M', 'R'};
    plan.ownRecord.insert(plan.ownRecord.end(), record.begin(), record.end());
}

uint64_t framed(uint64_t payloadSize)
{
    // The chunk's 8-byte header, its payload, and a pad byte when the payload is odd. For example,
    // 5 payload bytes take 14.
    return 8 + payloadSize + payloadSize % 2;
}

void measureOutput(SavePlan& plan)
{
    // ownRecords gets one entry per source chunk; a chunk that customChunk flags is left out of
    // the output, since the new record takes its place.
    plan.ownRecords.clear();
    // 12 bytes for the RIFF or FORM header, plus the new record.
    uint64_t total = 12 + framed(plan.ownRecord.size());
    for (size_t i = 0; i < plan.index.chunks.size(); ++i)
    {
        const Chunk& chunk = plan.index.chunks[i];
        plan.ownRecords.push_back(customChunk(plan.sourcePath, chunk, plan.index.container));
        if (plan.ownRecords.back())
            continue;
        if (i == plan.audioChunk && plan.audioChanged)
            total += framed(plan.dataSize + plan.soundHeader());
        else if (plan.replaced(chunk.id))
            total += framed(plan.replacements.at(chunk.id).size());
        else
            total += framed(chunk.size);
    }
    // Replacements for chunks the source lacks are new chunks, and they add to the total.
    for (const auto& [id, bytes] : plan.replacements)
        if (first(plan.index, id.c_str()) == nullptr)
            total += framed(bytes.size());
    // The container's size field counts everything after its first 8 bytes, so total − 8 must fit
    // in 32 bits.
    if (total - 8 > 0xFFFFFFFFu)
        refuse("Output exceeds standard 32-bit container size");
    plan.outputSize = total;
}

void writeSizeField(uint8_t* field, uint32_t size, bool bigEndian)
{
    // Byte i takes bits 8i..8i+7. For example, 0x12345678 becomes 12 34 56 78 in big-endian order
    // and 78 56 34 12 in little-endian order.
    for (int i = 0; i < 4; ++i)
        field[bigEndian ? 3 - i : i] = static_cast<uint8_t>(size >> (8 * i));
}

void writeFrames(const SavePlan& plan, std::istream& source, int fd, int64_t first, int64_t count)
{
    // A count of zero or less writes nothing, which covers a fade that starts right at Start or a
    // loop that ends at End.
    if (count > 0)
        copyRange(source, fd, plan.audioOffset + static_cast<uint64_t>(first) * plan.bytesPerFrame,
                  static_cast<uint64_t>(count) * plan.bytesPerFrame);
}

/** lseek for the output, failing as a write does. */
int64_t seek(int fd, int64_t offset, int whence)
{
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        throw std::runtime_error(std::string("Temporary file write failed: ") + std::strerror(errno));
    return position;
}

void renderFrames(const SavePlan& plan, int fd, int64_t first, int64_t count)
{
    const auto bytesPerFrame = static_cast<int64_t>(plan.bytesPerFrame);
    // The current position is where this run begins; each segment then writes at an absolute
    // offset from it, so the threads never share or move the file position.
    const int64_t base = seek(fd, 0, SEEK_CUR);
    // Blocks hold whole frames and at least one, however large a frame is.
    const int64_t blockFrames = std::max<int64_t>(1, static_cast<int64_t>(streamPieceBytes) / bytesPerFrame);
    const AudioRender renderer = plan.renderer();
    // Segments of a long render are encoded side by side, each writing its own range of the file.
    forEachSegment(first, count,
                   [&](int64_t from, int64_t to)
                   {
                       std::vector<uint8_t> block(
                           static_cast<size_t>(std::min(to - from, blockFrames) * bytesPerFrame));
                       for (int64_t at = from; at < to; at += blockFrames)
                       {
                           const int64_t frames = std::min(blockFrames, to - at);
                           renderer.encode(*plan.source->asset, plan.encoding, at, frames, block.data());
                           writeBytesAt(fd, block.data(), static_cast<size_t>(frames * bytesPerFrame),
                                        base + (at - first) * bytesPerFrame);
                       }
                   });
    // Ending with the position just past the rendered frames lets the sequential writes that
    // follow carry on from there.
    seek(fd, base + count * bytesPerFrame, SEEK_SET);
}

void writeAudio(const SavePlan& plan, std::istream& source, int fd)
{
    const Chunk& audio = plan.index.chunks[plan.audioChunk];
    const uint64_t payloadSize = plan.dataSize + plan.soundHeader();
    std::array<uint8_t, 16> header{};
    std::memcpy(header.data(), audio.id.data(), 4);
    // The size field counts the samples plus the AIFF sound header, but not the 8-byte chunk
    // header itself.
    writeSizeField(header.data() + 4, static_cast<uint32_t>(payloadSize), plan.bigEndian());
    writeBytes(fd, header.data(), 8 + plan.soundHeader()); // AIFF: offset 0 and block size 0

    const int64_t outputEnd = plan.trimOffset + plan.outputFrames;
    const int64_t fadeStart = plan.model.loopEnd - plan.crossfade.fade;
    // A gain re-encodes every output frame, which also covers a rendered fade in the same pass.
    if (plan.gainFlag)
    {
        renderFrames(plan, fd, plan.trimOffset, plan.outputFrames);
    }
    else if (plan.render)
    {
        // For example, trimOffset 0, Loop End 4000, a fade of 500 and 5000 output frames give:
        // copy 0..3500, render 3500..4000, copy 4000..5000.
        writeFrames(plan, source, fd, plan.trimOffset, fadeStart - plan.trimOffset);
        renderFrames(plan, fd, fadeStart, plan.crossfade.fade);
        writeFrames(plan, source, fd, plan.model.loopEnd, outputEnd - plan.model.loopEnd);
    }
    else
    {
        writeFrames(plan, source, fd, plan.trimOffset, plan.outputFrames);
    }
    // An odd payload gets the pad byte that framed() counted.
    if (payloadSize % 2 != 0)
        writeBytes(fd, "", 1);
}

void writeOutput(const SavePlan& plan, int fd)
{
    // The 12-byte container header is copied with only its size rewritten, keeping the RIFF/FORM
    // id and the form type.
    std::ifstream source(plan.sourcePath, std::ios::binary);
    std::array<uint8_t, 12> header{};
    if (! source.read(reinterpret_cast<char*>(header.data()), header.size()))
        refuse("Truncated or unreadable audio container");
    writeSizeField(header.data() + 4, static_cast<uint32_t>(plan.outputSize - 8), plan.bigEndian());
    writeBytes(fd, header.data(), header.size());

    for (size_t i = 0; i < plan.index.chunks.size(); ++i)
    {
        const Chunk& chunk = plan.index.chunks[i];
        // The source's own earlier records are dropped; the new one is written before the audio
        // chunk.
        if (plan.ownRecords[i])
            continue;
        if (i == plan.audioChunk)
        {
            // New chunks and the new record go just ahead of the audio chunk, in the order that
            // measureOutput counted them.
            for (const auto& [id, bytes] : plan.replacements)
                if (first(plan.index, id.c_str()) == nullptr)
                    writeChunk(fd, id, bytes, plan.bigEndian());
            writeChunk(fd, plan.ownRecordId, plan.ownRecord, plan.bigEndian());
            // Unchanged audio falls through to the plain byte copy below.
            if (plan.audioChanged)
            {
                writeAudio(plan, source, fd);
                continue;
            }
        }
        else if (plan.replaced(chunk.id))
        {
            writeChunk(fd, chunk.id, plan.replacements.at(chunk.id), plan.bigEndian());
            continue;
        }
        // framed() covers the header, the payload and any pad byte, so the chunk is copied exactly
        // as it stands in the source.
        copyRange(source, fd, static_cast<uint64_t>(chunk.offset), framed(chunk.size));
    }
}
} // namespace

void LoopMetadataWriter::save(const EditorState& state, const fs::path& target, bool overwrite)
{
    std::optional<int32_t> rootKey;
    // A root key is passed only when a mapping exists and names one.
    if (state.mapping && state.mapping->hasRoot)
        rootKey = state.mapping->root;
    save(*state.source, state.model, target, overwrite, state.crossfade, state.backup, state.trim, state.hasLoop,
         state.bpm, state.normalize.gain, rootKey);
}

void LoopMetadataWriter::save(const AudioFileModel& source, const LoopModel& model, const fs::path& target,
                              bool overwrite, CrossfadeSettings crossfade, bool backup, bool trim, bool writeLoop,
                              std::optional<double> bpm, double gain, std::optional<int32_t> rootKey)
{
    save(source, model, target, overwrite, crossfade, backup, trim, writeLoop, bpm, gain, rootKey, {});
}

void LoopMetadataWriter::save(const AudioFileModel& source, const LoopModel& model, const fs::path& target,
                              bool overwrite, CrossfadeSettings crossfade, bool backup, bool trim, bool writeLoop,
                              std::optional<double> bpm, double gain, std::optional<int32_t> rootKey,
                              const std::function<void()>& beforeCommit)
{
    // These checks run before any thread starts or any file is created.
    SavePlan plan = checkArguments(source, model, target, overwrite, crossfade, writeLoop, bpm, gain, rootKey);
    plan.backup = backup;

    // The source is fingerprinted on a helper thread while the rest of the checks run and the new file
    // is written and verified, so a save costs about one read of the source less. A changed source
    // still refuses with the fingerprint's sentence ahead of any later step's, as when it was taken
    // first; what was written meanwhile is only the temporary file, removed on the way out. The
    // second fingerprint starts once the first has passed and the file is verified, so a change made
    // after the first is still reported as made during the save, and nothing is published before
    // both have passed.
    std::optional<TemporaryFile> output;
    // The path is captured by value, while source is captured by reference and must outlive the
    // call, which it does because alongside joins before returning.
    alongside([sourcePath = plan.sourcePath, &source] { checkFingerprint(sourcePath, source.fingerprint); },
              [&]
              {
                  checkContent(plan);
                  deriveLayout(plan, trim);
                  checkEncoding(plan);
                  prepareTrim(plan);
                  prepareLoop(plan);
                  prepareRootKey(plan);
                  prepareTempoAndRecord(plan);
                  measureOutput(plan);

                  // The temporary file sits in the target's folder, so it can later be linked or
                  // renamed into place there.
                  output.emplace(plan.target.parent_path());
                  if (::fchmod(output->fd, plan.permissions) != 0)
                      refuse("Cannot preserve source file permissions");
                  writeOutput(plan, output->fd);
                  verifySave(plan, *output);
              });
    // This is reached only when both the fingerprint check and the write have succeeded, because
    // alongside rethrows either one's failure.
    commitSave(plan, *output, beforeCommit);
}
} // namespace quillmere

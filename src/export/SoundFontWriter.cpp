/*
 * Lays out and writes a 24-bit SoundFont bank in two passes over the items. plan prepares each
 * item once to check its length and loop and to give every channel a place in the sample data.
 * presetData then turns those places into the whole "pdta" list in memory, so every header is
 * fixed before any audio is rendered. soundFont writes the RIFF head, the "sm24" header and the
 * "pdta" list at their final offsets. It then fills the 16-bit words and the low bytes of each
 * channel block by block, from a second preparation of the same item.
 */
#include "export/SoundFontWriter.h"

#include "export/SamplePreparation.h"
#include "export/SoundFontGenerators.h"
#include "instrument/ExportNaming.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quillmere
{
namespace
{
// plan checks these after every item, against the running frame total and the count of sample
// headers; crossing either throws bankTooLarge.
constexpr int64_t maxSampleFrames = 1431655764;
constexpr size_t maxSampleHeaders = 8189;
// Ceiling on the "igen" list in bytes, checked before each zone stores its first generator's
// index.
constexpr size_t maxGeneratorBytes = 262095;
constexpr int64_t minFrames = 48;
constexpr int64_t minLoopFrames = 32;
// 2^32: sizes are stored in 32 bits, so no chunk body or RIFF size may reach it.
constexpr uint64_t riffLimit = uint64_t{1} << 32;
constexpr auto bankTooLarge = "SoundFont exceeds the supported bank size.";
constexpr auto tooManyGenerators = "SoundFont has too many generators.";
constexpr auto riffTooLarge = "SoundFont exceeds RIFF size limit.";

namespace op = soundfont::op;

/** One item of the bank as the plan saw it. */
struct Part
{
    // The planning pass's info, kept so that presetData and the render pass use the same lengths
    // and loop points.
    ExportSampleInfo info;
    int channels = 1;
    uint32_t offset = 0; // first frame of the item's first channel within the sample data
};

// u8, u16 and u32 append little-endian integers: u32 of 0x11223344 appends 44 33 22 11.
void u8(std::string& out, uint8_t value)
{
    out.push_back(static_cast<char>(value));
}

void u16(std::string& out, uint16_t value)
{
    u8(out, static_cast<uint8_t>(value));
    u8(out, static_cast<uint8_t>(value >> 8));
}

void u32(std::string& out, uint32_t value)
{
    u16(out, static_cast<uint16_t>(value));
    u16(out, static_cast<uint16_t>(value >> 16));
}

/** A 20-byte name field: bytes outside 0x20..0x7E become '_', at most 19 are kept, the rest is NUL. */
std::string nameField(const std::string& text)
{
    std::string field(20, '\0');
    for (size_t i = 0; i < text.size() && i < 19; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        field[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '_';
    }
    return field;
}

// A 4-byte generator record: the operator, then the amount as a 16-bit two's-complement word, so
// -500 is stored as 0xFE0C.
void generator(std::string& list, uint16_t operation, int amount)
{
    u16(list, operation);
    u16(list, static_cast<uint16_t>(static_cast<int16_t>(amount)));
}

// Only the low 8 bits of each bound are kept, low in the low byte: range(36, 60) is 36 + 60 x 256
// = 15,396.
int range(int low, int high)
{
    return (low & 0xFF) | ((high & 0xFF) << 8);
}

/** A playback offset as a coarse part (whole 32,768-frame steps, truncated toward zero) and a fine
    part; each is written only when the value needs it. */
void offsetGenerators(std::string& list, int64_t value, uint16_t coarseOperation, uint16_t fineOperation)
{
    require(value >= -1073774591 && value <= 1073741823, "SF2 playback offset too large.");
    // Division truncates toward zero. 40,000 gives coarse 1 and fine 7,232, and -40,000 gives -1
    // and -7,232. 20,000 writes only a fine 20,000, and 32,768 only a coarse 1.
    const auto coarse = value / 32768;
    if (value < -32767 || value > 32767)
        generator(list, coarseOperation, static_cast<int>(coarse));
    const auto fine = value - 32768 * coarse;
    if (fine != 0)
        generator(list, fineOperation, static_cast<int>(fine));
}

void checkEnvelope(const InstrumentEnvelope& envelope)
{
    // NaN and infinities fail the test, as do negatives; sustain is a level of at most 1.
    const auto within = [](double value, double high) { return std::isfinite(value) && value >= 0.0 && value <= high; };
    require(within(envelope.attack, InstrumentEnvelope::maxAttack) &&
                within(envelope.decay, InstrumentEnvelope::maxDecay) && within(envelope.sustain, 1.0) &&
                within(envelope.release, InstrumentEnvelope::maxRelease),
            "Invalid instrument envelope.");
}

/** The plan: every item prepared once to learn its length and place. */
std::vector<Part> plan(const std::vector<ExportItem>& items, const std::atomic<bool>* cancel, int64_t& total)
{
    // Each channel takes frames plus soundFontGuardFrames, with an item's channels back to back. A
    // stereo item of 100 frames at offset 0 puts its right channel at 146 and the next item at
    // 292.
    std::vector<Part> parts;
    size_t headers = 0;
    total = 0;
    for (const auto& item : items)
    {
        checkCancelled(cancel);
        // Released at the end of each iteration, so one item's decoded audio is held at a time.
        const auto prepared = prepare(item);
        const auto& info = prepared.info;
        require(info.frames >= minFrames, "SF2 samples need at least 48 frames.");
        require(! info.loop || info.loopEnd - info.loopStart >= minLoopFrames,
                "SF2 loops need at least 32 frames; exact loop points were not changed.");

        // The offset is the total before this item; it fits the cast because the previous
        // iteration checked total against maxSampleFrames.
        parts.push_back({info, prepared.channels(), static_cast<uint32_t>(total)});
        total += prepared.channels() * (info.frames + soundFontGuardFrames);
        headers += static_cast<size_t>(prepared.channels());
        // Checked after adding, so the item that crosses a limit is the one refused.
        require(total <= maxSampleFrames && headers <= maxSampleHeaders, bankTooLarge);
    }
    return parts;
}

/** The "pdta" list: preset, instrument, zones and sample headers. */
std::string presetData(const std::vector<ExportItem>& items, const std::vector<Part>& parts,
                       const std::string& bankName)
{
    // One sample header, one bag and one run of generators per zone. zone counts zones over all
    // items and is the current header's sample ID.
    std::string shdr, ibag, igen;
    size_t zone = 0;
    for (size_t p = 0; p < parts.size(); ++p)
    {
        const auto& part = parts[p];
        const auto& info = part.info;
        const auto& mapping = info.mapping;
        const bool stereo = part.channels == 2;
        for (int c = 0; c < part.channels; ++c, ++zone)
        {
            // The same layout as plan, in frames from the beginning of the sample data.
            const auto start =
                part.offset + static_cast<uint32_t>(c) * static_cast<uint32_t>(info.frames + soundFontGuardFrames);
            shdr += nameField(ExportNaming::soundFontHeader(info.name, p, stereo, c));
            u32(shdr, start);
            u32(shdr, start + static_cast<uint32_t>(info.frames));
            // Without a loop the header still gets loop points, 8 frames in from each end.
            u32(shdr, start + static_cast<uint32_t>(info.loop ? info.loopStart : 8));
            u32(shdr,
                info.loop ? soundFontLoopEnd(start, info.loopEnd) : start + static_cast<uint32_t>(info.frames - 8));
            u32(shdr, static_cast<uint32_t>(info.sampleRate));
            u8(shdr, static_cast<uint8_t>(mapping.root));
            u8(shdr, 0); // pitch correction
            // A stereo pair links its headers: the left (type 4) points at the next header and the
            // right (type 2) at the previous one. A mono header has type 1 and link 0.
            u16(shdr, stereo ? static_cast<uint16_t>(c == 0 ? zone + 1 : zone - 1) : 0);
            u16(shdr, stereo ? (c == 0 ? 4 : 2) : 1);

            // Each bag stores its first generator's index, igen.size() / 4 because every record is
            // 4 bytes.
            require(igen.size() <= maxGeneratorBytes, tooManyGenerators);
            u16(ibag, static_cast<uint16_t>(igen.size() / 4));
            u16(ibag, 0);

            generator(igen, op::keyRange, range(mapping.low, mapping.high));
            generator(igen, op::velRange, range(mapping.vl, mapping.vh));
            // The start moves by info.start frames and the end by info.end - info.frames, both
            // relative to the header's bounds.
            offsetGenerators(igen, info.start, op::startAddrsCoarseOffset, op::startAddrsOffset);
            offsetGenerators(igen, info.end - info.frames, op::endAddrsCoarseOffset, op::endAddrsOffset);
            if (stereo)
                generator(igen, op::pan, c == 0 ? -500 : 500);
            const auto& envelope = items[p].state.envelope;
            checkEnvelope(envelope);
            generator(igen, op::attackVolEnv, soundFontTimecents(envelope.attack));
            generator(igen, op::decayVolEnv, soundFontTimecents(envelope.decay));
            generator(igen, op::sustainVolEnv, soundFontCentibels(envelope.sustain));
            generator(igen, op::releaseVolEnv, soundFontTimecents(envelope.release));
            // Mode 3 loops while the key is held and plays on to the end after release; 0 never
            // loops.
            generator(igen, op::sampleModes, info.loop ? 3 : 0);
            generator(igen, op::overridingRootKey, mapping.root);
            generator(igen, op::sampleID, static_cast<int>(zone));
        }
    }
    // The terminal bag points just past the last generator. An all-zero generator ends the list,
    // and a 46-byte "EOS" record ends the sample headers.
    const auto generators = igen.size() / 4;
    require(generators <= 0xFFFF, tooManyGenerators);
    u16(ibag, static_cast<uint16_t>(generators));
    u16(ibag, 0);
    generator(igen, 0, 0);
    shdr += nameField("EOS") + std::string(26, '\0');

    // One preset, number 0 in bank 0, starting at bag 0; the "EOP" terminal's bag index 1 ends
    // preset 0's single bag.
    std::string phdr = nameField(bankName);
    u16(phdr, 0);                  // preset
    u16(phdr, 0);                  // bank
    u16(phdr, 0);                  // bag index
    phdr += std::string(12, '\0'); // library, genre, morphology
    phdr += nameField("EOP");
    u16(phdr, 0);
    u16(phdr, 0);
    u16(phdr, 1);
    phdr += std::string(12, '\0');

    // Bag 0 starts at generator 0 and the terminal bag at generator 1, just past the one real
    // generator, which selects instrument 0.
    std::string pbag;
    u16(pbag, 0);
    u16(pbag, 0);
    u16(pbag, 1);
    u16(pbag, 0);

    std::string pgen;
    generator(pgen, op::instrument, 0);
    generator(pgen, 0, 0);

    // The "EOI" terminal's bag index equals the zone count, just past the last zone's bag.
    std::string inst = nameField(bankName);
    u16(inst, 0);
    inst += nameField("EOI");
    u16(inst, static_cast<uint16_t>(zone));

    // Both modulator lists hold only the 10-byte all-zero terminal record.
    const std::string terminalModulator(10, '\0');
    return chunk("LIST", "pdta" + chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", terminalModulator) +
                             chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                             chunk("imod", terminalModulator) + chunk("igen", igen) + chunk("shdr", shdr));
}

std::string infoList(const std::string& bankName)
{
    // NUL-terminated and padded to even length: "Piano" becomes 6 bytes, "Pianos" 8.
    std::string name = bankName + '\0';
    if (name.size() % 2 != 0)
        name += '\0';
    return chunk("LIST", "INFO" + chunk("ifil", std::string("\x02\x00\x04\x00", 4)) +
                             chunk("isng", std::string("EMU8000") + '\0') + chunk("INAM", name) +
                             chunk("ISFT", std::string("Quillmere") + '\0'));
}

void seek(std::ofstream& stream, uint64_t position)
{
    stream.seekp(static_cast<std::streamoff>(position));
    if (stream.fail() || stream.bad())
        throw std::runtime_error("Cannot write export.");
}
} // namespace

std::string chunk(const std::string& id, const std::string& body)
{
    // The pad byte after an odd body is not counted in the stored size.
    if (body.size() >= riffLimit)
        throw std::runtime_error(riffTooLarge);
    auto out = id;
    u32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

int16_t soundFontTimecents(double seconds) noexcept
{
    // The negated test sends NaN to -32,768 too. Example: 0.5 seconds gives 1200 x log2(0.5) =
    // -1,200.
    if (! (seconds > 0.0))
        return -32768;
    return static_cast<int16_t>(std::clamp(std::round(1200.0 * std::log2(seconds)), -12000.0, 8000.0));
}

int16_t soundFontCentibels(double level) noexcept
{
    // NaN gives 1,440 too. Example: level 0.5 gives -200 x log10(0.5) = 60.2, rounded to 60.
    if (! (level > 0.0))
        return 1440;
    return static_cast<int16_t>(std::clamp(std::round(-200.0 * std::log10(level)), 0.0, 1440.0));
}

void soundFont(const std::vector<ExportItem>& items, const std::filesystem::path& file, const std::string& bankName,
               const std::atomic<bool>* cancel)
{
    int64_t total = 0;
    // plan and presetData both run before the file is created, so a refusal from either leaves
    // nothing on disk.
    const auto parts = plan(items, cancel, total);
    const auto frames = static_cast<uint64_t>(total);

    const auto info = infoList(bankName);
    const auto pdta = presetData(items, parts, bankName);
    // The "sdta" body is the 4-byte type, an 8-byte "smpl" header with 2 bytes a frame, an 8-byte
    // "sm24" header with 1 byte a frame, and a pad byte when the count is odd. So 1,001 frames
    // give 20 + 3,003 + 1 = 3,024. The RIFF size adds "sfbk" and the 8-byte "sdta" list header.
    const uint64_t sdtaSize = 20 + 3 * frames + frames % 2;
    const uint64_t riffSize = sdtaSize + info.size() + pdta.size() + 12;
    require(riffSize < riffLimit, riffTooLarge);

    std::error_code error;
    // Any existing entry, a dangling symbolic link included, refuses the write.
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found)
        throw std::runtime_error("Cannot create SoundFont.");
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (! stream)
        throw std::runtime_error("Cannot create SoundFont.");

    // head holds everything before the first sample word: the RIFF header, "sfbk", the INFO list,
    // the "sdta" list header and type, and the "smpl" header.
    std::string head = "RIFF";
    u32(head, static_cast<uint32_t>(riffSize));
    head += "sfbk" + info + "LIST";
    u32(head, static_cast<uint32_t>(sdtaSize));
    head += "sdtasmpl";
    u32(head, static_cast<uint32_t>(2 * frames));
    bytes(stream, head);

    // Sample words start at P, their low bytes at P + 2T + 8; the regions are filled in place below.
    const uint64_t words = head.size();
    const uint64_t lowBytes = words + 2 * frames + 8;
    // Skipping ahead reserves the words, so the "sm24" header and "pdta" land at their final
    // offsets before any audio is rendered.
    seek(stream, words + 2 * frames);
    // Readers take the low-byte plane to be half the size of "smpl" rounded up, so with an odd count of
    // points the size of "sm24" counts the pad byte after them (the pad byte is there either way).
    std::string sm24 = "sm24";
    u32(sm24, static_cast<uint32_t>(frames + frames % 2));
    bytes(stream, sm24);
    seek(stream, lowBytes + frames);
    bytes(stream, (frames % 2 != 0 ? std::string(1, '\0') : std::string()) + pdta);

    std::vector<float> rendered(static_cast<size_t>(renderBlockFrames));
    std::string wordBlock(2 * renderBlockFrames, '\0'), byteBlock(renderBlockFrames, '\0');
    for (size_t p = 0; p < parts.size(); ++p)
    {
        const auto& part = parts[p];
        // Prepared again for rendering. The frame count and rate must match the plan, because the
        // headers already written fix every position.
        const auto prepared = prepare(items[p]);
        require(prepared.info.frames == part.info.frames && prepared.info.sampleRate == part.info.sampleRate,
                "Audio changed during export.");

        const auto length = part.info.frames;
        for (int c = 0; c < part.channels; ++c)
        {
            const uint64_t base =
                part.offset + static_cast<uint64_t>(c) * static_cast<uint64_t>(length + soundFontGuardFrames);
            for (int64_t first = 0; first < length; first += renderBlockFrames)
            {
                checkCancelled(cancel);
                const auto count = std::min(renderBlockFrames, length - first);
                renderBlock(prepared, c, first, count, rendered.data());
                wordBlock.resize(static_cast<size_t>(2 * count));
                byteBlock.resize(static_cast<size_t>(count));
                // The low byte goes to the "sm24" plane and the upper two bytes form the
                // little-endian word in "smpl". 0x123456 gives 0x56 and the word bytes 0x34, 0x12,
                // and -1 gives 0xFF in all three.
                for (size_t i = 0; i < static_cast<size_t>(count); ++i)
                {
                    const auto value = static_cast<uint32_t>(toPcm24(rendered[i]));
                    byteBlock[i] = static_cast<char>(value);
                    wordBlock[2 * i] = static_cast<char>(value >> 8);
                    wordBlock[2 * i + 1] = static_cast<char>(value >> 16);
                }
                // Word offsets are twice the frame position and low-byte offsets once, both from
                // the same base.
                seek(stream, words + 2 * (base + static_cast<uint64_t>(first)));
                bytes(stream, wordBlock);
                seek(stream, lowBytes + base + static_cast<uint64_t>(first));
                bytes(stream, byteBlock);
            }
            // The guard frames after each channel are zeros in both planes.
            seek(stream, words + 2 * (base + static_cast<uint64_t>(length)));
            bytes(stream, std::string(2 * soundFontGuardFrames, '\0'));
            seek(stream, lowBytes + base + static_cast<uint64_t>(length));
            bytes(stream, std::string(soundFontGuardFrames, '\0'));
        }
    }

    // After closing, the file must be exactly the RIFF size plus its 8-byte header.
    stream.close();
    const auto size = std::filesystem::file_size(file, error);
    if (! stream.good() || error || size != riffSize + 8)
        throw std::runtime_error("SoundFont write verification failed.");
}
} // namespace quillmere

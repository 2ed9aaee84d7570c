#pragma once

#include "support/ContainerBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** SoundFont 2 banks built byte by byte for the import's tests: a plain description of presets,
    instruments and samples becomes the chunk lists of a bank, which a test may damage before they are
    framed into the file. Written from the format's layout, independently of the program's reader. */
namespace quillmere::test::soundfont
{
/** One generator: operator and raw 16-bit amount (a signed value is stored as its two's complement). */
struct Generator
{
    uint16_t operation = 0;
    uint16_t amount = 0;
};

/** A generator with a signed amount, stored as its two's complement. */
constexpr Generator signedGenerator(uint16_t operation, int amount)
{
    return {operation, static_cast<uint16_t>(static_cast<int16_t>(amount))};
}

/** The full text of an import refusal with this message. */
inline std::string refusal(const std::string& message)
{
    return "SF2: " + message + ". No partial bank imported.";
}

/** The range amount of keyRange or velRange: low in the low byte, high in the high byte. */
constexpr uint16_t rangeAmount(int low, int high)
{
    return static_cast<uint16_t>((low & 0xFF) | ((high & 0xFF) << 8));
}

/** One zone: its generators, then (unless target is negative, which makes a global zone) the
    terminal generator naming the instrument (preset zones) or the sample (instrument zones). */
struct BankZone
{
    std::vector<Generator> generators;
    int target = 0;
};

/** A preset (program and bank numbers) or an instrument (numbers unused). */
struct Header
{
    std::string name; // stored raw: the first 20 bytes, zero-filled
    uint16_t program = 0;
    uint16_t bank = 0;
    std::vector<BankZone> zones;
};

/** A sample header; positions count 16-bit points of the pool, ends exclusive. */
struct SampleHeader
{
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t rate = 44100;
    uint8_t pitch = 60;
    int8_t correction = 0;
    uint16_t link = 0;
    uint16_t type = 1; // 1 mono, 2 right, 4 left
};

struct BankSpec
{
    uint16_t major = 2;
    uint16_t minor = 4;
    std::vector<int16_t> pool;         // "smpl"
    std::optional<Bytes> plane;        // "sm24", when present
    std::vector<Header> presets;       // the terminal EOP is added
    std::vector<Header> instruments;   // the terminal EOI is added
    std::vector<SampleHeader> samples; // the terminal EOS is added
    size_t presetModulators = 0;       // custom modulators, all in the first preset bag
    size_t instrumentModulators = 0;   // likewise in the first instrument bag
};

/** A list of the bank as it goes into the file: its type and its subchunks (id, payload) in order. */
struct List
{
    std::string type;
    std::vector<std::pair<std::string, Bytes>> chunks;

    /** The payload of the subchunk id; throws when the list has none. */
    Bytes& operator[](const std::string& id);
};

/** The INFO, sdta and pdta lists of the bank, with every terminal record in place. */
std::vector<List> lists(const BankSpec& recipe);

/** The lists framed as a RIFF "sfbk" file: every chunk with its pad byte, sizes as they should be. */
Bytes riff(const std::vector<List>& lists);

/** riff(lists(recipe)). */
Bytes bank(const BankSpec& recipe);

/** A pool of frames points: a ramp that differs from point to point, so that any shifted copy shows. */
std::vector<int16_t> rampPool(size_t frames);

/** One preset "Piano" (bank 0, program 0) of one instrument "Grand" whose one zone plays one mono
    looped sample "Piano C4" (root 60, 44.1 kHz, points 0..100, loop 20..80) in loop mode 1, over a
    ramp pool of 148 points: the smallest bank that imports. */
BankSpec pianoBank();

/** The piano bank with presetZones zones in its preset and instrumentZones in its instrument, whose
    ranges never meet: the preset's global zone holds keyRange 0..0 and the instrument's 1..1. Each of
    the presetZones x instrumentZones pairs is one for an import to visit, and none of them plays.
    65,000 x 65,000 zones make a bank of about 1 MB. */
BankSpec crossedRangesBank(size_t presetZones, size_t instrumentZones);
} // namespace quillmere::test::soundfont

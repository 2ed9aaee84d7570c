#pragma once

#include "engine/io/FileDescriptor.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

/** The SoundFont 2 bank reader of the SoundFont import: a RIFF "sfbk" bank of version 2.00 to 2.04
    with 16-bit samples and an optional 24-bit plane, proven sound as a whole before anything is taken
    from it. Internal to the importer; the library offers only the preset list and the import. */
namespace quillmere::sf2
{
/** A refusal of the reader or of the import: what() is "SF2: " + message + ". No partial bank
    imported.", and message() the part between, so that a refusal can be told again with more said. */
class Refusal : public std::runtime_error
{
public:
    explicit Refusal(const std::string& message);
    const std::string& message() const noexcept { return bare; }

private:
    std::string bare;
};

/** The refusal of a bank that is no RIFF "sfbk" form or declares version 3 (compressed samples). */
constexpr auto compressedBankRefusal = "Not an uncompressed SoundFont 2 bank (SF3 is not supported)";

/** Throws a Refusal of message when condition is false. Every refusal of the reader and of the import
    goes through it. The literal form builds no text unless it refuses, so a check made for every zone
    pair costs nothing when it passes. */
void sfRequire(bool condition, const std::string& message);
[[noreturn]] void refuse(const char* message);
inline void sfRequire(bool condition, const char* message)
{
    if (! condition)
        refuse(message);
}

/** Throws std::runtime_error "SF2: Import cancelled. No partial bank imported." when cancel (may be
    null) is set. It is no Refusal: it is never told again with a preset's name. Cheap enough to be
    called for every zone pair. */
[[noreturn]] void stopCancelled();
inline void stopIfCancelled(const std::atomic<bool>* cancel)
{
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
        stopCancelled();
}

/** The HYDRA tables of the "pdta" list, in the order the bank is checked. */
enum class Table : size_t
{
    phdr,
    pbag,
    pmod,
    pgen,
    inst,
    ibag,
    imod,
    igen,
    shdr,
};
constexpr size_t tableCount = 9;

/** The table's four-character id, as in "pdta:phdr". */
const char* tableName(Table table) noexcept;

/** Bytes of one record of the table: 38, 4, 10, 4, 22, 4, 10, 4 or 46. */
size_t recordBytes(Table table) noexcept;

/** Where a chunk's data lies in the file: offset of its first byte and its size without the pad byte. */
struct Chunk
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

/** A name field of 20 bytes as text: the bytes up to the first zero byte (all 20 when there is none),
    kept when they are well-formed UTF-8, else read as Latin-1 (every byte its own character).
    The result is always well-formed UTF-8, so it may go to any text code. */
std::string nameText(const uint8_t* field);

/** One bank, opened, checked and held for one call of the preset list or the import.

    The file is read with positioned reads on a descriptor of its own, never mapped: another program
    that truncates or rewrites the file meanwhile makes a read come up short, which is refused with a
    message, instead of a fault in this process. The HYDRA tables are read into memory once (each is
    limited to 64 MiB and all together to the file's size); sample data is read when it is extracted.

    Not copyable; used by one thread at a time. */
class Bank
{
public:
    /** Opens and validates the whole structure; throws through sfRequire on the first defect. */
    explicit Bank(const std::filesystem::path& file);
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    /** The chunk of a key such as "INFO:ifil", "sdta:sm24" or "pdta:shdr" (list type, colon, id as
        stored); "Missing " + key when the bank has none. */
    const Chunk& chunk(const std::string& key) const;
    bool has(const std::string& key) const { return chunks.count(key) != 0; }

    /** File length in bytes when the bank was opened. */
    uint64_t length() const noexcept { return fileLength; }
    /** 16-bit sample points in "sdta:smpl". */
    uint64_t sampleCount() const noexcept { return points; }
    /** The bank carries the 24-bit plane "sdta:sm24". */
    bool has24BitPlane() const noexcept { return has("sdta:sm24"); }
    int minorVersion() const noexcept { return minor; }

    /** Records of the table, its terminal record included. */
    size_t count(Table table) const noexcept;

    /** Record index of the table; "Invalid " + table + " index" when index is past its end. */
    const uint8_t* record(Table table, size_t index) const;
    uint16_t u16(Table table, size_t index, size_t field) const;
    uint32_t u32(Table table, size_t index, size_t field) const;
    /** The decoded name (nameText) at the start of a phdr, inst or shdr record. */
    std::string name(Table table, size_t index) const;

    /** Reads bytes at a file offset. "Read outside file" when the range passes the length the bank was
        opened with; "Bank changed while being read" when the file has since become shorter. */
    void read(uint64_t offset, void* into, size_t bytes) const;

private:
    void walk();
    void refuseSf3(const std::string& name, const Chunk& found) const;
    void readTables();
    void checkHeaders(Table headers, size_t bagField, Table bagTable) const;
    void checkBags(Table bagTable, Table generators, Table modulators) const;

    FileDescriptor fd;
    uint64_t fileLength = 0;
    uint64_t points = 0;
    int minor = 0;
    std::map<std::string, Chunk> chunks;
    std::array<std::vector<uint8_t>, tableCount> tables;
};

/** One local zone of a preset or an instrument: its generators (operator -> raw amount) merged over
    the global zone's, without the terminal generator, whose amount is the target: the instrument
    index of a preset zone, the sample index of an instrument zone. */
struct Zone
{
    std::map<uint32_t, uint16_t> generators;
    int target = 0;
};

enum class Level
{
    preset,     // phdr, pbag, pgen; terminal operator 41 (instrument)
    instrument, // inst, ibag, igen; terminal operator 53 (sampleID)
};

/** The local zones of preset or instrument index, in bag order. A bag without the terminal operator
    is the global zone and may only come first. Modulators are not read. */
std::vector<Zone> zones(const Bank& bank, Level level, size_t index);

/** An inclusive key or velocity range. */
struct Range
{
    int low = 0;
    int high = 127;
};

/** The range of operator 43 (keyRange) or 44 (velRange): 0..127 when absent, else the amount's low
    byte to its high byte; "Invalid key/velocity range" when high is above 127 or below low. */
Range range(const std::map<uint32_t, uint16_t>& generators, uint32_t operation);

/** range() without the refusal: nothing where range() refuses. */
std::optional<Range> validRange(const std::map<uint32_t, uint16_t>& generators, uint32_t operation);
} // namespace quillmere::sf2

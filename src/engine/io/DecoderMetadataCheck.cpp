#include "engine/io/DecoderMetadataCheck.h"

#include "engine/io/LoopMetadataReader.h"
#include "engine/io/Utf8.h"
#include "engine/io/XmlScan.h"
#include "engine/phrase/Bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using Payload = std::vector<uint8_t>;

// As many chunks as the container walk of LoopMetadataReader::inspect accepts.
constexpr size_t walkedChunkLimit = 100000;
constexpr uint64_t cueHeaderBytes = 4;
constexpr uint64_t cuePointBytes = 24;
constexpr uint64_t samplerHeaderBytes = 36;
constexpr uint64_t samplerLoopBytes = 24;

/** "fmt " of the extensible format, which JUCE reads when the chunk declares at least 40 bytes (a field
    cut off by the end of the file reads as 0). It names each channel of the layout it builds by a
    channel type: the speakers of the channel mask first (types 1 to 32, from the bits of the mask's
    magnitude), then a discrete channel for each channel the mask leaves unnamed, from type 128 on. Its
    types end at 255, so at most 128 channels may be left to discrete types; a count of 32,768 or more
    it reads as negative. Any other count it would lay out with types it does not have. */
bool channelLayoutFits(const Payload& format, uint64_t declared)
{
    constexpr uint16_t extensibleTag = 0xFFFE;
    constexpr uint64_t extensibleSize = 40;
    constexpr unsigned discreteTypes = 256 - 128;
    if (declared < extensibleSize || format.size() < 2 || harrowgleam::bytes::le16(format.data()) != extensibleTag)
        return true;
    const unsigned channels = format.size() >= 4 ? harrowgleam::bytes::le16(format.data() + 2) : 0u;
    const auto mask = format.size() >= 24 ? harrowgleam::bytes::le32(format.data() + 20) : 0u;
    const auto magnitude = (mask & 0x80000000u) != 0 ? 0u - mask : mask;
    return channels <= static_cast<unsigned>(std::popcount(magnitude)) + discreteTypes;
}

/** "cue ": a 32-bit count, then 24 bytes per cue point. A chunk too short for the count is read by
    JUCE as no cue points at all. */
bool cueTableFits(const Payload& cue, uint64_t)
{
    if (cue.size() < cueHeaderBytes)
        return true;
    const uint64_t points = harrowgleam::bytes::le32(cue.data());
    return points <= (cue.size() - cueHeaderBytes) / cuePointBytes;
}

/** "smpl": a 36-byte header whose field at offset 28 counts the 24-byte loops that follow. A chunk
    too short for the count is read as no loops. */
bool samplerTableFits(const Payload& sampler, uint64_t)
{
    if (sampler.size() < 32)
        return true;
    const uint64_t loops = harrowgleam::bytes::le32(sampler.data() + 28);
    const auto room =
        sampler.size() < samplerHeaderBytes ? 0 : (sampler.size() - samplerHeaderBytes) / samplerLoopBytes;
    return loops <= room;
}

/** "LIST" of type "adtl": sub-chunks of id, 32-bit length and that many bytes (plus a pad byte after
    an odd length, which the last one may lack). Label and note texts follow a 4-byte cue id, a region
    text 20 bytes of fields; JUCE reads a shorter one as a text that runs to the end of the file. Other
    list types are read by JUCE only within the chunk, or not at all. */
bool labelListFits(const Payload& list, uint64_t)
{
    if (list.size() < 4 || std::string(list.begin(), list.begin() + 4) != "adtl")
        return true;
    for (size_t position = 4; position < list.size();)
    {
        if (list.size() - position < 8)
            return false;
        const std::string id(list.begin() + static_cast<std::ptrdiff_t>(position),
                             list.begin() + static_cast<std::ptrdiff_t>(position + 4));
        const uint64_t length = harrowgleam::bytes::le32(list.data() + position + 4);
        position += 8;
        if (length > list.size() - position)
            return false;
        if (((id == "labl" || id == "note") && length < 4) || (id == "ltxt" && length < 20))
            return false;
        position += static_cast<size_t>(length + (length & 1u));
    }
    return true;
}

/** "MARK": a 16-bit count, then per marker an id, a position and a pstring padded to an even size. */
bool markerTableFits(const Payload& mark, uint64_t)
{
    if (mark.size() < 2)
        return false;
    const auto markers = harrowgleam::bytes::be16(mark.data());
    size_t position = 2;
    for (unsigned marker = 0; marker < markers; ++marker)
    {
        if (mark.size() - position < 7)
            return false;
        const size_t name = 1u + mark[position + 6];
        if (mark.size() - position - 6 < name + (name & 1u))
            return false;
        position += 6 + name + (name & 1u);
    }
    return true;
}

/** "COMT": a 16-bit count, then per comment a time stamp, a marker id, a 16-bit text length and the
    text padded to an even size (the last one may lack its pad byte). */
bool commentTableFits(const Payload& comments, uint64_t)
{
    if (comments.size() < 2)
        return false;
    const auto count = harrowgleam::bytes::be16(comments.data());
    size_t position = 2;
    for (unsigned comment = 0; comment < count; ++comment)
    {
        if (position >= comments.size() || comments.size() - position < 8)
            return false;
        const size_t text = harrowgleam::bytes::be16(comments.data() + position + 6);
        position += 8;
        if (text > comments.size() - position)
            return false;
        position += text + (text & 1u);
    }
    return true;
}

/** "iXML" and "axml": XML texts from which JUCE takes a few descriptive values. It reads the chunk as
    UTF-8 text, which ends at the first NUL (writers pad these chunks with NULs), and hands it to its XML
    parser. That parser trusts the lead bytes of the text and steps past its end after a truncated
    sequence, and on some texts recurses without limit, loops forever or reads past the end on its own
    (scanXml). A text that is empty or only white space gives no element and passes; any other must be
    well-formed UTF-8 that the parser reads through. */
bool xmlTextFits(const Payload& xml, uint64_t)
{
    const auto end = std::find(xml.begin(), xml.end(), uint8_t{0});
    const auto isBlank = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (std::all_of(xml.begin(), end, isBlank))
        return true;
    const auto* text = reinterpret_cast<const char*>(xml.data());
    const auto length = static_cast<size_t>(end - xml.begin());
    return isWellFormedUtf8(text, length) &&
           scanXml(juce::String::fromUTF8(text, static_cast<int>(length))) == XmlScan::parsable;
}

/** A check of the payload bytes present in the file, given the size the chunk declares. */
using Check = bool (*)(const Payload&, uint64_t);

Check wavCheck(const std::string& id) noexcept
{
    if (id == "fmt ")
        return channelLayoutFits;
    if (id == "cue ")
        return cueTableFits;
    if (id == "smpl")
        return samplerTableFits;
    if (id == "LIST")
        return labelListFits;
    if (id == "iXML" || id == "axml")
        return xmlTextFits;
    return nullptr;
}

Check aiffCheck(const std::string& id) noexcept
{
    if (id == "MARK")
        return markerTableFits;
    if (id == "COMT")
        return commentTableFits;
    return nullptr;
}
} // namespace

bool decoderMetadataFits(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<uint8_t, 12> header{};
    if (! in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return true; // too short for any container the decoder opens

    const std::string magic(header.begin(), header.begin() + 4);
    const std::string form(header.begin() + 8, header.end());
    const bool wav = (magic == "RIFF" || magic == "RF64") && form == "WAVE";
    if (! wav && ! (magic == "FORM" && (form == "AIFF" || form == "AIFC")))
        return true;

    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<int64_t>(in.tellg());
    size_t walked = 0;
    for (int64_t offset = 12; offset + 8 <= fileSize; ++walked)
    {
        if (walked == walkedChunkLimit)
            return false;
        std::array<uint8_t, 8> chunkHeader{};
        in.seekg(offset);
        if (! in.read(reinterpret_cast<char*>(chunkHeader.data()), chunkHeader.size()))
            return true;
        const std::string id(chunkHeader.begin(), chunkHeader.begin() + 4);
        const uint64_t size =
            wav ? harrowgleam::bytes::le32(chunkHeader.data() + 4) : harrowgleam::bytes::be32(chunkHeader.data() + 4);

        const auto check = wav ? wavCheck(id) : aiffCheck(id);
        if (check != nullptr)
        {
            // A chunk cut short by the end of the file is judged by the bytes that are there.
            const auto present = std::min<uint64_t>(size, static_cast<uint64_t>(fileSize - offset - 8));
            if (present > metadataChunkLimit)
                return false;
            Payload bytes(static_cast<size_t>(present));
            if (! in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
                ! check(bytes, size))
                return false;
        }
        offset += 8 + static_cast<int64_t>(size + (size & 1u));
    }
    return true;
}
} // namespace quillmere

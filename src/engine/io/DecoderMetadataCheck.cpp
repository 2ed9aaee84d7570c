#include "engine/io/DecoderMetadataCheck.h"

#include "engine/io/ChunkStreams.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/io/Utf8.h"
#include "engine/io/XmlScan.h"
#include "engine/phrase/Bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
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
constexpr uint32_t samplerHeaderBytes = 36;
constexpr uint64_t samplerLoopBytes = 24;
constexpr uint32_t instrumentBytes = 8; // JUCE's fields of a WAV "inst", padded to an even size
// Bytes of a payload a check reads at a time.
constexpr size_t windowBytes = size_t(1) << 16;

// What the decoder may be given to parse into metadata, far beyond what real files hold: chunks it
// parses, bytes of INFO lists, bytes and elements, attributes and text runs of iXML and axml chunks,
// bytes of broadcast, Tracktion and category texts, and bytes it copies for category tags.
constexpr size_t parsedChunkLimit = 1024;
constexpr uint64_t infoLimit = uint64_t(256) * 1024;
constexpr uint64_t xmlByteLimit = uint64_t(1024) * 1024;
constexpr size_t xmlNodeLimit = 16384;
constexpr uint64_t textLimit = uint64_t(1024) * 1024;
constexpr uint64_t categoryCopyLimit = uint64_t(64) * 1024;

/** The bytes of one chunk's payload that lie in the file, read a window at a time as a check walks
    through them, so that a table of many megabytes costs neither a copy of its own nor the pages for
    one. Unreadable bytes count as absent. */
class PayloadWindow
{
public:
    PayloadWindow(ForwardReader& reader, int64_t payloadOffset, uint64_t presentBytes, Payload& windowBuffer) noexcept
        : file(reader), offset(payloadOffset), present(presentBytes), buffer(windowBuffer)
    {
    }

    uint64_t size() const noexcept { return present; }

    /** The count bytes (at most a window) at position within the payload, or null when they are not
        all present. */
    const uint8_t* bytes(uint64_t position, size_t count)
    {
        if (position > present || count > present - position || count > buffer.size())
            return nullptr;
        if (position < windowStart || position + count > windowStart + windowLength)
        {
            windowStart = position;
            windowLength = static_cast<size_t>(std::min<uint64_t>(buffer.size(), present - position));
            if (! file.read(offset + static_cast<int64_t>(position), buffer.data(), windowLength))
            {
                windowLength = 0;
                return nullptr;
            }
        }
        return buffer.data() + (position - windowStart);
    }

    /** Every present byte, or nothing when they cannot be read. */
    std::optional<Payload> all()
    {
        Payload whole(static_cast<size_t>(present));
        if (! whole.empty() && ! file.read(offset, whole.data(), whole.size()))
            return std::nullopt;
        return whole;
    }

    /** Whether the payload begins with the four characters of a list type. */
    bool startsWith(const char* type)
    {
        const auto* head = bytes(0, 4);
        return head != nullptr && std::equal(head, head + 4, type);
    }

private:
    ForwardReader& file;
    int64_t offset;
    uint64_t present;
    Payload& buffer;
    uint64_t windowStart = 0;
    size_t windowLength = 0;
};

/** "fmt " of the extensible format, which JUCE reads when the chunk declares at least 40 bytes (a field
    cut off by the end of the file reads as 0). It names each channel of the layout it builds by a
    channel type: the speakers of the channel mask first (types 1 to 32, from the bits of the mask's
    magnitude), then a discrete channel for each channel the mask leaves unnamed, from type 128 on. Its
    types end at 255, so at most 128 channels may be left to discrete types; a count of 32,768 or more
    it reads as negative. Any other count it would lay out with types it does not have. */
bool channelLayoutFits(PayloadWindow& format, uint64_t declared)
{
    constexpr uint16_t extensibleTag = 0xFFFE;
    constexpr uint64_t extensibleSize = 40;
    constexpr unsigned discreteTypes = 256 - 128;
    const auto field = [&](uint64_t position, size_t count) -> uint32_t
    {
        const auto* bytes = format.bytes(position, count);
        if (bytes == nullptr)
            return 0;
        return count == 2 ? harrowgleam::bytes::le16(bytes) : harrowgleam::bytes::le32(bytes);
    };
    if (declared < extensibleSize || format.size() < 2 || field(0, 2) != extensibleTag)
        return true;
    const auto channels = field(2, 2);
    const auto mask = field(20, 4);
    const auto magnitude = (mask & 0x80000000u) != 0 ? 0u - mask : mask;
    return channels <= static_cast<unsigned>(std::popcount(magnitude)) + discreteTypes;
}

/** "cue ": a 32-bit count, then 24 bytes per cue point. A chunk too short for the count is read by
    JUCE as no cue points at all. */
bool cueTableFits(PayloadWindow& cue)
{
    if (cue.size() < cueHeaderBytes)
        return true;
    const auto* count = cue.bytes(0, 4);
    return count != nullptr && harrowgleam::bytes::le32(count) <= (cue.size() - cueHeaderBytes) / cuePointBytes;
}

/** "smpl": a 36-byte header whose field at offset 28 counts the 24-byte loops that follow. A chunk
    too short for the count is read as no loops. */
bool samplerTableFits(PayloadWindow& sampler)
{
    if (sampler.size() < 32)
        return true;
    const auto* count = sampler.bytes(28, 4);
    const auto room =
        sampler.size() < samplerHeaderBytes ? 0 : (sampler.size() - samplerHeaderBytes) / samplerLoopBytes;
    return count != nullptr && harrowgleam::bytes::le32(count) <= room;
}

/** "LIST" of type "adtl": sub-chunks of id, 32-bit length and that many bytes (plus a pad byte after
    an odd length, which the last one may lack). Label and note texts follow a 4-byte cue id, a region
    text 20 bytes of fields; JUCE reads a shorter one as a text that runs to the end of the file. Other
    list types are read by JUCE only within the chunk, or not at all. */
bool labelListFits(PayloadWindow& list)
{
    if (list.size() < 4 || ! list.startsWith("adtl"))
        return true;
    for (uint64_t position = 4; position < list.size();)
    {
        const auto* id = list.bytes(position, 8);
        if (id == nullptr)
            return false;
        const uint64_t length = harrowgleam::bytes::le32(id + 4);
        position += 8;
        if (length > list.size() - position)
            return false;
        const auto is = [&](const char* name) { return std::equal(id, id + 4, name); };
        if (((is("labl") || is("note")) && length < 4) || (is("ltxt") && length < 20))
            return false;
        position += length + (length & 1u);
    }
    return true;
}

/** "MARK": a 16-bit count, then per marker an id, a position and a pstring padded to an even size. */
bool markerTableFits(PayloadWindow& mark)
{
    const auto* count = mark.bytes(0, 2);
    if (count == nullptr)
        return false;
    const auto markers = harrowgleam::bytes::be16(count);
    uint64_t position = 2;
    for (unsigned marker = 0; marker < markers; ++marker)
    {
        const auto* fields = mark.bytes(position, 7);
        if (fields == nullptr)
            return false;
        const uint64_t name = 1u + fields[6];
        if (mark.size() - position - 6 < name + (name & 1u))
            return false;
        position += 6 + name + (name & 1u);
    }
    return true;
}

/** "COMT": a 16-bit count, then per comment a time stamp, a marker id, a 16-bit text length and the
    text padded to an even size (the last one may lack its pad byte). */
bool commentTableFits(PayloadWindow& comments)
{
    const auto* count = comments.bytes(0, 2);
    if (count == nullptr)
        return false;
    const auto entries = harrowgleam::bytes::be16(count);
    uint64_t position = 2;
    for (unsigned comment = 0; comment < entries; ++comment)
    {
        const auto* fields = comments.bytes(position, 8);
        if (fields == nullptr)
            return false;
        const uint64_t text = harrowgleam::bytes::be16(fields + 6);
        position += 8;
        if (text > comments.size() - position)
            return false;
        position += text + (text & 1u);
    }
    return true;
}

/** The text of an iXML or axml chunk: JUCE reads the chunk as UTF-8 text, which ends at the first NUL
    (writers pad these chunks with NULs). Nothing when the text is empty or only white space, which
    gives no element; an empty text when it is not well-formed UTF-8, after which JUCE's parser steps
    past the end of a truncated sequence. */
std::optional<juce::String> xmlText(const Payload& xml)
{
    const auto end = std::find(xml.begin(), xml.end(), uint8_t{0});
    const auto isBlank = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (std::all_of(xml.begin(), end, isBlank))
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(xml.data());
    const auto length = static_cast<size_t>(end - xml.begin());
    if (! isWellFormedUtf8(text, length))
        return juce::String();
    return juce::String::fromUTF8(text, static_cast<int>(length));
}

/** "cate" of an AIFF file: 4 bytes, then category tags in fields of 50 bytes (118 for a genre). JUCE
    tests the first three bytes of each field for a tag, even when fewer are left in the chunk, and
    takes every tag as a text that runs to the end of the chunk, copying all of it; a chunk shorter
    than 4 bytes it reads as one that runs to the end of the file. Real chunks hold a few tags in a
    few hundred bytes. Adds the bytes JUCE would copy to copied; false when they are more than the
    limit, or when JUCE would read past the chunk. */
bool categoryTagsFit(PayloadWindow& cate, uint64_t declared, uint64_t& copied)
{
    if (declared < 4)
        return false;
    const auto size = cate.size();
    const auto isUpper = [](uint8_t c) { return c >= 'A' && c <= 'Z'; };
    const auto isLower = [](uint8_t c) { return c >= 'a' && c <= 'z'; };
    const auto isTag = [&](uint64_t at)
    {
        const auto* tag = cate.bytes(at, 3);
        return tag != nullptr && isUpper(tag[0]) && isLower(tag[1]) && isLower(tag[2]);
    };
    static const std::array<std::string_view, 10> genres = {
        "Rock/Blues",        "Electronic/Dance", "Jazz",         "Urban",        "World/Ethnic",
        "Cinematic/New Age", "Orchestral",       "Country/Folk", "Experimental", "Other Genre"};
    // The tag JUCE compares with the genres is the text up to the first NUL or the end of the chunk.
    const auto isGenre = [&](uint64_t at)
    {
        constexpr uint64_t longestGenre = 17;
        const auto length = static_cast<size_t>(std::min<uint64_t>(longestGenre + 1, size - at));
        const auto* text = cate.bytes(at, length);
        if (text == nullptr)
            return false;
        const auto* end = std::find(text, text + length, uint8_t{0});
        if (end == text + length && length < size - at)
            return false; // longer than every genre
        const std::string_view tag(reinterpret_cast<const char*>(text), static_cast<size_t>(end - text));
        return std::find(genres.begin(), genres.end(), tag) != genres.end();
    };
    for (uint64_t at = 4; at < size;)
    {
        // JUCE tests a byte only while the ones before it look like a tag.
        const auto left = size - at;
        const auto* head = cate.bytes(at, static_cast<size_t>(std::min<uint64_t>(left, 2)));
        if (head == nullptr)
            return false;
        if (left < 3 && isUpper(head[0]) && (left < 2 || isLower(head[1])))
            return false; // it would test bytes past the chunk
        bool genre = false;
        if (isTag(at))
        {
            copied += left;
            genre = isGenre(at);
        }
        at += genre ? 118 : 50;
        const auto* next = at < size ? cate.bytes(at, 1) : nullptr;
        if (next != nullptr && *next == 0)
        {
            if (at + 52 < size && isTag(at + 50))
                at += 50;
            else if (at + 120 < size && isTag(at + 118))
                at += 118;
            else if (at + 170 < size && isTag(at + 168))
                at += 168;
        }
    }
    return copied <= categoryCopyLimit;
}

/** The decoder's walk over one file: judges each chunk and builds the view the decoder is given. */
class Walk
{
public:
    explicit Walk(bool wavFile) noexcept : wav(wavFile) {}

    /** Whether the walk looks into the payload of a chunk of this id; such a payload must not exceed
        the 32 MiB of any metadata chunk. */
    bool looksInto(const std::string& id) const
    {
        if (wav)
            return id == "fmt " || id == "cue " || id == "smpl" || id == "LIST" || id == "iXML" || id == "axml";
        return id == "MARK" || id == "COMT" || id == "cate";
    }

    /** Judges the chunk whose header lies at offset, given its declared size and the payload bytes that
        lie in the file; false when the file must not reach the decoder. */
    bool judge(const std::string& id, int64_t offset, uint64_t size, PayloadWindow& present)
    {
        if (! (wav ? judgeWav(id, offset, size, present) : judgeAiff(id, offset, size, present)))
            return false;
        const auto audio = wav ? id == "fmt " || id == "data" : id == "COMM" || id == "SSND" || id == "FVER";
        if (! audio)
            hidden(audioOnly, offset, size);
        return true;
    }

    /** The view built from the chunks judged so far. */
    DecoderView view() &&
    {
        return {std::make_shared<const DecoderView::Patches>(std::move(metadata)),
                std::make_shared<const DecoderView::Patches>(std::move(audioOnly))};
    }

private:
    bool judgeWav(const std::string& id, int64_t offset, uint64_t size, PayloadWindow& present)
    {
        if (id == "fmt ")
            return parsed() && channelLayoutFits(present, size);
        if (id == "cue ")
            return cueTableFits(present) && hidden(metadata, offset, size);
        if (id == "smpl")
        {
            if (! parsed() || ! samplerTableFits(present))
                return false;
            shortened(offset, size, samplerHeaderBytes); // the header, without the loops
            return true;
        }
        if (id == "inst" || id == "INST")
        {
            shortened(offset, size, instrumentBytes);
            return parsed();
        }
        if (id == "acid")
            return parsed();
        if (id == "LIST")
        {
            if (! labelListFits(present))
                return false;
            if (present.startsWith("adtl"))
                return hidden(metadata, offset, size);
            if (present.startsWith("INFO") || present.startsWith("info"))
            {
                infoBytes += present.size();
                return parsed() && infoBytes <= infoLimit;
            }
            return parsed();
        }
        if (id == "iXML" || id == "axml")
        {
            xmlBytes += present.size();
            return parsed() && xmlBytes <= xmlByteLimit &&
                   xmlFits(present, xmlNodeLimit - std::min(xmlNodes, xmlNodeLimit));
        }
        if (id == "bext" || id == "Trkn")
        {
            textBytes += size; // JUCE sets aside a broadcast chunk's declared size before reading it
            return parsed() && textBytes <= textLimit;
        }
        return true;
    }

    bool judgeAiff(const std::string& id, int64_t offset, uint64_t size, PayloadWindow& present)
    {
        if (id == "MARK" || id == "COMT")
        {
            if (! parsed() || ! (id == "MARK" ? markerTableFits(present) : commentTableFits(present)))
                return false;
            metadata.push_back({offset + 8, {}, 2}); // no entries; the checks saw the count
            return true;
        }
        if (id == "cate")
        {
            textBytes += size; // JUCE reads up to the declared size, past the chunk's end if need be
            return parsed() && textBytes <= textLimit && categoryTagsFit(present, size, categoryCopies);
        }
        if (id == "INST")
            return parsed() && size <= metadataChunkLimit;
        if (id == "FVER" || id == "COMM" || id == "SSND" || id == "basc")
            return parsed();
        return true;
    }

    /** Counts a chunk the decoder parses into metadata; false past the limit. */
    bool parsed() noexcept { return ++parsedChunks <= parsedChunkLimit; }

    /** An XML text JUCE's parser reads through, using at most nodes of the budget. */
    bool xmlFits(PayloadWindow& xml, size_t nodes)
    {
        const auto bytes = xml.all();
        if (! bytes)
            return false;
        const auto text = xmlText(*bytes);
        if (! text)
            return true;
        XmlLimits limits;
        limits.nodes = nodes;
        size_t met = 0;
        const auto fits = text->isNotEmpty() && scanXml(*text, limits, met) == XmlScan::parsable;
        xmlNodes += met;
        return fits;
    }

    /** Shows the chunk under an id JUCE passes over. An empty chunk keeps its id: JUCE ends its walk at
        an empty chunk it does not know, and reads nothing of an empty one it knows. */
    static bool hidden(DecoderView::Patches& patches, int64_t offset, uint64_t size)
    {
        if (size > 0)
            patches.push_back({offset, {'J', 'U', 'N', 'K'}, 4});
        return true;
    }

    /** Shows the first kept bytes of a WAV chunk as the whole chunk (kept is even), and the rest as a
        chunk JUCE passes over, which ends where the chunk did. JUCE reads a chunk it knows whole into
        memory before it looks at its fields. A rest with no room for a byte after its own header is
        left to the chunk: as an empty chunk of an id JUCE does not know it would end JUCE's walk
        before the audio, and the few bytes cost JUCE nothing. */
    void shortened(int64_t offset, uint64_t size, uint32_t kept)
    {
        if (size <= uint64_t(kept) + 8)
            return;
        const auto rest = offset + 8 + kept;
        metadata.push_back({offset + 4, littleEndian(kept), 4});
        metadata.push_back({rest, {'J', 'U', 'N', 'K'}, 4});
        metadata.push_back({rest + 4, littleEndian(static_cast<uint32_t>(size - kept - 8)), 4});
    }

    static std::array<uint8_t, 4> littleEndian(uint32_t value) noexcept
    {
        return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 24)};
    }

    bool wav;
    DecoderView::Patches metadata;
    DecoderView::Patches audioOnly;
    size_t parsedChunks = 0;
    uint64_t infoBytes = 0;
    uint64_t xmlBytes = 0;
    size_t xmlNodes = 0;
    uint64_t textBytes = 0;
    uint64_t categoryCopies = 0;
};

/** Reads source, showing the patches' bytes in place of the file's own. */
class ViewedStream : public juce::InputStream
{
public:
    ViewedStream(std::unique_ptr<juce::InputStream> stream, std::shared_ptr<const DecoderView::Patches> shown)
        : source(std::move(stream)), patches(std::move(shown))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* destination, int bytes) override
    {
        const auto from = source->getPosition();
        const auto count = source->read(destination, bytes);
        if (count <= 0)
            return count;
        const auto to = from + count;
        auto* data = static_cast<uint8_t*>(destination);
        // A patch that starts up to three bytes before from may reach into the read.
        auto patch = std::lower_bound(patches->begin(), patches->end(), from - 3,
                                      [](const DecoderView::Patch& p, int64_t at) { return p.offset < at; });
        for (; patch != patches->end() && patch->offset < to; ++patch)
            for (int64_t i = 0; i < patch->size; ++i)
                if (patch->offset + i >= from && patch->offset + i < to)
                    data[patch->offset + i - from] = patch->bytes[static_cast<size_t>(i)];
        return count;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::shared_ptr<const DecoderView::Patches> patches;
};
} // namespace

std::optional<DecoderView> decoderView(const std::filesystem::path& file)
{
    ForwardReader in(file);
    std::array<uint8_t, 12> header{};
    if (! in.read(0, header.data(), header.size()))
        return DecoderView{}; // too short for any container the decoder opens

    const std::string magic(header.begin(), header.begin() + 4);
    const std::string form(header.begin() + 8, header.end());
    const bool wav = (magic == "RIFF" || magic == "RF64") && form == "WAVE";
    if (! wav && ! (magic == "FORM" && (form == "AIFF" || form == "AIFC")))
        return DecoderView{};

    const auto fileSize = in.size();
    // JUCE walks an RF64 file only after its "ds64" chunk, and takes the data size from there.
    std::optional<uint64_t> wideDataSize;
    Walk walk(wav);
    Payload window(windowBytes);
    size_t walked = 0;
    for (int64_t offset = 12; offset + 8 <= fileSize; ++walked)
    {
        if (walked == walkedChunkLimit)
            return std::nullopt;
        std::array<uint8_t, 8> chunkHeader{};
        if (! in.read(offset, chunkHeader.data(), chunkHeader.size()))
            break;
        const std::string id(chunkHeader.begin(), chunkHeader.begin() + 4);
        uint64_t size =
            wav ? harrowgleam::bytes::le32(chunkHeader.data() + 4) : harrowgleam::bytes::be32(chunkHeader.data() + 4);
        // A chunk cut short by the end of the file is judged by the bytes that are there.
        const auto present = std::min<uint64_t>(size, static_cast<uint64_t>(fileSize - offset - 8));

        if (magic == "RF64" && offset == 12)
        {
            std::array<uint8_t, 16> sizes{};
            if (id != "ds64" || size < 28 || ! in.read(offset + 8, sizes.data(), sizes.size()))
                break; // JUCE parses nothing of the file
            wideDataSize = harrowgleam::bytes::le64(sizes.data() + 8);
        }
        else
        {
            if (walk.looksInto(id) && present > metadataChunkLimit)
                return std::nullopt;
            PayloadWindow payload(in, offset + 8, present, window);
            if (! walk.judge(id, offset, size, payload))
                return std::nullopt;
        }

        if (id == "data" && wideDataSize && static_cast<int64_t>(*wideDataSize) > 0)
        {
            if (*wideDataSize > static_cast<uint64_t>(fileSize))
                break; // past the end of the file
            size = *wideDataSize;
        }
        offset += 8 + static_cast<int64_t>(size + (size & 1u));
    }
    return std::move(walk).view();
}

std::unique_ptr<juce::InputStream> viewedThrough(std::unique_ptr<juce::InputStream> source,
                                                 std::shared_ptr<const DecoderView::Patches> patches)
{
    return std::make_unique<ViewedStream>(std::move(source), std::move(patches));
}
} // namespace quillmere

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere
{
/** What JUCE's WAV and AIFF decoders are shown of a file: its bytes, with a few of them replaced so that
    the decoder passes over the tables the program reads with its own readers. JUCE reads every chunk
    it knows whole into memory and turns every cue point, sampler loop, label, note, region, marker and
    comment into metadata entries of their own, each about 300 bytes and several microseconds: a few
    megabytes of tables cost it seconds and gigabytes.

    A decoder whose metadata is read is shown the WAV "cue " chunks and "LIST" chunks of type "adtl"
    under an id it passes over, only the 36-byte header of a "smpl" chunk and the fields of an "inst"
    chunk (the rest of each as a chunk it passes over), and AIFF "MARK" and "COMT" chunks that declare
    no entries. Its metadata holds every value it held before but those of the tables (the keys that
    begin with "Cue", "NumCue" and "Loop"), which the program never takes from a decoder: loops, cue
    points and markers come from LoopMetadataReader and the writer, and a media file written from a
    source leaves them out. A decoder read for its audio alone is shown only the audio chunk and its
    format. */
struct DecoderView
{
    /** Bytes shown in place of the file's own at offset; at most four, none overlapping another. */
    struct Patch
    {
        int64_t offset = 0;
        std::array<uint8_t, 4> bytes{};
        uint8_t size = 0;
    };
    using Patches = std::vector<Patch>; // by offset

    // Shared by every decoder opened through the view; never null.
    std::shared_ptr<const Patches> metadata = std::make_shared<const Patches>();
    std::shared_ptr<const Patches> audioOnly = std::make_shared<const Patches>();
};

/** The view of the file the decoder may be given, or nothing when the file must never reach it:
    when a chunk JUCE parses into metadata does not hold what it declares (a "cue ", "smpl", "LIST"
    "adtl", "MARK" or "COMT" table that claims more than its chunk, which JUCE would read on past
    it), when an extensible WAV "fmt " declares more channels than JUCE's channel layouts can name,
    when an iXML or axml text is not one JUCE's XML parser reads through without running past its end,
    looping or recursing without limit, or when the metadata JUCE would parse is far beyond what real
    files hold: more than 1,024 chunks it parses, more than 256 KiB of "LIST" "INFO" entries, more
    than 1 MiB of iXML and axml chunks or more than 16,384 elements, attributes and text runs in their
    texts, more than 1 MiB of WAV "bext" and "Trkn" and AIFF "cate" chunks, category tags that JUCE
    would read past or copy more than 64 KiB for, or an AIFF "INST" chunk (which JUCE allocates by its
    declared size) of more than 32 MiB. Chunks JUCE reads as small fixed records ("acid", "basc")
    cannot overrun and are only counted.

    The walk is the decoder's, not the strict one of LoopMetadataReader::inspect: it follows the chunk
    sizes through the whole file (and the 64-bit data size of an RF64 file), so that a file the strict
    walk refuses is judged too (the decoder opens those as well). A file that is no WAV or AIFF
    container, or cannot be read, gets a view that changes nothing: the decoder refuses it on its own.
    More chunks than inspect accepts are refused. Reads the file in windows of 64 KiB, whatever its
    tables hold. Stateless, never throws. */
std::optional<DecoderView> decoderView(const std::filesystem::path& file);

/** A stream that reads source (positioned at the start of the file) through the patches of a view. It
    owns source. Like any stream, one thread at a time. */
std::unique_ptr<juce::InputStream> viewedThrough(std::unique_ptr<juce::InputStream> source,
                                                 std::shared_ptr<const DecoderView::Patches> patches);
} // namespace quillmere

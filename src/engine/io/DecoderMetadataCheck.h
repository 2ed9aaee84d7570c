#pragma once

#include <filesystem>

namespace quillmere
{
/** Whether the chunks that JUCE's WAV and AIFF readers parse into metadata hold what they declare:
    every WAV "cue " and "smpl" table, every entry of a "LIST" "adtl" chunk and every AIFF "MARK" and
    "COMT" entry lies inside its chunk, and an extensible WAV "fmt " declares no more channels than
    JUCE's channel layouts can name. JUCE believes the declared counts and lengths and reads on past
    the chunk, so a few hundred bytes can make it build a map of hundreds of thousands of entries,
    read the rest of the file once per entry, or lay out tens of thousands of channels one by one;
    such a file must never reach it. The XML of a WAV "iXML" or "axml" chunk must be text that JUCE's
    XML parser reads through without running past its end, looping or recursing without limit.
    Chunks JUCE reads as fixed records ("inst", "acid", "INST", "basc") or only up to their size
    cannot overrun and are not looked at.

    The walk is the decoder's, not the strict one of LoopMetadataReader::inspect: it follows the chunk
    sizes through the whole file, so that a file the strict walk refuses is judged too (the decoder
    opens those as well). A file that is no WAV or AIFF container, or cannot be read, passes: the
    decoder refuses it on its own. More chunks than inspect accepts fail. Stateless, never throws. */
bool decoderMetadataFits(const std::filesystem::path& file);
} // namespace quillmere

#pragma once

#include "engine/io/AudioRender.h"
#include "engine/io/LoopChunkPayloads.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/model/AudioFileModel.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** Everything a save has decided before its first byte is written: the checked arguments, the
    derived output layout and the new chunk payloads. The writer builds it; writing, verification
    and commit only read it. Frames are source frames unless a name says output. */
struct SavePlan
{
    const AudioFileModel* source = nullptr;
    std::filesystem::path sourcePath; // canonical
    std::filesystem::path target;     // absolute and lexically normal
    uint32_t permissions = 0;         // the source's permission bits

    bool overwrite = false;
    bool backup = false;
    bool trim = false;
    bool writeLoop = false;
    LoopModel model{};  // as given
    LoopModel output{}; // as stored: trimmed models start at 0
    CrossfadeSettings crossfade;
    CrossfadeSettings stored;
    std::optional<double> bpm; // the tempo stored, if any
    std::optional<int32_t> rootKey;
    double gain = 1.0;

    bool render = false;       // the sustain X-Fade is mixed into the audio
    bool gainFlag = false;     // the gain is applied to every sample
    bool audioChanged = false; // the audio chunk is rebuilt instead of copied
    int64_t trimOffset = 0;
    int64_t outputFrames = 0;
    uint64_t bytesPerFrame = 0;
    uint64_t dataSize = 0;    // audio bytes of the output
    uint64_t audioOffset = 0; // file offset of the source's first sample frame
    SampleEncoding encoding;  // meaningful only with render or gainFlag

    ContainerIndex index;                           // the source's
    size_t audioChunk = 0;                          // position of "data" or "SSND" in index.chunks
    std::vector<bool> ownRecords;                   // per chunk of index: an own loop record, left out of the output
    std::map<std::string, ChunkBytes> replacements; // ordered by the id's bytes
    std::string ownRecordId;
    ChunkBytes ownRecord; // the whole payload, the AIFF signature included
    uint64_t outputSize = 0;

    bool bigEndian() const noexcept { return index.container != Container::wav; }
    bool replaced(const std::string& id) const { return replacements.count(id) != 0; }
    /** Extra bytes that open the AIFF sound chunk's payload before its frames. */
    uint64_t soundHeader() const noexcept { return bigEndian() ? 8 : 0; }
    AudioRender renderer() const noexcept
    {
        return {render, model.loopStart, model.loopEnd, crossfade.fade, crossfade.curve, gain};
    }
};
} // namespace quillmere

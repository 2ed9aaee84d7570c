#pragma once

#include "engine/model/AudioFileModel.h"
#include "engine/model/LoopModel.h"
#include "support/ContainerBytes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Sample files with audible content and a compact way to call the loop-metadata writer, shared by
    the writer's and the safe commit's tests. */
namespace quillmere::test
{
/** channels x frames 16-bit samples, interleaved: a different slow wave on each channel at about
    half scale, so that every frame differs from its neighbours. */
std::vector<int16_t> wave16(uint16_t channels, uint32_t frames);

/** A 16-bit WAV (44.1 kHz) of the samples; before go between "fmt " and "data", after follow "data". */
Bytes wav16(uint16_t channels, const std::vector<int16_t>& samples, const std::vector<Bytes>& before = {},
            const std::vector<Bytes>& after = {});

/** A 16-bit AIFF (or AIFF-C "NONE") of the samples; before go between "COMM" and "SSND". */
Bytes aiff16(uint16_t channels, const std::vector<int16_t>& samples, const std::vector<Bytes>& before = {},
             bool aiffc = false);

/** The file's whole content. */
Bytes fileBytes(const std::filesystem::path& file);

/** Chunk ids of the file in order, as the container index lists them. */
std::vector<std::string> chunkIds(const std::filesystem::path& file);

/** Names in the folder that start with ".quillmere-": temporary output left behind. */
std::vector<std::string> leftovers(const std::filesystem::path& folder);

/** The writer's arguments after the source, with the defaults of a plain new-file save. */
struct SaveRequest
{
    LoopModel model{};
    std::filesystem::path target;
    bool overwrite = false;
    CrossfadeSettings crossfade{};
    bool backup = false;
    bool trim = false;
    bool writeLoop = true;
    std::optional<double> bpm;
    double gain = 1.0;
    std::optional<int32_t> rootKey;
};

/** Runs the save; returns its refusal, or an empty text when it succeeded. */
std::string attemptSave(const AudioFileModel& source, const SaveRequest& request,
                        const std::function<void()>& beforeCommit = {});
} // namespace quillmere::test

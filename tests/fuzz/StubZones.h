#pragma once

// What the instrument import fuzz targets share: a private folder holding an empty "a.wav" for the
// instruments to name, and a zone loader that hands out one decoded second of silence for any path
// without reading it, so that the fuzzer spends its time in the readers, not in audio decoding.
#include "engine/model/AudioFileModel.h"
#include "library/import/SamplerImport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace quillmere::fuzz
{
/** Made on first use, removed when the program ends. */
inline const std::filesystem::path& stubFolder()
{
    struct Folder
    {
        Folder()
            : path(std::filesystem::temp_directory_path() / ("quillmere-import-fuzz-" + std::to_string(::getpid())))
        {
            std::filesystem::create_directories(path);
            std::ofstream(path / "a.wav");
        }
        ~Folder()
        {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

inline const ZoneLoader stubLoader = [](const std::filesystem::path& file)
{
    auto model = std::make_shared<AudioFileModel>();
    model->path = file;
    model->asset = std::make_shared<AudioAsset>();
    model->asset->channels.assign(1, std::vector<float>(44100, 0.0f));
    model->embeddedLoop = EmbeddedLoop{100, 40000, 100, 39999, 0, true, "WAV smpl"};
    model->fingerprint = std::string(64, '0');
    return std::shared_ptr<const AudioFileModel>(std::move(model));
};

/** Writes the input as the named file in the stub folder. */
inline std::filesystem::path stubFile(const char* name, const uint8_t* data, size_t size)
{
    const auto file = stubFolder() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}
} // namespace quillmere::fuzz

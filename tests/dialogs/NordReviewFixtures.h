#pragma once

#include "dialogs/NordMappingReview.h"
#include "support/KeyZones.h"
#include "support/SampleFiles.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::test
{
namespace fs = std::filesystem;

/** One sample of a review: its file (a note in the name gives the file's root), and what the item
    itself carries. */
struct Sample
{
    Sample(std::string file, std::optional<KeyZone> own = {}, bool loopPoints = false, std::string group = {})
        : file(std::move(file)), own(own), loopPoints(loopPoints), group(std::move(group))
    {
    }

    std::string file;
    std::optional<KeyZone> own; // the item's own mapping
    bool loopPoints = false;    // the item has a loop in force
    std::string group;          // sample group id
};

/** A temporary folder of half-second WAV files made on demand, and the items and reviews over them. */
class NordFixture
{
public:
    ExportItem item(const Sample& s)
    {
        const auto path = folder / s.file;
        fs::create_directories(path.parent_path());
        if (! fs::exists(path))
            writeSampleFile(path, {std::vector<float>(22050, 0.25f)}, 44100.0, 16);
        ExportItem item;
        item.sourcePath = path.string();
        item.state.name = fs::path(s.file).stem().string();
        item.state.hasLoop = s.loopPoints;
        item.state.sampleGroupId = s.group;
        if (s.own)
        {
            item.state.mapping = mappingOf(*s.own);
            item.state.mapping->hasRange = true;
        }
        return item;
    }

    NordMappingReview review(const std::vector<Sample>& samples, const fs::path& project = {})
    {
        std::vector<ExportItem> items;
        for (const auto& s : samples)
            items.push_back(item(s));
        return NordMappingReview(std::move(items), project);
    }

    /** A review of samples that carry their own zones (root -1 for none), in Pitched or One-shot mode. */
    NordMappingReview zones(const std::vector<KeyZone>& zones, NordKeyMode mode = NordKeyMode::pitched)
    {
        std::vector<Sample> samples;
        for (size_t i = 0; i < zones.size(); ++i)
            samples.push_back({"S" + std::to_string(i) + ".wav", zones[i]});
        auto r = review(samples);
        r.setMode(mode);
        return r;
    }

    TempFolder folder;
};

inline std::vector<std::vector<int>> zonesOf(const std::vector<SampleMapping>& maps)
{
    std::vector<std::vector<int>> result;
    for (const auto& m : maps)
        result.push_back({m.hasRoot ? m.root : -1, m.low, m.high});
    return result;
}

using Zones = std::vector<std::vector<int>>;
} // namespace quillmere::test

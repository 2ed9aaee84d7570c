/*
 * Builds and edits .nsmpproj project text. create fills the embedded template: it replaces each
 * per-sample block with one filled copy per sample, then sets the counts and the instrument name.
 * update parses an existing project and matches its audio files to the exported samples through
 * matchSources. It rewrites the positions, paths and mappings of matched files and copies each
 * unmatched kept file into the media folder. Both collect Edit records against a parsed Project
 * and apply them to the text together, so text outside the changed fields is kept as it was. write
 * checks that every referenced media file exists before saving, and readMappings reads each file's
 * keys, velocities, loop and level back.
 */
#include "export/NordProject.h"

#include "engine/io/AudioFileService.h"
#include "export/NordProjectText.h"
#include "resources/NordTemplateData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <system_error>

namespace quillmere::NordProject
{
namespace
{
namespace fs = std::filesystem;

// Zone ids of new samples count from here while file ids count from 1, so index i gets file id i+1
// and zone id i+129.
constexpr int firstZoneId = 129;

// Each block must occur exactly once in the template. create replaces it with one filled copy per
// sample.
const char* const perSampleBlocks[] = {"audio_file", "common_zone", "instrument_zone", "map_audiofile", "map_zone"};

std::string position(int64_t frames)
{
    // Six zero decimals are appended, so 44100 becomes "44100.000000".
    return std::to_string(frames) + ".000000";
}

std::string rateText(double sampleRate)
{
    // Truncates toward zero, so 22050.5 gives "22050".
    return std::to_string(static_cast<long long>(sampleRate));
}

fs::path weaklyCanonical(const fs::path& path)
{
    std::error_code error;
    auto result = fs::weakly_canonical(path, error);
    // Falls back to lexical normalisation when canonicalisation fails, so path comparisons still
    // have a usable form.
    return error ? path.lexically_normal() : result;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Where a project keeps a sample's mapping: root and keys on its map zone; level and velocities on the zone's map
// stroke. New projects and updated ones write them alike.
Fields mapZoneFields(const SampleMapping& mapping)
{
    return {{"m_rootKey", std::to_string(mapping.root)},
            {"m_btmNote", std::to_string(mapping.low)},
            {"m_topNote", std::to_string(mapping.high)}};
}

Fields mapStrokeFields(const SampleMapping& mapping)
{
    return {{"m_gain", level(mapping)},
            {"m_velocityMin", std::to_string(mapping.vl)},
            {"m_velocityMax", std::to_string(mapping.vh)}};
}

// The values a new project gives one sample's copy of a per-sample template block.
std::map<std::string, std::string> blockValues(const std::string& block, const ExportSampleInfo& sample, size_t index,
                                               const fs::path& project)
{
    // Index 0 gives file id "1" and zone id "129", and index 2 gives "3" and "131".
    const auto fileId = std::to_string(index + 1);
    const auto zoneId = std::to_string(index + firstZoneId);
    if (block == "audio_file")
        return {{"m_id", fileId},
                {"m_fullName", mediaReference(sample.media, project)},
                {"m_sampleRate", rateText(sample.sampleRate)}};
    if (block == "common_zone")
    {
        auto values = positions(sample);
        values["m_zoneId"] = zoneId;
        values["m_globalID"] = fileId;
        values["m_fileID"] = fileId;
        values["m_strength"] = "0";
        return values;
    }
    if (block == "instrument_zone")
        return {{"m_zoneId", zoneId}, {"m_globalID", fileId}};
    if (block == "map_audiofile")
        return {{"m_id", fileId}};
    // Any other name is map_zone, the last of perSampleBlocks. Its copy gets both map-zone and
    // map-stroke fields, because fields() sets a key on every node in the block text that has it.
    std::map<std::string, std::string> values{{"m_zoneId", zoneId}, {"m_globalID", fileId}};
    for (const auto& group : {mapZoneFields(sample.mapping), mapStrokeFields(sample.mapping)})
        values.insert(group.begin(), group.end());
    return values;
}

// The first node of a name whose key holds the wanted value; every node visited must have the key.
int firstWith(const Project& project, const std::string& name, const std::string& key, const std::string& wanted)
{
    for (const auto node : project.find(name))
        if (project.value(node, key) == wanted)
            return node;
    return -1;
}

// The first node of that name whose direct parent is parent, or -1 when there is none.
int firstChild(const Project& project, const std::string& name, int parent)
{
    for (const auto node : project.find(name))
        if (project.nodes()[static_cast<size_t>(node)].parent == parent)
            return node;
    return -1;
}

// Real projects keep samples in sibling or absolute folders, so a kept file may lie anywhere; but a
// project must not make an export copy whatever file it names. Outside the project's folder (judged
// after links are resolved) only a file that opens as WAV or AIFF audio is copied. file must be a
// regular file already: opening a FIFO would wait forever.
void requireCopyable(const fs::path& file, const fs::path& folder, const std::string& fullName)
{
    // With a canonical file, /p/s/a.wav against /p gives "s/a.wav", which is inside, while
    // /q/a.wav gives "../q/a.wav". An empty result, as for unrelated roots, counts as outside.
    const auto relative = file.lexically_relative(weaklyCanonical(folder));
    const bool inside = ! relative.empty() && *relative.begin() != "..";
    // A non-null reader means the file opened as WAV or AIFF audio.
    require(inside || AudioFileService::reader(file) != nullptr,
            "existing-project media " + fullName + " lies outside the project folder and is not WAV or AIFF audio");
}

void requirePlainId(const std::string& id)
{
    // One to 18 digits and nothing else, so the "existing_<id>" name built from it holds no
    // separator or dot.
    bool plain = ! id.empty() && id.size() <= 18;
    for (const auto c : id)
        plain = plain && c >= '0' && c <= '9';
    require(plain, "audio ID " + id + " is not a plain number");
}
} // namespace

// For each media block, exact candidates are the sources whose canonical path equals the block's
// file, or failing that, the sources earlier exported as that file. Blocks with no exact candidate
// then take the sources that no block named, but only where the file name matches. So
// "/p/Kick.wav" picks source "/s/Kick.wav" only if no block matched that source exactly. More than
// one candidate is left for the caller to judge.
std::vector<SourceMatch> matchSources(const std::vector<fs::path>& media, const std::vector<fs::path>& sources,
                                      const std::vector<std::vector<fs::path>>& exportedAs)
{
    std::vector<fs::path> canonical;
    std::vector<std::vector<fs::path>> written(sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        canonical.push_back(weaklyCanonical(sources[i]));
        // exportedAs may be shorter than sources. A missing entry means no earlier export.
        if (i < exportedAs.size())
            for (const auto& file : exportedAs[i])
                written[i].push_back(weaklyCanonical(file));
    }

    std::vector<SourceMatch> matches(media.size());
    std::vector<bool> named(sources.size());
    std::vector<fs::path> files;
    for (size_t block = 0; block < media.size(); ++block)
    {
        files.push_back(weaklyCanonical(media[block]));
        const auto& file = files.back();
        auto& candidates = matches[block].samples;
        for (size_t i = 0; i < sources.size(); ++i)
            if (canonical[i] == file)
                candidates.push_back(i);
        if (candidates.empty())
            for (size_t i = 0; i < sources.size(); ++i)
                if (std::find(written[i].begin(), written[i].end(), file) != written[i].end())
                    candidates.push_back(i);
        for (const auto i : candidates)
            named[i] = true;
        // A match through an earlier export also counts as exact, and so blocks the name fallback.
        matches[block].exact = ! candidates.empty();
    }
    for (size_t block = 0; block < media.size(); ++block)
        for (size_t i = 0; i < sources.size() && ! matches[block].exact; ++i)
            if (! named[i] && sources[i].filename() == files[block].filename())
                matches[block].samples.push_back(i);
    return matches;
}

std::string templateText()
{
    // The explicit size keeps any embedded zero bytes.
    return std::string(NordTemplateData::NordTemplate_nsmpproj,
                       static_cast<size_t>(NordTemplateData::NordTemplate_nsmpprojSize));
}

std::map<std::string, std::string> positions(const ExportSampleInfo& sample)
{
    // With a loop from 2000 to 40000, m_stop is "40000.000000" and m_loopLengthLong is
    // "38000.000000". Without one, m_stop is the end, m_loopStart is the start and the length is
    // 0.
    return {
        {"m_begin", position(0)},
        {"m_end", position(sample.frames)},
        {"m_start", position(sample.start)},
        {"m_startSecondary", position(sample.start)},
        {"m_stop", position(sample.loop ? sample.loopEnd : sample.end)},
        {"m_loopEnabled", sample.loop ? "1" : "0"},
        {"m_shortLoopEnabled", "0"},
        {"m_loopStart", position(sample.loop ? sample.loopStart : sample.start)},
        {"m_loopLengthLong", position(sample.loop ? sample.loopEnd - sample.loopStart : 0)},
        {"m_loopXFadeLengthLong", "0.000000"},
    };
}

std::string level(const SampleMapping& mapping)
{
    char text[64];
    // Decibels become a linear gain, so level 6 gives 10^0.3 and writes "1.995262".
    std::snprintf(text, sizeof text, "%.6f", std::pow(10.0, mapping.level / 20.0));
    return text;
}

std::string mediaReference(const fs::path& file, const fs::path& project)
{
    // The file's path relative to the project's folder, both canonicalised first.
    return weaklyCanonical(file).lexically_relative(weaklyCanonical(project.parent_path())).string();
}

std::string fields(const std::string& text, const std::map<std::string, std::string>& values)
{
    // Every node that has the key gets the value. A key found nowhere in the text throws.
    const Project project(text, false);
    std::vector<Edit> edits;
    for (const auto& [key, value] : values)
    {
        bool found = false;
        for (size_t node = 0; node < project.nodes().size(); ++node)
        {
            if (project.has(static_cast<int>(node), key))
            {
                project.set(edits, static_cast<int>(node), key, value);
                found = true;
            }
        }
        require(found, "missing template field " + key);
    }
    return applyEdits(text, std::move(edits));
}

std::string create(const std::vector<ExportSampleInfo>& samples, const fs::path& project)
{
    const Project base(templateText(), true);
    std::vector<Edit> edits;
    for (const auto* name : perSampleBlocks)
    {
        const auto found = base.find(name);
        // Zero or several copies of a block would leave no single text range to replace.
        require(found.size() == 1, "ambiguous native template block");
        const auto& node = base.nodes()[static_cast<size_t>(found.front())];
        const auto blockText = base.text().substr(node.begin, node.end - node.begin);
        std::string replacement;
        for (size_t i = 0; i < samples.size(); ++i)
            replacement += fields(blockText, blockValues(name, samples[i], i, project));
        // The block's text range is replaced by the concatenated per-sample copies.
        edits.push_back({node.begin, node.end, std::move(replacement)});
    }

    const auto count = std::to_string(samples.size());
    auto text = fields(applyEdits(base.text(), std::move(edits)),
                       {{"m_zones.size", count}, {"m_audioFiles.size", count}, {"m_files.size", count}});

    // The text is parsed again because the block edits shifted every offset. Each instrument is
    // then named after the project stem, so "Piano.nsmpproj" gives "Piano".
    const Project result(text, true);
    std::vector<Edit> names;
    for (const auto node : result.find("instrument"))
        result.set(names, node, "m_name", project.stem().string());
    return applyEdits(std::move(text), std::move(names));
}

std::string update(const std::vector<ExportSampleInfo>& samples, const fs::path& project, const fs::path& media,
                   const fs::path& existing)
{
    const Project old(read(existing), true);
    const auto folder = existing.parent_path();
    std::vector<Edit> edits;
    std::set<size_t> matched;

    const auto files = old.find("audio_file");
    std::vector<fs::path> current;
    // Each m_fullName is resolved against the existing project's folder.
    for (const auto file : files)
        current.push_back(weaklyCanonical(folder / old.value(file, "m_fullName")));
    std::vector<fs::path> sources;
    std::vector<std::vector<fs::path>> exportedAs;
    for (const auto& sample : samples)
    {
        sources.emplace_back(sample.source);
        exportedAs.emplace_back(sample.exportedAs.begin(), sample.exportedAs.end());
    }
    const auto matches = matchSources(current, sources, exportedAs);

    for (size_t block = 0; block < files.size(); ++block)
    {
        const auto file = files[block];
        const auto& id = old.value(file, "m_id");
        const auto& fullName = old.value(file, "m_fullName");
        const auto& candidates = matches[block].samples;
        // Several candidates for one file cannot be told apart, so update stops.
        require(candidates.size() <= 1, "ambiguous source match; use unique filenames");

        // Kept files are copied as "existing_<id><ext>", so id 7 with "a.aif" becomes
        // "existing_7.aif". copy_options::none fails if that name is taken.
        if (candidates.empty())
        {
            // Kept sample: copy its media next to the new ones. The id becomes part of a file name.
            requirePlainId(id);
            std::error_code error;
            // The regular-file check runs before requireCopyable, so a FIFO is never opened.
            require(fs::is_regular_file(current[block], error),
                    "missing existing-project media " + current[block].string());
            requireCopyable(current[block], folder, fullName);
            const auto copy = media / ("existing_" + id + current[block].extension().string());
            fs::copy_file(current[block], copy, fs::copy_options::none);
            old.set(edits, file, "m_fullName", mediaReference(copy, project));
            continue;
        }

        const auto& sample = samples[candidates.front()];
        matched.insert(candidates.front());

        int stroke = -1;
        int strokes = 0;
        for (const auto node : old.find("common_stroke"))
        {
            if (old.value(node, "m_fileID") == id)
            {
                stroke = node;
                ++strokes;
            }
        }
        // Exactly one common_stroke must carry this file id, because its positions are
        // overwritten.
        require(strokes == 1, "updating a file with multiple regions is ambiguous; export a new project instead");
        for (const auto& [key, value] : positions(sample))
            old.set(edits, stroke, key, value);
        old.set(edits, file, "m_fullName", mediaReference(sample.media, project));
        old.set(edits, file, "m_sampleRate", rateText(sample.sampleRate));

        // Without a mapping, the existing keys, velocities and level stay as they were.
        if (! sample.hasMapping)
            continue;

        // The path runs from the stroke's parent to its zone id, then the common_zone with that
        // id, then the map_zone with the same id, then that map zone's map_stroke child.
        const auto enclosing = old.nodes()[static_cast<size_t>(stroke)].parent;
        require(enclosing >= 0, "missing common zone for mapped sample");
        const auto zone = firstWith(old, "common_zone", "m_zoneId", old.value(enclosing, "m_zoneId"));
        require(zone >= 0, "missing common zone for mapped sample");
        const auto mapZone = firstWith(old, "map_zone", "m_zoneId", old.value(zone, "m_zoneId"));
        require(mapZone >= 0, "missing map zone for mapped sample");
        for (const auto& [key, value] : mapZoneFields(sample.mapping))
            old.set(edits, mapZone, key, value);
        const auto mapStroke = firstChild(old, "map_stroke", mapZone);
        require(mapStroke >= 0, "missing map stroke for mapped sample");
        for (const auto& [key, value] : mapStrokeFields(sample.mapping))
            old.set(edits, mapStroke, key, value);
    }

    // matched holds distinct sample indices, so a count below samples.size() means some exported
    // sample matched no audio file.
    require(matched.size() >= samples.size(), "not every Quillmere sample matches the existing project");
    return applyEdits(old.text(), std::move(edits));
}

void write(const std::vector<ExportSampleInfo>& samples, const fs::path& project, const fs::path& media,
           const fs::path& existing)
{
    require(! samples.empty(), "no samples");
    const auto text = existing.empty() ? create(samples, project) : update(samples, project, media, existing);

    const Project result(text, true);
    // Paths are resolved against the project's own folder, so the media must already be in place
    // when this is called.
    for (const auto file : result.find("audio_file"))
    {
        std::error_code error;
        require(fs::is_regular_file(project.parent_path() / result.value(file, "m_fullName"), error),
                "exported media missing");
    }

    std::ofstream out(project, std::ios::binary | std::ios::trunc);
    require(out.is_open(), "cannot create project");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // close flushes the stream, so failed() afterwards also catches write errors that only appear
    // when the data is flushed.
    require(! out.fail(), "cannot write project");
}

std::vector<std::pair<fs::path, SampleMapping>> readMappings(const fs::path& projectFile)
{
    const Project project(read(projectFile), true);
    std::vector<std::pair<fs::path, SampleMapping>> mappings;

    for (const auto file : project.find("audio_file"))
    {
        const auto& id = project.value(file, "m_id");
        // Uses the first stroke naming the file, its parent zone, the map_zone with that zone id,
        // and that map zone's map_stroke child.
        const auto stroke = firstWith(project, "common_stroke", "m_fileID", id);
        const auto zone = stroke >= 0 ? project.nodes()[static_cast<size_t>(stroke)].parent : -1;
        require(zone >= 0, "missing common zone for audio file");
        const auto mapZone = firstWith(project, "map_zone", "m_zoneId", project.value(zone, "m_zoneId"));
        require(mapZone >= 0, "missing map zone for audio file");
        const auto mapStroke = firstChild(project, "map_stroke", mapZone);
        require(mapStroke >= 0, "missing map stroke for audio file");

        SampleMapping mapping;
        const auto number = [&](int node, const char* key)
        { return static_cast<int>(integerValue(project.value(node, key), key)); };
        mapping.root = number(mapZone, "m_rootKey");
        mapping.low = number(mapZone, "m_btmNote");
        mapping.high = number(mapZone, "m_topNote");
        mapping.vl = number(mapStroke, "m_velocityMin");
        mapping.vh = number(mapStroke, "m_velocityMax");
        mapping.loopOn = project.value(stroke, "m_loopEnabled") == "1";

        const auto& gainText = project.value(mapStroke, "m_gain");
        char* end = nullptr;
        const auto gain = std::strtod(gainText.c_str(), &end);
        require(end != gainText.c_str(), "the value of m_gain is not a number");
        // Gain becomes decibels and is rounded to a 3 dB step. Negative steps become 0 and steps
        // above 9 dB are capped at 9. A gain of 1.412538 gives 3.0 dB, so level 3. A gain of 0.5
        // gives −6.02 dB, so level 0, which fails the 0.05 dB check below.
        const auto db = gain > 0.0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
        const auto steps = std::isfinite(db) ? std::lround(db / 3.0) : -1;
        mapping.level = steps < 0 ? 0 : static_cast<int>(std::min<long>(3 * steps, 9));
        require(std::isfinite(db) && std::abs(db - mapping.level) < 0.05,
                "existing sample level is outside 0, +3, +6, +9 dB choices");
        mapping.hasRoot = true;
        mapping.hasRange = true;

        // The file's path is resolved against the project folder and canonicalised, so callers can
        // compare it with other canonical paths.
        mappings.emplace_back(weaklyCanonical(projectFile.parent_path() / project.value(file, "m_fullName")), mapping);
    }
    return mappings;
}
} // namespace quillmere::NordProject

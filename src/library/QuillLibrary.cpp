#include "library/QuillLibrary.h"

#include "engine/analysis/Normalization.h"
#include "engine/io/AudioFileService.h"
#include "instrument/VelocityLayerModel.h"
#include "library/AssetNames.h"
#include "library/LibraryCancel.h"
#include "library/LibraryMedia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

/** What storing one file says when a step fails. */
struct StoreMessages
{
    const char* noFolder;
    const char* noCopy;
    const char* changed;
};

constexpr StoreMessages putMessages{"Cannot copy sample", "Cannot copy sample into library",
                                    "Sample changed while being copied"};
constexpr StoreMessages importMessages{"Cannot store imported sample", "Cannot copy imported sample",
                                       "Imported sample copy failed"};
constexpr StoreMessages nativeMessages{"Cannot store native Yamaha asset", "Cannot copy native Yamaha asset",
                                       "Native asset changed during copy"};

/** Copies source to target through a hidden name in target's folder and a hard link, so that a partly
    written file never appears under target and an entry that another copy of the library made meanwhile
    is kept, not replaced. Returns whether target exists afterwards. */
bool copyInto(const std::filesystem::path& source, const std::filesystem::path& target)
{
    auto part = target.parent_path() / ".";
    part += juce::Uuid().toString().toStdString() + ".part";
    std::error_code error;
    const bool copied = std::filesystem::copy_file(source, part, error) && ! error;
    const bool linked = copied && (::link(part.c_str(), target.c_str()) == 0 || errno == EEXIST);
    std::filesystem::remove(part, error);
    return linked;
}

/** Makes sure the entry holds the content with this fingerprint, copying source when the entry is absent;
    returns the entry's absolute file. */
std::filesystem::path storeEntry(const QuillLibrary::Assets& assets, const std::string& entry,
                                 const std::filesystem::path& source, const std::string& sha,
                                 const StoreMessages& messages)
{
    const auto target = assets.file(entry);
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error || ! std::filesystem::is_directory(target.parent_path()))
        fail(messages.noFolder);
    if (! std::filesystem::exists(std::filesystem::symlink_status(target)) && ! copyInto(source, target))
        fail(messages.noCopy);
    if (AudioFileService::fingerprint(target) != sha)
        fail(messages.changed);
    return target;
}

/** Whether two names are the same without regard to case, exactly as juce::String::equalsIgnoreCase
    compares them once decoded (juce::String keeps the bytes and decodes them as it compares), without
    making either string. */
bool sameName(const std::string& a, const std::string& b)
{
    return juce::CharacterFunctions::compareIgnoreCase(juce::CharPointer_UTF8(a.c_str()),
                                                       juce::CharPointer_UTF8(b.c_str())) == 0;
}

/** Bytes 0x01 to 0x7F only: each byte is one character as it is decoded. */
bool plainBytes(const std::string& name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; });
}

/** The number after the last space of a name that ends in one without leading zeros ("Pad 12" gives
    12), else 0. */
size_t trailingNumber(const std::string& name)
{
    const auto space = name.find_last_not_of("0123456789");
    const auto digits = name.size() - (space == std::string::npos ? 0 : space + 1);
    if (space == std::string::npos || name[space] != ' ' || digits == 0 || digits > 9 || name[space + 1] == '0')
        return 0;
    return std::stoul(name.substr(space + 1));
}

void requireInRange(int64_t value, int64_t low, int64_t high, const char* key)
{
    if (value < low || value > high)
        fail(std::string("Project field out of range: ") + key);
}

/** The thread that releases the asset shares handed over by releaseInBackground. It runs while shares
    wait and ends when none is left; the next hand-over starts it again. Waiting needs no condition: the
    waiter joins the thread that is running, and that thread takes every share that arrives meanwhile. */
class BackgroundRelease
{
public:
    BackgroundRelease() = default;
    BackgroundRelease(const BackgroundRelease&) = delete;
    BackgroundRelease& operator=(const BackgroundRelease&) = delete;

    /** At the program's exit: what was handed over is released before the process goes. */
    ~BackgroundRelease()
    {
        await();
        pending.clear(); // left only when no thread could be started
    }

    void add(std::shared_ptr<QuillLibrary::Assets> share) noexcept
    {
        const std::lock_guard lock(mutex);
        try
        {
            pending.push_back(std::move(share));
            if (running)
                return;
            // A thread that has ended cleared running as its last step under this lock.
            if (thread.joinable())
                thread.join();
            thread = std::thread([this] { drain(); });
            running = true;
        }
        catch (...) // no memory or no thread: the shares wait for the next hand-over or the exit
        {
        }
    }

    void await()
    {
        std::thread finishing;
        {
            const std::lock_guard lock(mutex);
            finishing = std::move(thread);
        }
        if (finishing.joinable())
            finishing.join();
    }

private:
    void drain()
    {
        for (;;)
        {
            std::vector<std::shared_ptr<QuillLibrary::Assets>> taken;
            {
                const std::lock_guard lock(mutex);
                if (pending.empty())
                {
                    running = false;
                    return;
                }
                taken.swap(pending);
            }
            taken.clear(); // a last share deletes its folder here
        }
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<QuillLibrary::Assets>> pending;
    std::thread thread;
    bool running = false;
};

BackgroundRelease& backgroundRelease()
{
    static BackgroundRelease release;
    return release;
}

/** What the project reader requires of a Performance beyond its name and samples. */
void checkPerformance(const YamahaPerformance& performance)
{
    requireInRange(performance.nativeIndex, 0, 127, "nativeIndex");
    if (performance.samples.empty() && performance.native.empty())
        fail("Invalid sample list");
}
} // namespace

QuillLibrary::Assets::Assets()
{
    const auto temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
    folder = temporary.getChildFile("Quillmere-library-" + juce::Uuid().toString());
    const auto path = folder.getFullPathName().toStdString();
    // mkdir refuses an existing name; chmod undoes whatever the umask took away from the owner.
    if (::mkdir(path.c_str(), 0700) != 0)
        fail("Cannot create library working folder");
    if (::chmod(path.c_str(), 0700) != 0)
    {
        ::rmdir(path.c_str());
        fail("Cannot create library working folder");
    }
}

QuillLibrary::Assets::~Assets()
{
    try
    {
        std::error_code error; // remove_all deletes symbolic links themselves, never what they point to
        std::filesystem::remove_all(folder.getFullPathName().toStdString(), error);
    }
    catch (...)
    {
    }
}

std::filesystem::path QuillLibrary::Assets::file(const std::string& entry) const
{
    return std::filesystem::path(folder.getFullPathName().toStdString()) / entry;
}

QuillLibrary::QuillLibrary() : assets(std::make_shared<Assets>()) {}

QuillLibrary::QuillLibrary(const QuillLibrary& other)
    : name(other.name), performances(other.performances), path(other.path), modified(other.modified),
      assets(other.assets)
{
}

QuillLibrary::QuillLibrary(QuillLibrary&& other) noexcept
    : name(std::move(other.name)), performances(std::move(other.performances)), path(std::move(other.path)),
      modified(other.modified), assets(std::move(other.assets))
{
    other.name.clear();
    other.performances.clear();
    other.path.clear();
}

QuillLibrary& QuillLibrary::operator=(QuillLibrary&& other) noexcept
{
    if (this == &other)
        return *this;
    name = std::move(other.name);
    performances = std::move(other.performances);
    path = std::move(other.path);
    modified = other.modified;
    assets = std::move(other.assets);
    other.name.clear();
    other.performances.clear();
    other.path.clear();
    return *this;
}

void QuillLibrary::replaceWith(QuillLibrary&& other) noexcept
{
    if (this == &other)
        return;
    auto replaced = std::move(assets);
    *this = std::move(other);
    releaseInBackground(std::move(replaced));
}

void QuillLibrary::releaseInBackground(std::shared_ptr<Assets> share) noexcept
{
    if (share != nullptr)
        backgroundRelease().add(std::move(share));
}

void QuillLibrary::awaitReleasedAssets()
{
    backgroundRelease().await();
}

void QuillLibrary::checkName(const std::string& name)
{
    if (name.empty() || name.size() > maxNameBytes)
        fail("Use a name of 1-20 plain characters.");
    for (const auto byte : name)
        if (static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) > 0x7E)
            fail("Use plain letters/numbers for Yamaha names.");
    // Within 0x20..0x7E the space is the only white space.
    if (name.find_first_not_of(' ') == std::string::npos)
        fail("Enter a name.");
}

void QuillLibrary::uniqueName(const std::string& name, int exceptIndex) const
{
    checkName(name);
    for (size_t i = 0; i < performances.size(); ++i)
        if (static_cast<int64_t>(i) != exceptIndex && sameName(performances[i].name, name))
            fail("A Performance with this name already exists.");
}

std::string QuillLibrary::availableName(const std::string& name) const
{
    const auto named = [this](const std::string& candidate)
    {
        return std::any_of(performances.begin(), performances.end(),
                           [&](const YamahaPerformance& performance) { return sameName(performance.name, candidate); });
    };
    if (! named(name))
        return name;

    const auto numbered = [&name](size_t n)
    {
        const auto suffix = std::string(" ").append(std::to_string(n));
        return name.substr(0, maxNameBytes - std::min(maxNameBytes, suffix.size())) + suffix;
    };
    // One pass marks the numbered forms that Performances have, where trying one form after the other
    // against every Performance made a bank of thousands of presets of one name take hours. P
    // Performances, one of which has the name itself (which may be one of its forms), have at most P of
    // the P + 1 different forms " 2" to " P+2": the first free form is among them.
    std::vector<char> taken(performances.size() + 3, 0);
    for (const auto& performance : performances)
    {
        const auto& other = performance.name;
        if (plainBytes(name) && plainBytes(other))
        {
            // Letter case never turns another character into a space or a digit: only the form numbered
            // as the other name ends can be that name.
            if (const auto n = trailingNumber(other); n >= 2 && n < taken.size() && sameName(other, numbered(n)))
                taken[n] = 1;
        }
        else
        {
            for (size_t n = 2; n < taken.size(); ++n)
                if (sameName(other, numbered(n)))
                    taken[n] = 1;
        }
    }
    size_t n = 2;
    while (taken[n] != 0)
        ++n;
    return numbered(n);
}

void QuillLibrary::put(const std::string& performanceName, const std::vector<ExportItem>& items, int replaceIndex)
{
    if (replaceIndex != -1 && (replaceIndex < 0 || static_cast<size_t>(replaceIndex) >= performances.size()))
        fail("Select a Performance to replace");
    uniqueName(performanceName, replaceIndex);
    if (items.empty() || items.size() > maxSamples)
        fail("Add 1-1024 samples per Performance.");
    if (replaceIndex == -1 && performances.size() >= maxPerformances)
        fail("Maximum 4096 Performances in this project.");

    const auto layers = VelocityLayerModel::recognize(items);
    for (const auto& issues : VelocityLayerModel::inspect(layers))
        if (issues.invalid || issues.gap || issues.overlap || issues.duplicate)
            fail("Review keys and velocity layers before adding this Performance.");
    std::set<std::pair<int, int>> ranges;
    for (const auto& layer : layers)
        ranges.emplace(layer.mapping.vl, layer.mapping.vh);
    if (ranges.size() > maxVelocityLayers)
        fail("Use at most 8 velocity layers per Performance.");

    YamahaPerformance performance;
    performance.name = performanceName;
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto state = items[i].state;
        if (state.busy || state.analyzing || state.normalize.previewing)
            fail("Finish editing and apply Normalize first.");
        const auto& sha = items[i].sourceSha256;
        if (sha.empty() || AudioFileService::fingerprint(items[i].sourcePath) != sha)
            fail("Source changed; analyze it again.");
        const std::filesystem::path source(items[i].sourcePath);
        const auto entry = AssetNames::media(sha, source.filename().string());
        if (! AssetNames::safeMedia(entry))
            fail("Invalid source filename");
        const auto stored = storeEntry(*assets, entry, source, sha, putMessages);

        if (state.candidateActive)
        {
            try
            {
                state.model = Normalization::bounds(state);
            }
            catch (const std::out_of_range& error)
            {
                fail(error.what());
            }
            state.crossfade = state.candidateCrossfade;
            state.hasLoop = true;
            state.candidateActive = false;
        }
        state.proposals.reset();
        state.source.reset();
        state.analyzing = state.busy = state.edited = false;
        state.envelope = InstrumentEnvelope{};
        state.mapping = layers[i].mapping;
        state.mapping->hasVelocity = true;
        if (state.name.empty())
            state.name = source.stem().string();
        state.velocityOverride = true;
        state.recorded = layers[i].velocity;
        checkSample(state, mediaFrames(stored));

        performance.samples.push_back({std::move(state), stored.string(), sha});
    }

    if (replaceIndex == -1)
        performances.push_back(std::move(performance));
    else
        performances[static_cast<size_t>(replaceIndex)] = std::move(performance);
    modified = true;
}

void QuillLibrary::rename(size_t index, const std::string& newName)
{
    if (index >= performances.size())
        fail("Select a Performance");
    uniqueName(newName, static_cast<int>(index));
    performances[index].name = newName;
    modified = true;
}

void QuillLibrary::remove(size_t index)
{
    if (index >= performances.size())
        fail("Select a Performance");
    performances.erase(performances.begin() + static_cast<std::ptrdiff_t>(index));
    modified = true;
}

void QuillLibrary::storeImported(YamahaPerformance performance, const std::atomic<bool>* cancel)
{
    uniqueName(performance.name, -1);
    if (performances.size() >= maxPerformances || performance.samples.size() > maxSamples)
        fail("Library import exceeds limits");
    checkPerformance(performance);

    for (auto& sample : performance.samples)
    {
        stopIfCancelled(cancel);
        const std::filesystem::path source(sample.sourcePath);
        if (AudioFileService::fingerprint(source) != sample.sourceSha256)
            fail("Imported audio changed");
        const auto entry = AssetNames::media(sample.sourceSha256, source.filename().string());
        if (! AssetNames::safeMedia(entry))
            fail("Invalid imported audio filename");
        const auto stored = storeEntry(*assets, entry, source, sample.sourceSha256, importMessages);
        sample.sourcePath = stored.string();
        sample.state.source.reset();
        checkSample(sample.state, mediaFrames(stored));
    }

    if (! performance.native.empty())
    {
        stopIfCancelled(cancel);
        const std::filesystem::path native(performance.native);
        if (AudioFileService::fingerprint(native) != performance.nativeSha256)
            fail("Native Yamaha asset changed");
        retainNative(performance, native);
    }
    performances.push_back(std::move(performance));
    modified = true;
}

void QuillLibrary::retainNative(YamahaPerformance& performance, const std::filesystem::path& source)
{
    const auto sha = AudioFileService::fingerprint(source);
    const auto stored = storeEntry(*assets, AssetNames::native(sha), source, sha, nativeMessages);
    performance.native = stored.string();
    performance.nativeSha256 = sha;
}

std::string QuillLibrary::copyFrom(const QuillLibrary& other, size_t index)
{
    if (&other == this)
        fail("Drag to the other library");
    if (index >= other.performances.size())
        fail("Source Performance no longer exists");

    auto performance = other.performances[index];
    performance.name = availableName(performance.name);
    performance.id = juce::Uuid();
    QuillLibrary copy(*this);
    copy.storeImported(std::move(performance));
    auto given = copy.performances.back().name;
    *this = std::move(copy);
    return given;
}

void QuillLibrary::checkSample(const EditorState& state, int64_t frames)
{
    constexpr int64_t mostFrames = 2147483647;
    const auto& model = state.model;
    for (const auto position : {model.start, model.end, model.loopStart, model.loopEnd, state.crossfade.fade})
        if (position < 0 || position > mostFrames)
            fail("Invalid sample position");
    requireInRange(static_cast<int64_t>(state.crossfade.curve), 0, 1, "curve");
    requireInRange(state.crossfade.method, 0, 1, "method");
    if (! std::isfinite(state.normalize.gain) || state.normalize.gain <= 0.0 || ! std::isfinite(state.bpm) ||
        state.bpm < 0.0)
        fail("Invalid project gain/tempo");

    const auto mapping = state.mapping.value_or(SampleMapping{});
    requireInRange(mapping.root, 0, 127, "root");
    requireInRange(mapping.low, 0, 127, "low");
    requireInRange(mapping.high, 0, 127, "high");
    requireInRange(mapping.vl, 0, 127, "vl");
    requireInRange(mapping.vh, 0, 127, "vh");
    requireInRange(mapping.level, 0, 9, "level");
    requireInRange(state.recorded.value_or(-1), -1, 127, "recorded");

    if (! model.writable(frames))
        fail("Invalid project sample bounds");
    if (state.crossfade.fade > crossfadeLimit(model.loopStart, model.loopEnd, state.crossfade.method))
        fail("Invalid project crossfade");
}
} // namespace quillmere

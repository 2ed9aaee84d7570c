// Sample names and file names come from anywhere: any bytes must give names that stay inside
// their folder, notes inside the keyboard and headers that fit a SoundFont, without a crash.
#include "instrument/ExportNaming.h"
#include "instrument/NordMappingModel.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{
using quillmere::AudioNameTarget;
using quillmere::ExportNaming;

void require(bool condition)
{
    if (! condition)
        std::abort();
}

/** The '-' at i signs the octave of a note token: a note letter with an optional '#' or 'b' before
    it, standing first or after '_', and '1' or '2' after it, then the end or '_'. */
bool signsAnOctave(const std::string& base, size_t i)
{
    const auto noteLetter = [&](size_t at)
    { return std::string_view("ABCDEFGHabcdefgh").find(base[at]) != std::string::npos; };
    const auto tokenStart = [&](size_t at) { return at == 0 || base[at - 1] == '_'; };
    if (i + 1 >= base.size() || (base[i + 1] != '1' && base[i + 1] != '2'))
        return false;
    if (i + 2 < base.size() && base[i + 2] != '_')
        return false;
    if (i >= 1 && noteLetter(i - 1) && tokenStart(i - 1))
        return true;
    return i >= 2 && (base[i - 1] == '#' || base[i - 1] == 'b') && noteLetter(i - 2) && tokenStart(i - 2);
}

/** Only letters, digits, '#', '_' and bytes of 0x80 or more, and '-' where it signs a note's octave;
    no '_' at either end, none doubled; its own file base. */
void requireSafeBase(const std::string& base)
{
    for (size_t i = 0; i < base.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(base[i]);
        require(c >= 0x80 || std::isalnum(c) || c == '#' || c == '_' || (c == '-' && signsAnOctave(base, i)));
        require(c != '_' || (i > 0 && i + 1 < base.size() && base[i - 1] != '_'));
    }
    require(ExportNaming::fileBase(base) == base);
}

std::string lower(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const auto half = name.substr(0, size / 2);

    requireSafeBase(ExportNaming::fileBase(name));

    const auto note = ExportNaming::midiNote(name);
    require(note >= -1 && note <= 127);
    const auto root = ExportNaming::filenameRoot(name);
    require(root >= -1 && root <= 127);
    if (const auto key = quillmere::NordMappingModel::parseNote(name))
        require(*key >= 21 && *key <= 108);

    for (auto target : {AudioNameTarget::plain, AudioNameTarget::mainStage, AudioNameTarget::sampleRobot})
    {
        const auto named = ExportNaming::forTarget(name, size % 130, target);
        require(named.find('/') == std::string::npos && named != "." && named != "..");
        require(ExportNaming::fileBase(named) == named); // written as the naming review shows it
    }

    for (bool stereo : {false, true})
        require(ExportNaming::soundFontHeader(name, size % 1000, stereo, int(size % 2)).size() <= 19);

    std::vector<quillmere::ExportNameInput> inputs(3);
    inputs[0].source = "/lib/" + name + ".wav";
    inputs[1].source = "/lib/" + half + ".wav";
    inputs[2].source = "/lib/" + half + ".wav";
    inputs[2].name = name;
    const auto plan = ExportNaming::suggest(inputs);
    require(plan.names.size() == inputs.size() && ! plan.project.empty());
    std::unordered_set<std::string> seen;
    for (const auto& suggested : plan.names)
    {
        require(! suggested.empty());
        requireSafeBase(suggested);
        require(seen.insert(lower(suggested)).second);
    }
    require(ExportNaming::unique(plan.names));
    return 0;
}

/*
 * Builds a Decent Sampler preset as an XML tree in memory and writes it as a new file. With a
 * design, the ui points at artwork rendered and written into the media folder first; without one,
 * it carries two labels with the preset's stem as title. The groups part holds one group with one
 * sample element per rendered sample, in the order given. Names pass a UTF-8 check that throws
 * before JUCE text code sees them. A throw after the artwork was written leaves that file for the
 * caller to remove.
 */
#include "export/DecentPreset.h"

#include "engine/io/Utf8.h"
#include "engine/phrase/LoopEnds.h"
#include "export/NewFile.h"

#include <stdexcept>

namespace quillmere
{
namespace
{
// Artwork file name inside the media folder; the bgImage attribute refers to it by the same name.
constexpr auto artworkName = "Quillmere_Design.png";

// The cast to juce::int64 makes one juce::String constructor match exactly, whatever type int64_t
// is on the platform.
juce::String number(int64_t value)
{
    return juce::String(static_cast<juce::int64>(value));
}

/** A name as preset text. Names are bytes from the file system; ones that are not UTF-8 cannot be
    written into the preset, and JUCE's text code must not walk them. */
juce::String utf8(const std::string& bytes)
{
    if (! isWellFormedUtf8(bytes.data(), bytes.size()))
        throw std::runtime_error("Cannot write Decent Sampler preset.");
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

void writeArtwork(const DecentTemplate& design, const juce::String& fallbackTitle, const std::filesystem::path& file)
{
    // The preset's stem is drawn as the title when the design has none.
    const auto artwork = design.render(fallbackTitle);
    // 32768 is only the initial buffer size; the stream grows as PNG bytes arrive.
    juce::MemoryOutputStream png(32768);
    if (! juce::PNGImageFormat().writeImageToStream(artwork, png))
        throw std::runtime_error("Cannot write template artwork.");
    writeNewFile(file, png.getData(), png.getDataSize(), "Cannot write template artwork.",
                 "Incomplete template artwork write.");
}

void addSample(juce::XmlElement& group, const ExportSampleInfo& sample, const juce::String& mediaFolder)
{
    // A sample without a root stops the whole preset; nothing has been written for it yet, since
    // the document is only serialised at the end.
    if (! sample.mapping.hasRoot)
        throw std::runtime_error("Choose a root key before Decent Sampler export: " + sample.name);

    const auto& mapping = sample.mapping;
    auto* element = group.createNewChildElement("sample");
    // The path is the media folder's name plus the file's own name, so it stays relative to the
    // preset: mediaFolder "Bell_Media" and media ".../Bell.wav" give "Bell_Media/Bell.wav".
    element->setAttribute("path", mediaFolder + "/" + utf8(std::filesystem::path(sample.media).filename().string()));
    element->setAttribute("rootNote", mapping.root);
    element->setAttribute("loNote", mapping.low);
    element->setAttribute("hiNote", mapping.high);
    // Velocity 0 is a note-off in MIDI; the player's ranges begin at 1.
    element->setAttribute("loVel", mapping.vl < 1 ? 1 : mapping.vl);
    element->setAttribute("hiVel", mapping.vh);
    element->setAttribute("start", number(sample.start));
    // end and loopEnd pass through inclusiveEnd, while start and loopStart are written as they
    // are.
    element->setAttribute("end", number(harrowgleam::inclusiveEnd(sample.end)));
    element->setAttribute("loopEnabled", sample.loop ? "true" : "false");
    // A rendered sustain X-Fade is already part of the media audio.
    element->setAttribute("loopCrossfade", "0");
    // A sample that does not loop gets loopEnabled "false" and no loop points.
    if (sample.loop)
    {
        element->setAttribute("loopStart", number(sample.loopStart));
        element->setAttribute("loopEnd", number(harrowgleam::inclusiveEnd(sample.loopEnd)));
    }
    element->setAttribute("volume", "1");
}
} // namespace

void decentPreset(const std::vector<ExportSampleInfo>& samples, const std::filesystem::path& preset,
                  const juce::String& mediaFolder, const std::optional<DecentTemplate>& design)
{
    juce::XmlElement root("DecentSampler");
    root.setAttribute("minVersion", "1.0.0");

    auto* ui = root.createNewChildElement("ui");
    ui->setAttribute("width", 812);
    // 812 x 240 is the size DecentTemplate renders, so the bgImage covers the whole view; without
    // a design a shorter view holds the labels.
    ui->setAttribute("height", design ? 240 : 180);
    ui->setAttribute("bgColor", "FF0B1820");

    auto* tab = ui->createNewChildElement("tab");
    tab->setAttribute("name", "main");
    if (design)
    {
        // The stem is checked as UTF-8 before it becomes the artwork's fallback title.
        const auto stem = utf8(preset.stem().string());
        // The artwork goes beside the preset in the media folder, the place the bgImage attribute
        // names relative to the preset.
        writeArtwork(*design, stem, preset.parent_path() / mediaFolder.toStdString() / artworkName);
        ui->setAttribute("bgImage", mediaFolder + "/" + artworkName);
    }
    else
    {
        // These labels use the same colours as DecentTemplate's default text and accent, over the
        // same background.
        auto* title = tab->createNewChildElement("label");
        title->setAttribute("x", 24);
        title->setAttribute("y", 24);
        title->setAttribute("width", 760);
        title->setAttribute("height", 44);
        title->setAttribute("text", utf8(preset.stem().string()));
        title->setAttribute("textSize", 28);
        title->setAttribute("textColor", "FFF0F6FA");

        auto* credit = tab->createNewChildElement("label");
        credit->setAttribute("x", 24);
        credit->setAttribute("y", 82);
        credit->setAttribute("width", 760);
        credit->setAttribute("height", 26);
        credit->setAttribute("text", "Prepared with Quillmere");
        credit->setAttribute("textColor", "FF00C6E8");
    }
    ui->createNewChildElement("keyboard");

    auto* groups = root.createNewChildElement("groups");
    // One envelope for every sample: no attack, decay or release, full sustain, and ampVelTrack 1.
    groups->setAttribute("attack", "0");
    groups->setAttribute("decay", "0");
    groups->setAttribute("sustain", "1");
    groups->setAttribute("release", "0");
    groups->setAttribute("ampVelTrack", "1");
    auto* group = groups->createNewChildElement("group");
    for (const auto& sample : samples)
        addSample(*group, sample, mediaFolder);

    // The whole tree is serialised in memory first, so the preset file is created only once every
    // sample was accepted.
    juce::MemoryOutputStream document;
    root.writeTo(document);
    writeNewFile(preset, document.getData(), document.getDataSize(), "Cannot write Decent Sampler preset.",
                 "Cannot write Decent Sampler preset.");
}
} // namespace quillmere

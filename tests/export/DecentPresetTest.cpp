/*
 * Checks decentPreset, which writes a Decent Sampler preset. The file's structure and values are
 * judged with the outside xmllint tool, and attribute order with JUCE's parser. Without a design,
 * the preset gets two text labels. With a design, it gets artwork written into the media folder.
 * Refusals must name their cause and leave existing files alone.
 */
#include "export/DecentPreset.h"

#include "support/FailureText.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace quillmere
{
namespace
{
using test::failureOf;
using test::runCommand;
using test::shellQuoted;
using test::TempFolder;

// Builds one 1000-frame, 44.1 kHz sample with an exclusive loop from 100 to 600. Its key range
// runs two notes either side of root, and the velocities are given.
ExportSampleInfo sample(const std::string& name, int root, int vl, int vh, bool loop)
{
    ExportSampleInfo info;
    info.media = "/staging/Piano_Media/" + name + ".wav";
    info.name = name;
    info.sampleRate = 44100.0;
    info.frames = 1000;
    info.start = 0;
    info.end = 1000;
    info.loop = loop;
    info.loopStart = 100;
    info.loopEnd = 600;
    info.mapping.root = root;
    info.mapping.low = root - 2;
    info.mapping.high = root + 2;
    info.mapping.vl = vl;
    info.mapping.vh = vh;
    info.mapping.hasRoot = true;
    return info;
}

// Runs xmllint with both arguments shell-quoted and expects exit status 0. Trailing newlines are
// stripped so the answer compares directly with the expected text.
std::string xpath(const std::filesystem::path& file, const std::string& expression)
{
    const auto result = runCommand("xmllint --xpath " + shellQuoted(expression) + " " + shellQuoted(file.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    auto text = result.output;
    while (! text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(DecentPresetTest, PresetWithoutDesignIsValidXmlWithInclusiveEndsAndPlayableVelocities)
{
    TempFolder folder;
    const auto preset = folder / "Piano.dspreset";
    // The second sample starts at velocity 5, is trimmed to 10..990 and has no loop, so its output
    // differs from the first in every checked way.
    auto trimmed = sample("Piano_E3", 64, 5, 127, false);
    trimmed.start = 10;
    trimmed.end = 990;
    decentPreset({sample("Piano_C3", 60, 0, 100, true), trimmed}, preset, "Piano_Media", std::nullopt);

    const auto lint = runCommand("xmllint --noout " + shellQuoted(preset.string()));
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_TRUE(lint.output.empty()) << lint.output;

    struct Check
    {
        const char* expression;
        const char* value;
    };
    // Exclusive ends become inclusive, so end 1000 reads as 999 and loopEnd 600 as 599. Velocity 0
    // is raised to 1 so the zone can sound. Root 60 spans 58 to 62. The unlooped sample carries no
    // loop points at all.
    const Check checks[]{
        {"string(/DecentSampler/@minVersion)", "1.0.0"},
        {"string(/DecentSampler/ui/@height)", "180"},
        {"count(/DecentSampler/ui/@bgImage)", "0"},
        {"count(/DecentSampler/ui/tab/label)", "2"},
        {"string(/DecentSampler/ui/tab/label[1]/@text)", "Piano"},
        {"string(/DecentSampler/ui/tab/label[2]/@text)", "Prepared with Quillmere"},
        {"count(/DecentSampler/ui/keyboard)", "1"},
        {"string(/DecentSampler/groups/@ampVelTrack)", "1"},
        {"count(//sample)", "2"},
        {"string(//sample[1]/@path)", "Piano_Media/Piano_C3.wav"},
        {"string(//sample[1]/@rootNote)", "60"},
        {"string(//sample[1]/@loNote)", "58"},
        {"string(//sample[1]/@hiNote)", "62"},
        {"string(//sample[1]/@loVel)", "1"},
        {"string(//sample[1]/@hiVel)", "100"},
        {"string(//sample[1]/@start)", "0"},
        {"string(//sample[1]/@end)", "999"},
        {"string(//sample[1]/@loopEnabled)", "true"},
        {"string(//sample[1]/@loopStart)", "100"},
        {"string(//sample[1]/@loopEnd)", "599"},
        {"string(//sample[1]/@loopCrossfade)", "0"},
        {"string(//sample[2]/@loVel)", "5"},
        {"string(//sample[2]/@start)", "10"},
        {"string(//sample[2]/@end)", "989"},
        {"string(//sample[2]/@loopEnabled)", "false"},
        {"count(//sample[2]/@loopStart | //sample[2]/@loopEnd)", "0"},
        {"string(//sample[2]/@loopCrossfade)", "0"},
        {"string(//sample[2]/@volume)", "1"},
    };
    // One run of the outside reader answers every check, separated by '~'.
    std::string all = "concat(''";
    // Builds concat('', e1, '~', e2, '~', ...). The answers come back in check order, and getline
    // below splits them at each '~'.
    for (const auto& check : checks)
        all += std::string(", ") + check.expression + ", '~'";
    std::istringstream answers(xpath(preset, all + ")"));
    for (const auto& check : checks)
    {
        // Each comparison is labelled with its expression, so a failing check can be told apart
        // from the rest.
        SCOPED_TRACE(check.expression);
        std::string answer;
        std::getline(answers, answer, '~');
        EXPECT_EQ(answer, check.value);
    }

    // Attribute order as the player's documentation lists it.
    const auto xml = juce::XmlDocument::parse(juce::File(preset.string()));
    ASSERT_NE(xml, nullptr);
    const auto* first = xml->getChildByName("groups")->getChildByName("group")->getChildElement(0);
    juce::StringArray names;
    for (int i = 0; i < first->getNumAttributes(); ++i)
        names.add(first->getAttributeName(i));
    EXPECT_EQ(names.joinIntoString(" "), "path rootNote loNote hiNote loVel hiVel start end loopEnabled loopCrossfade "
                                         "loopStart loopEnd volume");
}

TEST(DecentPresetTest, DesignReplacesTheLabelsWithArtworkInTheMediaFolder)
{
    TempFolder folder;
    // The test creates the media folder itself before the export, and the artwork is expected
    // inside it.
    std::filesystem::create_directory(folder / "Keys_Media");
    const auto preset = folder / "Keys.dspreset";
    DecentTemplate design;
    design.description = "Soft keys";
    decentPreset({sample("Keys_C3", 60, 0, 127, false)}, preset, "Keys_Media", design);

    EXPECT_EQ(runCommand("xmllint --noout " + shellQuoted(preset.string())).status, 0);
    // With a design, the interface is 240 tall rather than 180, shows the artwork as its
    // background and has no label children.
    EXPECT_EQ(xpath(preset, "string(/DecentSampler/ui/@height)"), "240");
    EXPECT_EQ(xpath(preset, "string(/DecentSampler/ui/@bgImage)"), "Keys_Media/Quillmere_Design.png");
    EXPECT_EQ(xpath(preset, "count(/DecentSampler/ui/tab/*)"), "0");

    const auto artwork = folder / "Keys_Media" / "Quillmere_Design.png";
    // ImageMagick's identify reports the format, width and height. The artwork must be an 812 by
    // 240 PNG.
    const auto identify = runCommand("identify -format '%m %w %h' " + shellQuoted(artwork.string()));
    EXPECT_EQ(identify.output, "PNG 812 240");
    // The stem stands in for the empty title, so the artwork equals one with that title.
    design.title = "Keys";
    const auto written = juce::ImageFileFormat::loadFrom(juce::File(artwork.string()));
    // The expected image is rendered with an empty fallback after the title is set to the stem.
    // The pixels are then compared one by one, so all 812 times 240 must match.
    const auto expected = design.render({});
    ASSERT_TRUE(written.isValid());
    int differing = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 812; ++x)
            differing += written.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TEST(DecentPresetTest, RefusalsNameTheirCauseAndReplaceNothing)
{
    TempFolder folder;
    auto rootless = sample("Mystery", 60, 0, 127, false);
    // Without a root, the refusal names the sample and no preset file is created.
    rootless.mapping.hasRoot = false;
    EXPECT_EQ(failureOf([&] { decentPreset({rootless}, folder / "A.dspreset", "A_Media", std::nullopt); }),
              "Choose a root key before Decent Sampler export: Mystery");
    EXPECT_FALSE(std::filesystem::exists(folder / "A.dspreset"));

    // The four bytes "mine" stand at the target. The call fails, and the unchanged size shows the
    // file was not replaced.
    std::ofstream(folder / "B.dspreset") << "mine";
    EXPECT_EQ(failureOf([&] { decentPreset({}, folder / "B.dspreset", "B_Media", std::nullopt); }),
              "Cannot write Decent Sampler preset.");
    EXPECT_EQ(std::filesystem::file_size(folder / "B.dspreset"), 4u);

    // A file name that is not UTF-8 cannot be named in the preset.
    auto latin1 = sample("Caf\xe9", 60, 0, 127, false);
    EXPECT_EQ(failureOf([&] { decentPreset({latin1}, folder / "D.dspreset", "D_Media", std::nullopt); }),
              "Cannot write Decent Sampler preset.");

    // C_Media is never created in this test, and the failure with a design is reported as an
    // artwork failure.
    EXPECT_EQ(failureOf([&] { decentPreset({}, folder / "C.dspreset", "C_Media", DecentTemplate{}); }),
              "Cannot write template artwork.");
}
} // namespace
} // namespace quillmere

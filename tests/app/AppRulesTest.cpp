#include "app/AppRules.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillmere
{
namespace
{
TEST(AppRulesTest, BusyRefusesUnsavedWorkAsksAndOtherwiseTheProgramQuits)
{
    struct Case
    {
        QuitCheck check;
        QuitAnswer answer;
    };
    const Case cases[] = {
        {{false, false, false, false}, QuitAnswer::quit},
        {{true, false, false, false}, QuitAnswer::refuse},
        {{false, true, false, false}, QuitAnswer::refuse},
        {{true, false, true, true}, QuitAnswer::refuse}, // a running job wins over the question
        {{false, false, true, false}, QuitAnswer::ask},
        {{false, false, false, true}, QuitAnswer::ask},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "busy " << c.check.editorBusy << c.check.workspaceBusy << ", unsaved "
                                        << c.check.editorEdited << c.check.workspaceUnsaved);
        EXPECT_EQ(decideQuit(c.check), c.answer);
    }
}

TEST(AppRulesTest, TheWholeCommandLineIsOnePathToAnExistingFile)
{
    test::TempFolder folder;
    const auto sample = folder / "my sample.wav";
    std::ofstream(sample) << "RIFF";
    const juce::String path(sample.string());
    const juce::File expected(path);

    struct Case
    {
        juce::String line;
        bool opens;
    };
    const Case cases[] = {
        {path.quoted(), true},                // as the framework joins an argument with a space
        {"  " + path.quoted() + " \t", true}, // white space around it
        {"  " + path + "  ", true},           // unquoted: still one path
        {"'" + path, true},                   // an opening quotation mark alone
        {"", false},
        {"   ", false},
        {juce::String(folder.path().string()), false}, // a folder
        {path.replace("my sample", "missing"), false}, // nothing there
        {path + " --verbose", false},                  // no options: this is one missing path
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line.toStdString());
        const auto file = commandLineFile(c.line);
        ASSERT_EQ(file.has_value(), c.opens);
        if (file)
        {
            EXPECT_EQ(*file, expected);
        }
    }

    // A relative path is taken against the working folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    juce::File(folder.path().string()).setAsCurrentWorkingDirectory();
    const auto relative = commandLineFile("\"my sample.wav\"");
    previous.setAsCurrentWorkingDirectory();
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(*relative, expected);
}
} // namespace
} // namespace quillmere

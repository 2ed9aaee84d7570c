#include "editor/MainComponent.h"

#include "EditorScreen.h"
#include "editor/FileRules.h"
#include "support/FileBytes.h"
#include "support/RunCommand.h"
#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillmere
{
namespace
{
using test::Screen;

/** The editor with its file choosers answered by the test: each question waits in asked until the test
    answers it. */
struct FileScreen : Screen
{
    test::TempFolder folder;
    std::vector<FileChoice> asked;
    std::function<void(const juce::File&)> answer;

    FileScreen()
    {
        editor.chooseFile = [this](const FileChoice& choice, std::function<void(const juce::File&)> done)
        {
            asked.push_back(choice);
            answer = std::move(done);
        };
    }

    juce::File file(const char* name) const { return juce::File(juce::String((folder / name).string())); }

    /** A 2 s mono take with a loop 0.5 s .. 1.5 s. */
    juce::File take(const char* name)
    {
        synth::writeWav(folder / name, {synth::sine(44100.0, 220.0, 88200, 0.5)}, 44100.0, 16,
                        std::pair{int64_t{22050}, int64_t{66150}});
        return file(name);
    }

    EditorState open(const juce::File& take)
    {
        session.open(take.getFullPathName().toStdString());
        return settle();
    }

    /** Presses a widget's button as a click would, and lets the click arrive. */
    void press(const char* id)
    {
        widget<juce::Button>(id).triggerClick();
        test::pumpFor(std::chrono::milliseconds(20));
    }

    juce::String loadedName() { return loadedFile(session.view()).getFileName(); }

    void reply(const juce::File& chosen)
    {
        ASSERT_TRUE(answer);
        auto done = std::move(answer);
        done(chosen);
    }
};

TEST(MainComponentFilesTest, SaveAsWritesANewCopyBesideTheSourceAndNeverReplacesOne)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    FileScreen screen;
    const auto original = screen.take("take.wav");
    ASSERT_NE(screen.open(original).source, nullptr);
    const auto originalBytes = test::readBytes(original.getFullPathName().toStdString());

    screen.press("saveAsButton");
    ASSERT_EQ(screen.asked.size(), 1u);
    EXPECT_EQ(screen.asked[0].title, "Save a new audio copy (original format)");
    EXPECT_EQ(screen.asked[0].initial, screen.file("take_looped.wav"));
    EXPECT_EQ(screen.asked[0].patterns, "*.wav");
    screen.reply(screen.file("copy.aiff")); // a copy keeps its source's container
    auto state = screen.settle();
    ASSERT_TRUE(screen.file("copy.wav").existsAsFile()) << state.status;
    EXPECT_FALSE(screen.file("copy.aiff").exists());
    EXPECT_TRUE(juce::String(state.status).startsWith("SAVED v2: Start ")) << state.status;
    const auto info = test::runCommand("sndfile-info --instrument " +
                                       test::shellQuoted(screen.file("copy.wav").getFullPathName().toStdString()));
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(Start :\s+22050\s+End :\s+66150)"))) << info.output;

    // The copy is now the loaded file; a name that is taken asks first, offering the next free name.
    screen.press("saveAsButton");
    ASSERT_EQ(screen.asked.size(), 2u);
    EXPECT_EQ(screen.asked[1].initial, screen.file("copy_looped.wav"));
    screen.reply(original);
    ASSERT_TRUE(test::answerAlert("Save a new copy", "Choose Name..."));
    ASSERT_EQ(screen.asked.size(), 3u); // the chooser again, on the free name
    EXPECT_EQ(screen.asked[2].initial, screen.file("take (2).wav"));
    screen.reply(original);
    ASSERT_TRUE(test::answerAlert("Save a new copy", "Save Copy"));
    state = screen.settle();
    EXPECT_TRUE(screen.file("take (2).wav").existsAsFile()) << state.status;
    EXPECT_EQ(test::readBytes(original.getFullPathName().toStdString()), originalBytes);

    // Cancelling the prompt writes nothing.
    screen.press("saveAsButton");
    screen.reply(original);
    ASSERT_TRUE(test::answerAlert("Save a new copy", "Cancel"));
    EXPECT_FALSE(screen.file("take (3).wav").exists());
    EXPECT_EQ(test::readBytes(original.getFullPathName().toStdString()), originalBytes);
}

TEST(MainComponentFilesTest, SaveAsSuggestsANameTheFileSystemTakesAndRefusesOneTooLong)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    FileScreen screen;
    const auto stem = std::string(247, 'x');
    ASSERT_NE(screen.open(screen.take((stem + ".wav").c_str())).source, nullptr);

    screen.press("saveAsButton");
    ASSERT_EQ(screen.asked.size(), 1u);
    const auto suggested = screen.asked[0].initial;
    EXPECT_EQ(suggested.getFileName(), juce::String(std::string(244, 'x')) + "_looped.wav"); // 255 bytes
    screen.reply(suggested);
    auto state = screen.settle();
    EXPECT_TRUE(suggested.existsAsFile()) << state.status;
    EXPECT_TRUE(juce::String(state.status).startsWith("SAVED v2: Start ")) << state.status;

    // A typed name too long for a file is refused with a message, and nothing is written.
    const auto before = screen.file("").findChildFiles(juce::File::findFilesAndDirectories, false, "*");
    screen.press("saveAsButton");
    ASSERT_EQ(screen.asked.size(), 2u);
    screen.reply(screen.file((std::string(252, 'y') + ".wav").c_str()));
    ASSERT_TRUE(test::answerAlert("Name too long", "OK"));
    state = screen.settle();
    EXPECT_EQ(screen.file("").findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(), before.size());
    EXPECT_FALSE(juce::String(state.status).startsWith("Save failed")) << state.status;
}

TEST(MainComponentFilesTest, ASaveWhoseSampleChangedMeanwhileWritesNothing)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    FileScreen screen;
    ASSERT_NE(screen.open(screen.take("take.wav")).source, nullptr);
    screen.press("saveAsButton");
    ASSERT_EQ(screen.asked.size(), 1u);

    // Before the chooser returns, a loop region is proposed and not yet applied.
    screen.session.previewManualLoop(30000, 60000);
    screen.reply(screen.file("later.wav"));
    ASSERT_TRUE(test::answerAlert("Save As", "OK"));
    EXPECT_FALSE(screen.file("later.wav").exists());

    // Save As does not even ask while the proposal is pending.
    screen.editor.saveNew({});
    EXPECT_EQ(screen.asked.size(), 1u);
}

TEST(MainComponentFilesTest, OneDroppedAudioFileOpensAndOtherDropsAreRefused)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    FileScreen screen;
    const auto first = screen.take("first.wav");
    const auto second = screen.take("Second.WAV");
    screen.file("notes.txt").replaceWithText("not audio");
    ASSERT_TRUE(screen.file("loops.wav").createDirectory());

    struct Case
    {
        juce::StringArray paths;
        bool accepted;
    };
    const Case cases[] = {
        {{first.getFullPathName()}, true},
        {{second.getFullPathName()}, true},
        {{screen.file("notes.txt").getFullPathName()}, false},
        {{screen.file("loops.wav").getFullPathName()}, false}, // a folder
        {{first.getFullPathName(), second.getFullPathName()}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.paths.joinIntoString(", "));
        EXPECT_EQ(screen.editor.isInterestedInFileDrag(c.paths), c.accepted);
        if (! c.accepted)
        {
            screen.editor.filesDropped(c.paths, 10, 10);
            EXPECT_EQ(screen.session.view().source, nullptr); // nothing opened
        }
    }

    screen.editor.fileDragEnter({first.getFullPathName()}, 10, 10);
    screen.editor.filesDropped({first.getFullPathName()}, 10, 10);
    auto state = screen.settle();
    ASSERT_NE(state.source, nullptr) << state.status;
    EXPECT_EQ(juce::String(state.source->path.string()), first.getFullPathName());

    // With unsaved edits a drop asks first; "Cancel" keeps the sample and its edits.
    screen.session.moveMarker(0, 100);
    ASSERT_TRUE(screen.settle().edited);
    screen.editor.filesDropped({second.getFullPathName()}, 10, 10);
    ASSERT_TRUE(test::answerAlert("Discard loop edits?", "Cancel"));
    state = screen.settle();
    EXPECT_EQ(juce::String(state.source->path.string()), first.getFullPathName());
    EXPECT_EQ(state.model.start, 100);
    screen.editor.filesDropped({second.getFullPathName()}, 10, 10);
    ASSERT_TRUE(test::answerAlert("Discard loop edits?", "Discard and Open"));
    state = screen.settle();
    EXPECT_EQ(juce::String(state.source->path.string()), second.getFullPathName());

    // While the workspace edits a multisample assignment here, nothing opens from a drop or the browser.
    screen.editor.assignmentMode = true;
    EXPECT_FALSE(screen.editor.isInterestedInFileDrag({first.getFullPathName()}));
    screen.editor.fileDoubleClicked(first);
    EXPECT_EQ(screen.loadedName(), "Second.WAV");
}

TEST(MainComponentFilesTest, RecentFilesPlacesAndSearchFillTheList)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    FileScreen screen;
    const auto bass = screen.take("Bass.wav");
    ASSERT_NE(screen.open(bass).source, nullptr);
    ASSERT_TRUE(screen.file("Places").createDirectory());
    for (const char* name : {"Places/Soft PAD.wav", "Places/Lead.aif", "Places/Strings.wav"})
        screen.take(name);
    screen.file("Places/readme.txt").replaceWithText("x");
    EXPECT_EQ(screen.editor.getNumRows(), 1);

    screen.press("favoritesButton");
    EXPECT_EQ(screen.editor.getNumRows(), 0);
    screen.press("placesButton");
    ASSERT_EQ(screen.asked.size(), 1u);
    EXPECT_EQ(screen.asked[0].title, "Choose library folder");
    EXPECT_EQ(screen.asked[0].initial, screen.file("")); // the browser follows the loaded file's folder
    screen.reply(screen.file("Places"));
    // The folder is listed on the library thread; its audio files join the recent list, shown at once.
    ASSERT_TRUE(test::pumpUntil([&] { return screen.editor.getNumRows() == 4; }));
    EXPECT_TRUE(screen.widget<juce::Button>("filesButton").getToggleState());
    EXPECT_FALSE(screen.widget<juce::Button>("favoritesButton").getToggleState());

    screen.widget<juce::TextEditor>("searchBox").setText("pad", true); // the change arrives as a message
    ASSERT_TRUE(test::pumpUntil([&] { return screen.editor.getNumRows() == 1; }));
    screen.editor.listBoxItemClicked(0, test::mouseEvent(screen.editor, {}, {}));
    ASSERT_NE(screen.settle().source, nullptr);
    EXPECT_EQ(screen.loadedName(), "Soft PAD.wav");
    screen.widget<juce::TextEditor>("searchBox").setText("", true);
    EXPECT_TRUE(test::pumpUntil([&] { return screen.editor.getNumRows() == 4; })); // reopening a listed file
    screen.shoot("editor-files");

    // A double-click in the folder browser opens a file; "Remove File" closes it and drops it from the list.
    screen.editor.fileDoubleClicked(screen.file("Places/Strings.wav"));
    ASSERT_NE(screen.settle().source, nullptr);
    EXPECT_EQ(screen.loadedName(), "Strings.wav");
    screen.press("removeFileButton");
    EXPECT_EQ(screen.settle().source, nullptr);
    EXPECT_EQ(screen.editor.getNumRows(), 3);
}
} // namespace
} // namespace quillmere

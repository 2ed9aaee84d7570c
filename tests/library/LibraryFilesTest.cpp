/*
 * Checks LibraryFiles, which turns a suggested name into a plain file name and builds file-chooser
 * requests for opening, saving, exporting a Yamaha library and exporting one sample. legalName is
 * checked against a table of raw and expected names, and each request's start file must stay
 * directly inside the given folder however the name climbs. The request test pins each task's
 * title, start file, pattern, open flag and overwrite warning. The sample-export test checks that
 * a taken name moves the suggestion on to a numbered one.
 */
#include "library/LibraryFiles.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillmere
{
TEST(LibraryFilesTest, SuggestedNamesStayPlainFileNamesInTheirFolder)
{
    const struct
    {
        std::string name;
        std::string legal;
    } cases[] = {
        {"My Library", "My Library"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..", "Library"},
        {".hidden", "hidden"},
        {"  . Pads  ", "Pads"},
        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"tab\there\x7F", "tab_here_"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"", "Library"},
        {"   ", "Library"},
        {std::string(127, 'a') + "\xC3\xBC" + "tail", std::string(127, 'a')}, // cut before the two-byte letter
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The second argument is the fallback; the table shows it returned for names that reduce
        // to nothing, such as empty, blanks only or "..".
        EXPECT_EQ(LibraryFiles::legalName(c.name, "Library"), c.legal);
    }

    const juce::File folder("/home/user/Documents");
    // Even a name full of ".." must give a start file whose parent is the folder itself, for each
    // of the three tasks.
    for (const auto task : {LibraryFileTask::open, LibraryFileTask::save, LibraryFileTask::exportYamaha})
    {
        const auto request = LibraryFiles::request(task, "../../x/../Set", "", folder);
        EXPECT_EQ(request.start.getParentDirectory(), folder);
    }
}

TEST(LibraryFilesTest, RequestsOfTheThreeTasks)
{
    const juce::File folder("/home/user/Documents");
    const auto open = LibraryFiles::request(LibraryFileTask::open, "Keys", "", folder);
    EXPECT_EQ(open.title, "Import Instrument Library");
    EXPECT_EQ(open.start, folder.getChildFile("Keys.qmlibrary"));
    EXPECT_EQ(open.pattern, LibraryFiles::openPattern);
    EXPECT_TRUE(open.open);
    EXPECT_FALSE(open.warnOverwrite);

    const auto save = LibraryFiles::request(LibraryFileTask::save, "Keys", "5.0.1", folder);
    EXPECT_EQ(save.title, "Save Quillmere Library Project");
    EXPECT_EQ(save.start, folder.getChildFile("Keys.qmlibrary"));
    EXPECT_EQ(save.pattern, "*.qmlibrary");
    EXPECT_FALSE(save.open);
    EXPECT_TRUE(save.warnOverwrite);

    // The third argument picks the Yamaha extension: "5.0.0" gives .X8L here, while "4.0.5" below
    // gives .X7L.
    const auto yamaha = LibraryFiles::request(LibraryFileTask::exportYamaha, "Keys", "5.0.0", folder);
    EXPECT_EQ(yamaha.title, "Export Yamaha Library");
    EXPECT_EQ(yamaha.start, folder.getChildFile("Keys.X8L"));
    EXPECT_EQ(yamaha.pattern, "*.X8L");
    EXPECT_TRUE(yamaha.warnOverwrite);
    EXPECT_EQ(LibraryFiles::request(LibraryFileTask::exportYamaha, "Keys", "4.0.5", folder).start,
              folder.getChildFile("Keys.X7L"));
}

TEST(LibraryFilesTest, SampleExportSuggestsAFreeFileBaseAndForcesItsExtension)
{
    test::TempFolder temp;
    const juce::File folder(temp.path().string());
    // Occupies the name the sample would get, so the suggestion has to move on to a numbered one.
    std::ofstream(temp / "Piano_C3.wav") << "taken";

    ExportItem sample;
    sample.sourcePath = "/library/Audio/abc/Grand Piano.aif";
    sample.state.name = "Piano C3";
    // false asks for WAV; "Piano C3" becomes base "Piano_C3", which is taken, so "Piano_C3(2).wav"
    // is expected.
    const auto wav = LibraryFiles::sampleExport(sample, false, folder);
    EXPECT_EQ(wav.title, "Export Sample");
    EXPECT_EQ(wav.start, folder.getChildFile("Piano_C3(2).wav"));
    EXPECT_EQ(wav.pattern, "*.wav");
    EXPECT_FALSE(wav.open);
    EXPECT_FALSE(wav.warnOverwrite);

    sample.state.name.clear();
    // With no state name the source file's stem "Grand Piano" is used, and true forces the .aiff
    // extension.
    EXPECT_EQ(LibraryFiles::sampleExport(sample, true, folder).start, folder.getChildFile("Grand_Piano.aiff"));
    sample.state.name = "../..";
    // A name that reduces to nothing falls back to "Sample".
    EXPECT_EQ(LibraryFiles::sampleExport(sample, true, folder).start, folder.getChildFile("Sample.aiff"));

    // sampleTarget replaces an existing extension and adds one when there is none.
    EXPECT_EQ(LibraryFiles::sampleTarget(folder.getChildFile("Take.wav"), true), folder.getChildFile("Take.aiff"));
    EXPECT_EQ(LibraryFiles::sampleTarget(folder.getChildFile("Take"), false), folder.getChildFile("Take.wav"));
}
} // namespace quillmere

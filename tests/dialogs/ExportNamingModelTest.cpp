/*
 * Tests ExportNamingModel, the logic behind naming samples before a multi-sample export: the gate
 * that decides whether names may be accepted and which status to show, how root keys are read and
 * written into names, the suggested project and rows, the output name shown per destination, what
 * accept hands on, the summary line, and the dialog's height and scroll position. Each test builds
 * a model from inputs, a destination, a naming target and an owner project, then calls one method;
 * none needs a display.
 */
#include "dialogs/ExportNamingModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
namespace
{
// One input: mono, analysed and with no known root (-1) unless given.
ExportNameInput input(const std::string& source, int channels = 1, bool analysed = true, int root = -1)
{
    ExportNameInput in;
    in.source = source;
    in.channels = channels;
    in.analysed = analysed;
    in.root = root;
    return in;
}

// Pairs each name with the root at the same index, or an empty root where roots is shorter, so
// plain cases can leave roots out.
std::vector<ExportNamingRow> rowsOf(const std::vector<std::string>& names, const std::vector<std::string>& roots = {})
{
    std::vector<ExportNamingRow> rows;
    for (size_t i = 0; i < names.size(); ++i)
        rows.push_back({names[i], i < roots.size() ? roots[i] : std::string()});
    return rows;
}
} // namespace

TEST(ExportNamingModelTest, GateChecksProjectThenRootsThenNames)
{
    // Two inputs for every case; only the project and rows vary.
    const std::vector<ExportNameInput> two{input("/s/Piano_C3.wav"), input("/s/Piano_D3.wav")};
    // Cases trace the order of checks: a blank or punctuation-only project fails first even with
    // blank roots, a missing or unreadable root fails before duplicate names, and names count as
    // duplicates when they differ only in case or in a hyphen versus an underscore; a name of only
    // a space and brackets counts as empty. ExportDestination::none has no project field, so an
    // empty project passes.
    const struct
    {
        const char* label;
        ExportDestination destination;
        AudioNameTarget target;
        std::string project;
        std::vector<std::string> names;
        std::vector<std::string> roots;
        bool open;
        std::string status;
    } cases[] = {
        {"distinct names",
         ExportDestination::soundFont2,
         AudioNameTarget::plain,
         "Piano",
         {"A", "B"},
         {},
         true,
         "Names are unique and ready."},
        {"case only",
         ExportDestination::soundFont2,
         AudioNameTarget::plain,
         "Piano",
         {"Piano A", "piano_a"},
         {},
         false,
         "Check empty or duplicate sample names."},
        {"underscore only",
         ExportDestination::nord,
         AudioNameTarget::plain,
         "Piano",
         {"Soft-C3", "Soft_C3"},
         {},
         false,
         "Check empty or duplicate sample names."},
        {"empty name",
         ExportDestination::nord,
         AudioNameTarget::plain,
         "Piano",
         {"A", " ()"},
         {},
         false,
         "Check empty or duplicate sample names."},
        {"blank project",
         ExportDestination::decentSampler,
         AudioNameTarget::plain,
         "   ",
         {"A", "B"},
         {},
         false,
         "Enter a project name."},
        {"punctuation project",
         ExportDestination::yamaha,
         AudioNameTarget::plain,
         "-._",
         {"A", "B"},
         {},
         false,
         "Enter a project name."},
        {"no project field",
         ExportDestination::none,
         AudioNameTarget::plain,
         "",
         {"A", "B"},
         {},
         true,
         "Names are unique and ready."},
        {"project before roots",
         ExportDestination::nord,
         AudioNameTarget::mainStage,
         " ",
         {"A", "B"},
         {"", ""},
         false,
         "Enter a project name."},
        {"missing root",
         ExportDestination::none,
         AudioNameTarget::mainStage,
         "",
         {"A", "B"},
         {"C3", ""},
         false,
         "Enter a root key for every sample."},
        {"roots before names",
         ExportDestination::none,
         AudioNameTarget::sampleRobot,
         "",
         {"A", "a"},
         {"C3", "x"},
         false,
         "Enter a root key for every sample."},
        // Different names that meet once their note is written in.
        {"same after note",
         ExportDestination::none,
         AudioNameTarget::mainStage,
         "",
         {"Pad_C3", "Pad_D3"},
         {"60", "60"},
         false,
         "Check empty or duplicate sample names."},
        {"distinct after note",
         ExportDestination::none,
         AudioNameTarget::mainStage,
         "",
         {"Pad", "Pad"},
         {"60", "62"},
         true,
         "Names are unique and ready."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The owner project, the last argument, is empty in every case.
        const ExportNamingModel model(two, c.destination, c.target, {});
        const auto gate = model.gate(c.project, rowsOf(c.names, c.roots));
        EXPECT_EQ(gate.open, c.open);
        EXPECT_EQ(gate.status, c.status);
    }
}

TEST(ExportNamingModelTest, RootKeysAreReadAsNotesOrNumbers)
{
    // For mainStage, C3 is 60, so C-2 is 0 and G8 is 127; H reads like B (H3 is 71), flats count
    // (Db3 is 61), and a space, underscore or leading zeros are accepted, while values above 127,
    // an empty text, a note without octave or a number too long for an integer give -1.
    const ExportNamingModel model({input("/s/a.wav")}, ExportDestination::none, AudioNameTarget::mainStage, {});
    const struct
    {
        std::string text;
        int key;
    } cases[] = {
        {"C3", 60},
        {"c3", 60},
        {"C 3", 60},
        {"C_3", 60},
        {"60", 60},
        {"C-2", 0},
        {"G8", 127},
        {"H3", 71},
        {"Db3", 61},
        {"128", -1},
        {"G#8", -1},
        {"", -1},
        {"C", -1},
        {"000000000000000060", 60},
        {"99999999999999999999", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(model.rootValue({"a", c.text}), c.key);
    }

    // The plain target reads no root at all: even C3 gives -1.
    const ExportNamingModel plain({input("/s/a.wav")}, ExportDestination::none, AudioNameTarget::plain, {});
    EXPECT_EQ(plain.rootValue({"a", "C3"}), -1);
}

TEST(ExportNamingModelTest, RowsStartFromSuggestionsAndInputRoots)
{
    // Roots 59 and 71 come with the first two inputs; the third has none.
    const std::vector<ExportNameInput> inputs{input("/s/Bell_B2.wav", 1, true, 59), input("/s/Bell.wav", 1, true, 71),
                                              input("/s/Bell x.wav")};
    // sampleRobot writes B as H: 59 becomes H2 and 71 H3; an input without a root gets an empty
    // cell.
    const ExportNamingModel robot(inputs, ExportDestination::none, AudioNameTarget::sampleRobot, {});
    EXPECT_EQ(robot.suggestedRow(0).rootKey, "H2");
    EXPECT_EQ(robot.suggestedRow(1).rootKey, "H3");
    EXPECT_EQ(robot.suggestedRow(2).rootKey, "");
    // The suggested name is the plan's name for that input.
    EXPECT_EQ(robot.suggestedRow(0).sampleName, robot.plan().names[0]);

    const ExportNamingModel plain(inputs, ExportDestination::none, AudioNameTarget::plain, {});
    // The plain target leaves the root cell empty even when the input has one.
    EXPECT_EQ(plain.suggestedRow(1).rootKey, "");
}

TEST(ExportNamingModelTest, OwnerProjectReplacesSuggestion)
{
    const std::vector<ExportNameInput> inputs{input("/s/Strings/Cello_C2.wav"), input("/s/Strings/Cello_G2.wav")};
    // The project is suggested from the inputs, here "Cello" from Cello_C2 and Cello_G2; a
    // non-empty owner project replaces it.
    EXPECT_EQ(ExportNamingModel(inputs, ExportDestination::nord, AudioNameTarget::plain, {}).plan().project, "Cello");
    EXPECT_EQ(ExportNamingModel(inputs, ExportDestination::nord, AudioNameTarget::plain, "Mine").plan().project,
              "Mine");
}

TEST(ExportNamingModelTest, OutputColumnFollowsDestinationAndTarget)
{
    // Input 0 is a stereo .aif; input 1 is mono with no extension, which the cases at index 1 rely
    // on.
    const std::vector<ExportNameInput> inputs{input("/s/Pad.aif", 2), input("/s/Pad2", 1)};
    // SoundFont names get underscores, a 1-based index (_1 for index 0, _2 for index 1) and L/R
    // halves for stereo; Nord and Decent Sampler add .wav, Yamaha and none keep the source's
    // extension. mainStage replaces or appends the note, sampleRobot writes B3 as H3, and an
    // unreadable root leaves the name alone.
    const struct
    {
        const char* label;
        ExportDestination destination;
        AudioNameTarget target;
        size_t index;
        ExportNamingRow row;
        std::string column;
    } cases[] = {
        {"stereo bank",
         ExportDestination::soundFont2,
         AudioNameTarget::plain,
         0,
         {"Pad C3 V64", ""},
         "Pad_C3_V64_1L / Pad_C3_V64_1R"},
        {"mono bank", ExportDestination::soundFont2, AudioNameTarget::plain, 1, {"Pad C3", ""}, "Pad_C3_2"},
        {"long stereo bank",
         ExportDestination::soundFont2,
         AudioNameTarget::plain,
         0,
         {"Superorchestralstrings C3 V100", ""},
         "Superorc_C3_V100_1L / Superorc_C3_V100_1R"},
        {"nord", ExportDestination::nord, AudioNameTarget::plain, 0, {"Soft Pad", ""}, "Soft_Pad.wav"},
        {"decent", ExportDestination::decentSampler, AudioNameTarget::plain, 1, {"Soft Pad", ""}, "Soft_Pad.wav"},
        {"yamaha keeps extension",
         ExportDestination::yamaha,
         AudioNameTarget::plain,
         0,
         {"Soft Pad", ""},
         "Soft_Pad.aif"},
        {"no extension", ExportDestination::none, AudioNameTarget::plain, 1, {"Soft Pad", ""}, "Soft_Pad"},
        {"note replaced", ExportDestination::none, AudioNameTarget::mainStage, 0, {"Pad_D3", "C3"}, "Pad_C3.aif"},
        {"note appended", ExportDestination::none, AudioNameTarget::mainStage, 0, {"Pad", "61"}, "Pad_C#3.aif"},
        {"sample robot", ExportDestination::none, AudioNameTarget::sampleRobot, 0, {"Pad", "B3"}, "Pad_H3.aif"},
        {"unreadable root", ExportDestination::none, AudioNameTarget::mainStage, 0, {"Pad", "x"}, "Pad.aif"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const ExportNamingModel model(inputs, c.destination, c.target, {});
        const auto column = model.outputColumn(c.index, c.row);
        EXPECT_EQ(column, c.column);
        // Each half of a SoundFont column stays within 19 characters: "Superorchestralstrings" is
        // cut to "Superorc", so "Superorc_C3_V100_1L" is exactly 19.
        if (c.destination == ExportDestination::soundFont2)
        {
            const auto slash = column.find(" / ");
            EXPECT_LE(column.substr(0, slash).size(), 19u);
            if (slash != std::string::npos)
            {
                EXPECT_LE(column.substr(slash + 3).size(), 19u);
            }
        }
    }
}

TEST(ExportNamingModelTest, AcceptHandsOnTrimmedProjectFormattedNamesAndRoots)
{
    const std::vector<ExportNameInput> inputs{input("/s/a.wav"), input("/s/b.wav")};

    const ExportNamingModel plain(inputs, ExportDestination::soundFont2, AudioNameTarget::plain, {});
    // The project loses its spaces and tab at both ends, names get underscores for spaces and
    // hyphens, and the plain target gives -1 for every root.
    const auto result = plain.accept("  Grand Piano \t", rowsOf({"Soft C3", "loud-c3"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->project, "Grand Piano");
    EXPECT_EQ(result->names, (std::vector<std::string>{"Soft_C3", "loud_c3"}));
    EXPECT_EQ(result->rootKeys, (std::vector<int>{-1, -1}));
    // Names equal but for case are refused, as the gate refuses them.
    EXPECT_FALSE(plain.accept("Piano", rowsOf({"Soft", "soft"})));

    const ExportNamingModel keyed(inputs, ExportDestination::none, AudioNameTarget::mainStage, {});
    // Equal names become distinct once their notes are written in: Soft_C3 and Soft_D3, with keys
    // 60 and 62 even for lower-case d3.
    const auto keyedResult = keyed.accept("Hidden", rowsOf({"Soft", "Soft"}, {"C3", "d3"}));
    ASSERT_TRUE(keyedResult);
    EXPECT_EQ(keyedResult->project, "Hidden");
    EXPECT_EQ(keyedResult->names, (std::vector<std::string>{"Soft_C3", "Soft_D3"}));
    EXPECT_EQ(keyedResult->rootKeys, (std::vector<int>{60, 62}));
    // A missing root refuses the whole list.
    EXPECT_FALSE(keyed.accept("Hidden", rowsOf({"Soft", "Other"}, {"C3", ""})));
}

TEST(ExportNamingModelTest, EmptyListIsReadyAndAcceptsEmptyLists)
{
    // No inputs: no project is suggested, the SoundFont project field still needs a name, and then
    // an empty row list is ready.
    const ExportNamingModel model({}, ExportDestination::soundFont2, AudioNameTarget::plain, {});
    EXPECT_EQ(model.plan().project, "");
    EXPECT_EQ(model.gate("", {}).status, "Enter a project name.");
    const auto gate = model.gate("Bank", {});
    EXPECT_TRUE(gate.open);
    EXPECT_EQ(gate.status, "Names are unique and ready.");
    const auto result = model.accept("Bank", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->names.empty());
    EXPECT_TRUE(result->rootKeys.empty());
    EXPECT_EQ(model.summary(), "0 samples included \xC2\xB7 0 without analysis. Originals are never renamed.");
}

TEST(ExportNamingModelTest, SummaryCountsUnanalysedInputs)
{
    const ExportNamingModel model({input("/a.wav", 1, false), input("/b.wav", 1, true), input("/c.wav", 1, false)},
                                  ExportDestination::none, AudioNameTarget::plain, {});
    // Counts all inputs and those with analysed false, here two of three.
    EXPECT_EQ(model.summary(), "3 samples included \xC2\xB7 2 without analysis. Originals are never renamed.");
}

TEST(ExportNamingModelTest, HeightGrowsWithRowsWithinLimits)
{
    // The expected heights rise by 43 per row (386 for three Nord rows, 558 for seven) and stay
    // between 350 and 590, as 0 and 5000 rows show.
    const struct
    {
        size_t rows;
        ExportDestination destination;
        int height;
    } cases[] = {
        {0, ExportDestination::nord, 350},    {2, ExportDestination::none, 350}, {3, ExportDestination::nord, 386},
        {4, ExportDestination::none, 393},    {7, ExportDestination::nord, 558}, {8, ExportDestination::nord, 590},
        {5000, ExportDestination::none, 590},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rows);
        const ExportNamingModel model(std::vector<ExportNameInput>(c.rows, input("/s/a.wav")), c.destination,
                                      AudioNameTarget::plain, {});
        EXPECT_EQ(model.preferredHeight(), c.height);
    }
}

TEST(ExportNamingModelTest, ViewMovesJustFarEnoughToShowTheFocusedRowWhole)
{
    // Row r spans r * 43 up to (r + 1) * 43, end exclusive. A view 369 high at 0 shows rows 0..7 whole
    // (up to 344) and the top 25 pixels of row 8.
    const struct
    {
        const char* label;
        size_t row;
        int viewTop;
        int viewHeight;
        int newTop;
    } cases[] = {
        {"first row, view at the top", 0, 0, 369, 0},
        {"last whole row", 7, 0, 369, 0},
        {"partly shown below becomes the last whole row", 8, 0, 369, 18},     // 9 * 43 - 369
        {"far below becomes the last whole row", 15, 0, 369, 319},            // 16 * 43 - 369
        {"whole in a scrolled view", 10, 319, 369, 319},                      // 430..473 inside 319..688
        {"bottom edge on the view's bottom", 15, 319, 369, 319},              // 688 = 319 + 369
        {"top edge on the view's top", 8, 344, 369, 344},                     // 8 * 43
        {"partly shown above becomes the first whole row", 7, 319, 369, 301}, // 7 * 43
        {"far above becomes the first whole row", 2, 319, 369, 86},
        {"one pixel hidden above", 3, 130, 369, 129},
        {"one pixel hidden below", 3, 0, 171, 1}, // 4 * 43 - 171
        {"view shorter than a row shows its top", 3, 0, 30, 129},
    };
    // The view moves only when the row is not whole: a row ending below puts its bottom on the
    // view's bottom, one starting above puts its top on the view's top, and a row taller than the
    // view shows its top; e.g. row 3 spans 129 to 172, so a view at 130 moves to 129.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ExportNamingModel::viewTopShowing(c.row, c.viewTop, c.viewHeight), c.newTop);
    }
}
} // namespace quillmere

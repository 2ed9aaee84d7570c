/*
 * Tests the pure functions that drive the batch view's controls. These decide which controls are
 * enabled for a given set of inputs, when Save and Return is visible, whether the play button
 * shows Play or Stop, and where the arrow keys move the selection. Each test feeds a table of
 * cases straight to its function, and SCOPED_TRACE names the case that fails.
 */
#include "workspace/BatchControls.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(BatchControls, EnablementFollowsJobsRowsAndReview)
{
    // One column per control: import, save & return, general, export/normalize, undo, previous, next,
    // cancel, play.
    struct Case
    {
        const char* name;
        ControlInputs in;
        bool importLibrary, saveAndReturn, general, exportAll, undo, previous, next, cancel, play;
    };
    // Every case starts from three rows with a sample selected and applies one change, so each row
    // of the table differs from idle only in what its lambda sets.
    const auto inputs = [](auto change)
    {
        ControlInputs in;
        in.rows = 3;
        in.sampleSelected = true;
        change(in);
        return in;
    };
    // These cases require the following. A busy job leaves only cancel on, and play too if a row
    // is loading. An open export chooser or a library save turns everything off. Undo needs
    // normalizeUndo. Previous and next need a review row with a neighbour on that side and go off
    // while sessionIdle is false. Play needs a selected sample.
    const Case cases[] = {
        {"idle with rows", inputs([](ControlInputs&) {}), true, true, true, true, false, false, false, false, true},
        {"no rows", inputs([](ControlInputs& in) { in.rows = 0, in.sampleSelected = false; }), true, false, true, false,
         false, false, false, false, false},
        {"job running", inputs([](ControlInputs& in) { in.busy = true; }), false, false, false, false, false, false,
         false, true, false},
        {"row loading", inputs([](ControlInputs& in) { in.busy = in.loading = true; }), false, false, false, false,
         false, false, false, true, true},
        {"loaded, job over", inputs([](ControlInputs& in) { in.loading = true; }), false, false, true, true, false,
         false, false, false, true},
        {"export chooser open", inputs([](ControlInputs& in) { in.exporting = true; }), false, false, false, false,
         false, false, false, false, false},
        {"library saving", inputs([](ControlInputs& in) { in.librarySaving = true; }), false, false, false, false,
         false, false, false, false, false},
        {"undo available", inputs([](ControlInputs& in) { in.normalizeUndo = true; }), true, true, true, true, true,
         false, false, false, true},
        {"header selected", inputs([](ControlInputs& in) { in.sampleSelected = false; }), true, true, true, true, false,
         false, false, false, false},
        {"review of the first row", inputs([](ControlInputs& in) { in.reviewRow = 0; }), true, true, true, true, false,
         false, true, false, true},
        {"review of the middle row", inputs([](ControlInputs& in) { in.reviewRow = 1; }), true, true, true, true, false,
         true, true, false, true},
        {"review of the last row", inputs([](ControlInputs& in) { in.reviewRow = 2; }), true, true, true, true, false,
         true, false, false, true},
        {"review while the Session analyses",
         inputs([](ControlInputs& in) { in.reviewRow = 1, in.sessionIdle = false; }), true, true, true, true, false,
         false, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // controlStates reads only the inputs, so the same case always yields the same states.
        const auto out = controlStates(c.in);
        EXPECT_EQ(out.importLibrary, c.importLibrary);
        EXPECT_EQ(out.saveAndReturn, c.saveAndReturn);
        EXPECT_EQ(out.general, c.general);
        EXPECT_EQ(out.exportAll, c.exportAll);
        EXPECT_EQ(out.undo, c.undo);
        EXPECT_EQ(out.previous, c.previous);
        EXPECT_EQ(out.next, c.next);
        EXPECT_EQ(out.cancel, c.cancel);
        EXPECT_EQ(out.play, c.play);
    }
}

TEST(BatchControls, SaveAndReturnShowsOnlyForALibraryEditInTheBatchView)
{
    ControlInputs in;
    // Visibility needs both libraryEdit and batchView; each step flips one flag, showing that
    // neither alone is enough.
    in.libraryEdit = true;
    EXPECT_FALSE(controlStates(in).saveAndReturnVisible);
    in.batchView = true;
    EXPECT_TRUE(controlStates(in).saveAndReturnVisible);
    in.libraryEdit = false;
    EXPECT_FALSE(controlStates(in).saveAndReturnVisible);
}

TEST(BatchControls, PlayTurnsToStopForWhatWillOrDoesPlay)
{
    // EXPECT_EQ compares whole faces, so both strings must match.
    const PlayFace play{"Play", "play"};
    const PlayFace stop{"Stop", "stop"};
    // These cases require the following. While loading, Stop shows only if the row is to play once
    // loaded. Otherwise Stop needs playing, with the selected index equal to the loaded one. That
    // includes both being -1, but not a selection of -1 with row 2 loaded.
    const struct
    {
        const char* name;
        bool loading, playWhenLoaded;
        int selected, loaded;
        bool playing;
        PlayFace face;
    } cases[] = {
        {"loading to play", true, true, 2, -1, false, stop},
        {"loading, told not to play", true, false, 2, -1, false, play},
        {"selected row playing", false, true, 2, 2, true, stop},
        {"selected row loaded, silent", false, true, 2, 2, false, play},
        {"another row playing", false, true, 1, 2, true, play},
        {"no selection, nothing loaded, playing", false, true, -1, -1, true, stop},
        {"no selection, a row playing", false, true, -1, 2, true, play},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(playFace(c.loading, c.playWhenLoaded, c.selected, c.loaded, c.playing), c.face);
    }
}

TEST(BatchControls, ArrowsMoveWithinTheList)
{
    const struct
    {
        int selected, lines;
        bool down;
        int line;
    } cases[] = {
        {-1, 5, true, 0}, {-1, 5, false, 0}, {0, 5, false, 0}, {0, 5, true, 1}, {4, 5, true, 4},
        {3, 5, false, 2}, {-1, 0, true, -1}, {7, 5, false, 0}, {0, 1, true, 0},
    };
    for (const auto& c : cases)
    {
        // The trace reads like "3 up of 5", naming the selection, direction and line count.
        SCOPED_TRACE(juce::String(c.selected) + (c.down ? " down" : " up") + " of " + juce::String(c.lines));
        EXPECT_EQ(arrowLine(c.selected, c.lines, c.down), c.line);
    }
}
} // namespace
} // namespace quillmere

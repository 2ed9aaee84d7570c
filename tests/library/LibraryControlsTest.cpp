/*
 * Tests LibraryControls::decide, which maps a Facts snapshot of the library view to the
 * enablement, visibility and captions of its buttons. Facts holds selection, row kind, sample and
 * performance counts, idleness, view role and export state. The static texts title, emptyText and
 * summary are tested as well. Expected enablement is written as one letter string per case, so a
 * single comparison checks all thirteen buttons in order.
 */
#include "library/LibraryControls.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{
using Facts = LibraryControls::Facts;

/** The enabled buttons in button order as a string of letters, "-" for a disabled one:
    Details New Open Save sAve-as add-Current mUltisamples Preview rEplace Rename reMove Yamaha eXport. */
std::string enabled(const LibraryControls& c)
{
    // The order here must match letters below; adding a button means extending both.
    const bool flags[] = {c.importDetails,      c.newLibrary, c.open,    c.save,   c.saveAs, c.addCurrent,
                          c.openInMultisamples, c.preview,    c.replace, c.rename, c.remove, c.exportYamaha,
                          c.exportInstrument};
    const std::string letters = "DNOSACUPERMYX";
    std::string text;
    for (size_t i = 0; i < std::size(flags); ++i)
        text += flags[i] ? letters[i] : '-';
    return text;
}

// The defaults describe an idle library of three performances with no notes; selected -1 means no
// row is selected.
Facts facts(int selected, bool sampleRow, size_t samples, bool notes = false, size_t performances = 3)
{
    Facts f;
    f.performances = performances;
    f.selected = selected;
    f.sampleRow = sampleRow;
    f.selectedSamples = samples;
    f.selectedHasNotes = notes;
    return f;
}
} // namespace

TEST(LibraryControlsTest, EnablementFollowsTheSelectionAndIdleness)
{
    auto busy = facts(0, false, 2, true);
    busy.idle = false;
    auto empty = facts(-1, false, 0, false, 0);

    const struct
    {
        const char* name;
        Facts facts;
        const char* enabled;
    } cases[] = {
        {"nothing selected", facts(-1, false, 0), "-NOSAC-----Y-"},
        {"empty library", empty, "-NOSAC-------"},
        {"Performance with samples", facts(1, false, 2), "-NOSACUPERMYX"},
        {"Performance with notes", facts(1, false, 2, true), "DNOSACUPERMYX"},
        {"retained Yamaha file only", facts(1, false, 0, true), "DNOSAC--ERMY-"},
        {"sample row", facts(1, true, 2), "-NOSAC-P---YX"},
        {"sample row of a Performance with notes", facts(1, true, 2, true), "DNOSAC-P---YX"},
        {"busy", busy, "-------------"},
    };
    // New, Open, Save, Save As and Add Current are on whenever idle, Details needs notes, and the
    // Y export needs at least one performance. Open in Multisamples, Preview and Instrument export
    // need selected samples. Replace, Rename and Remove need a Performance row rather than a
    // sample row.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto controls = LibraryControls::decide(c.facts);
        EXPECT_EQ(enabled(controls), c.enabled);
        // Editable fields follow idleness alone.
        EXPECT_EQ(controls.fields, c.facts.idle);
    }
}

TEST(LibraryControlsTest, CaptionsFollowTheRowKindAndTheFirstPerformancesVersion)
{
    const auto performance = LibraryControls::decide(facts(0, false, 1));
    EXPECT_EQ(performance.previewCaption, "Preview / Samples");
    EXPECT_EQ(performance.exportCaption, "Export Instrument...");
    const auto sample = LibraryControls::decide(facts(0, true, 1));
    EXPECT_EQ(sample.previewCaption, "Preview Sample");
    EXPECT_EQ(sample.exportCaption, "Export Sample...");

    // Of these versions only 5.0.1 switches the caption to .X8L; an empty version, a bare 5 and
    // 15.0 keep .X7L.
    for (const auto& [version, caption] :
         std::initializer_list<std::pair<std::string, std::string>>{{"", "Export Yamaha Library (.X7L)..."},
                                                                    {"4.0.5", "Export Yamaha Library (.X7L)..."},
                                                                    {"5.0.1", "Export Yamaha Library (.X8L)..."},
                                                                    {"5", "Export Yamaha Library (.X7L)..."},
                                                                    {"15.0", "Export Yamaha Library (.X7L)..."}})
    {
        SCOPED_TRACE(version);
        auto f = facts(-1, false, 0);
        f.firstNativeVersion = version;
        EXPECT_EQ(LibraryControls::decide(f).yamahaCaption, caption);
    }
}

TEST(LibraryControlsTest, ARunningYamahaExportCanBeCancelledFromItsButton)
{
    auto f = facts(0, false, 2);
    f.idle = false;
    f.exportingYamaha = true;
    // While that export runs its button stays the only enabled one, with a cancel caption, even
    // though busy disables everything else.
    const auto controls = LibraryControls::decide(f);
    EXPECT_EQ(enabled(controls), "-----------Y-");
    EXPECT_EQ(controls.yamahaCaption, "Cancel Yamaha Export");
}

TEST(LibraryControlsTest, ViewsShowTheirButtonsAndTexts)
{
    const struct
    {
        bool instrumentView, yamahaRole;
        const char* title;
        bool exportShown, yamahaShown;
        const char* empty;
    } cases[] = {
        {true, false, "Instrument Library", true, false, "Open a library or add current multisamples."},
        {false, false, "Source Library", false, false, "Open a library or add current multisamples."},
        {false, true, "Yamaha Library", false, true, "Drop a performance here"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto f = facts(-1, false, 0);
        f.instrumentView = c.instrumentView;
        f.yamahaRole = c.yamahaRole;
        const auto controls = LibraryControls::decide(f);
        // title and emptyText depend only on the role flags, not on decide.
        EXPECT_EQ(LibraryControls::title(c.instrumentView, c.yamahaRole), c.title);
        EXPECT_EQ(controls.exportInstrumentShown, c.exportShown);
        EXPECT_EQ(controls.exportYamahaShown, c.yamahaShown);
        EXPECT_EQ(LibraryControls::emptyText(c.yamahaRole), c.empty);
    }

    // The count picks singular or plural, the second flag picks instruments or performances, and
    // the third appends the unsaved-changes note.
    EXPECT_EQ(LibraryControls::summary(0, true, false), "0 instruments");
    EXPECT_EQ(LibraryControls::summary(1, true, false), "1 instrument");
    EXPECT_EQ(LibraryControls::summary(1, false, true), "1 performance - unsaved changes");
    EXPECT_EQ(LibraryControls::summary(12, false, false), "12 performances");
}
} // namespace quillmere

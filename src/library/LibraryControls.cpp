/*
 * Derives the library panel's enabled and shown states and its captions from one Facts snapshot,
 * along with the small texts the panel paints. decide combines the selection kind with idle for
 * each control. The Yamaha button is the exception: while a Yamaha export runs it stays enabled
 * and turns into that export's cancel button.
 */
#include "library/LibraryControls.h"

namespace quillmere
{
LibraryControls LibraryControls::decide(const Facts& facts)
{
    const bool idle = facts.idle;
    // A sample row still carries its parent's index in selected, so only sampleRow tells the two
    // kinds of row apart.
    const bool performanceRow = facts.selected >= 0 && ! facts.sampleRow;
    const bool sampleRow = facts.selected >= 0 && facts.sampleRow;
    // A sample row is playable by itself; a performance row is playable only when it holds at
    // least one sample.
    const bool playable = idle && (sampleRow || (performanceRow && facts.selectedSamples > 0));

    LibraryControls c;
    c.importDetails = idle && facts.selected >= 0 && facts.selectedHasNotes;
    c.newLibrary = idle;
    c.open = idle;
    c.save = idle;
    c.saveAs = idle;
    c.addCurrent = idle;
    c.openInMultisamples = idle && performanceRow && facts.selectedSamples > 0;
    c.preview = playable;
    c.replace = idle && performanceRow;
    c.rename = idle && performanceRow;
    c.remove = idle && performanceRow;
    c.exportInstrument = playable;
    c.fields = idle;

    // Visibility follows only the panel's role and view, not idle, so buttons keep their places
    // while a job runs.
    c.exportYamahaShown = facts.yamahaRole;
    c.exportInstrumentShown = facts.instrumentView;

    c.previewCaption = sampleRow ? "Preview Sample" : "Preview / Samples";
    c.exportCaption = sampleRow ? "Export Sample..." : "Export Instrument...";
    if (facts.exportingYamaha)
    {
        // The one control that works while its job runs: a stuck or unwanted export can be stopped.
        c.exportYamaha = true;
        c.yamahaCaption = "Cancel Yamaha Export";
    }
    else
    {
        c.exportYamaha = idle && facts.performances > 0;
        // Example: with firstNativeVersion "5.0" the caption reads "Export Yamaha Library
        // (.X8L)...".
        c.yamahaCaption = "Export Yamaha Library (" + yamahaExtension(facts.firstNativeVersion) + ")...";
    }
    return c;
}

std::string LibraryControls::yamahaExtension(const std::string& firstNativeVersion)
{
    // rfind from position 0 is only a prefix test: "5.1" matches, "15.0" does not.
    return firstNativeVersion.rfind("5.", 0) == 0 ? ".X8L" : ".X7L";
}

std::string LibraryControls::title(bool instrumentView, bool yamahaRole)
{
    if (instrumentView)
        return "Instrument Library";
    return yamahaRole ? "Yamaha Library" : "Source Library";
}

std::string LibraryControls::summary(size_t performances, bool instrumentView, bool modified)
{
    // Example: 1 gives "1 performance", 0 gives "0 performances", and modified adds " - unsaved
    // changes" after the plural.
    std::string text = std::to_string(performances) + (instrumentView ? " instrument" : " performance");
    if (performances != 1)
        text += "s";
    if (modified)
        text += " - unsaved changes";
    return text;
}

std::string LibraryControls::emptyText(bool yamahaRole)
{
    return yamahaRole ? "Drop a performance here" : "Open a library or add current multisamples.";
}
} // namespace quillmere

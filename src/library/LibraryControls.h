#pragma once

#include <cstddef>
#include <string>

namespace quillmere
{
/** The rules behind a library panel's thirteen buttons, its name field and its painted texts: which
    controls are enabled and shown, and the captions that change with the selection. Pure functions of
    the facts below; any thread. */
struct LibraryControls
{
    /** What the controls depend on. */
    struct Facts
    {
        bool idle = true;             // no job, preset listing, chooser or dialog is running
        bool exportingYamaha = false; // the running job is a Yamaha export (its button then cancels it)
        bool instrumentView = false;
        bool yamahaRole = false;
        size_t performances = 0;
        int selected = -1;      // the selected row's Performance (a sample row gives its parent); -1: none
        bool sampleRow = false; // the selected row is a sample row
        size_t selectedSamples = 0;
        bool selectedHasNotes = false;  // the selected Performance has import notes
        std::string firstNativeVersion; // of the first Performance
    };

    // Enabled, in the order of the buttons.
    bool importDetails = false;
    bool newLibrary = false;
    bool open = false;
    bool save = false;
    bool saveAs = false;
    bool addCurrent = false;
    bool openInMultisamples = false;
    bool preview = false;
    bool replace = false;
    bool rename = false;
    bool remove = false;
    bool exportYamaha = false;
    bool exportInstrument = false;
    bool fields = false; // the name editor and the list

    // Shown.
    bool exportYamahaShown = false;
    bool exportInstrumentShown = false;

    std::string previewCaption;
    std::string exportCaption;
    std::string yamahaCaption;

    static LibraryControls decide(const Facts& facts);

    /** ".X8L" when the first Performance's Yamaha version begins "5.", else ".X7L" (also for an empty
        library): the file a Yamaha export of the library makes. */
    static std::string yamahaExtension(const std::string& firstNativeVersion);

    /** The panel's heading: "Instrument Library", "Yamaha Library" or "Source Library". */
    static std::string title(bool instrumentView, bool yamahaRole);

    /** "3 instruments" / "1 performance" ..., followed by " - unsaved changes" when modified. */
    static std::string summary(size_t performances, bool instrumentView, bool modified);

    /** What an empty list says. */
    static std::string emptyText(bool yamahaRole);
};
} // namespace quillmere

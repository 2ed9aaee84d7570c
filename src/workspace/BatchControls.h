#pragma once

#include <juce_core/juce_core.h>

namespace quillmere
{
/** What the workspace's timer knows on a tick when it decides the controls. */
struct ControlInputs
{
    bool busy = false;          // a worker job runs
    bool exporting = false;     // Export All's target chooser is open
    bool librarySaving = false; // "Save & Return to Library" runs
    bool loading = false;       // a row load was started and not yet applied
    bool sessionIdle = true;    // the Session is neither loading nor analysing
    bool batchView = false;
    bool libraryEdit = false;   // the rows came from a library Performance opened for editing
    bool normalizeUndo = false; // Normalize All can be undone
    int rows = 0;
    int reviewRow = -1;
    bool sampleSelected = false; // the selected list line is a sample line
};

/** Enablement of every workspace control, and the one visibility the timer decides. */
struct ControlStates
{
    bool importLibrary = false;
    bool saveAndReturn = false; // also its "primary" property
    bool saveAndReturnVisible = false;
    bool general = false;   // views, add, analyse, select, skip, options, destination, editor, list
    bool exportAll = false; // also Normalize All, its mode and its target
    bool undo = false;
    bool previous = false;
    bool next = false;
    bool cancel = false;
    bool play = false;
};

/** Nothing starts while a job, an export choice or a library save runs; rows-bound controls need rows;
    stepping a review needs an idle Session; Cancel is for a running job; Play also works while a row
    loads, where it decides whether the row plays once loaded. */
ControlStates controlStates(const ControlInputs& in);

/** Caption and "icon" of the Play button. */
struct PlayFace
{
    juce::String text;
    juce::String icon;

    friend bool operator==(const PlayFace&, const PlayFace&) = default;
};

/** "Stop" while a load that will play runs, and while the Session plays the row of the selected line
    (selectedRow -1 when no sample line is selected, matching loadedRow -1); "Play" otherwise. */
PlayFace playFace(bool loading, bool playWhenLoaded, int selectedRow, int loadedRow, bool playing);

/** The list line an up or down arrow selects: the next one in its direction, held within the list; line
    0 when none is selected; -1 when the list is empty. */
int arrowLine(int selected, int lines, bool down);
} // namespace quillmere

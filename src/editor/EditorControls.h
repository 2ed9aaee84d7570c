#pragma once

#include "engine/model/EditorState.h"

namespace quillmere
{
/** What the editor screen shows of a state besides values: which widgets are enabled, which of the two
    loop buttons is the main action, and which widgets belong on screen. A pure function of the state
    and the few facts that live outside it, so the whole table is tested without a window. */
struct EditorControls
{
    /** Facts the rules need that the EditorState does not hold. */
    struct Context
    {
        bool assignmentMode = false; // the workspace edits a multisample assignment in the editor
        bool canUndoEdit = false;    // Session::canUndoEdit()
        int markerId = 2;            // selected id of the marker box: 1 Start, 2 Loop Start, 3 Loop End, 4 End
    };

    // Enabled states.
    bool normalize = false;      // "Normalize" and its target slider
    bool undoNormalize = false;  // "Undo" of the normalisation
    bool fileBpm = false;        // the file BPM field
    bool detect = false;         // "Detect" (tempo window)
    bool markerFields = false;   // the four sample and four seconds fields
    bool transport = false;      // "Play", "Play Loop", "Play Seam"
    bool markerCommands = false; // "Reset Markers", "Revert to Saved" and the four nudge buttons
    bool removeFile = false;
    bool dropArea = false;
    bool open = false;
    bool resetEmbedded = false;
    bool removeSilence = false;
    bool undoEdit = false;
    bool loopFromMarkers = false; // "Select Loop", "Set Loop from Trim", "Loop Entire File"
    bool snapZero = false;
    bool metadata = false; // "File Metadata..."
    bool fileName = false;
    bool findLoop = false; // "Find Loop" and "Analyze Again"
    bool fullWaveform = false;
    bool cancel = false;        // "Cancel" / "Dismiss"
    bool stepProposals = false; // "Previous" and "Next"
    bool applyLoop = false;
    bool autoCrossfade = false;
    bool crossfadeWidgets = false; // the X-Fade slider and the curve box
    bool markerBox = false;
    bool fileList = false;
    bool saveAs = false;    // "Save As..." and "Export..."
    bool fileViews = false; // "Loop Seam..." and "Loop Overlay"
    bool addAudio = false;
    bool bypass = false;
    bool folderBrowser = false; // the folder tree and "Places"

    // Theme: the main action of the loop row.
    bool findLoopPrimary = false;
    bool applyLoopPrimary = false;

    // Visibility.
    bool addAudioShown = false; // "Add Audio" stands over the waveform only while no file is loaded

    static EditorControls decide(const EditorState& state, const Context& context);

    friend bool operator==(const EditorControls&, const EditorControls&) = default;
};
} // namespace quillmere

/*
 * Pure functions that turn a snapshot of workspace state into three things: which controls are
 * enabled, the Play button's caption and icon, and the line an arrow key moves to. No state is
 * kept, so the timer can call them on every tick.
 */
#include "workspace/BatchControls.h"

#include <algorithm>

namespace quillmere
{
ControlStates controlStates(const ControlInputs& in)
{
    // idle excludes running work; ready additionally excludes a pending row load, which only
    // imports and Save & Return wait for.
    const bool idle = ! in.busy && ! in.exporting && ! in.librarySaving;
    const bool ready = idle && ! in.loading;
    const bool rows = in.rows > 0;

    ControlStates out;
    out.importLibrary = ready;
    out.saveAndReturn = ready && rows;
    out.saveAndReturnVisible = in.batchView && in.libraryEdit;
    out.general = idle;
    out.exportAll = idle && rows;
    out.undo = idle && in.normalizeUndo;
    out.previous = idle && in.sessionIdle && in.reviewRow > 0;
    // Next needs a line after the one under review. With 5 rows and reviewRow 4, 4 + 1 < 5 fails;
    // a reviewRow of -1 disables it.
    out.next = idle && in.sessionIdle && in.reviewRow >= 0 && in.reviewRow + 1 < in.rows;
    out.cancel = in.busy;
    // Play stays enabled during a load even though nothing is idle, so the user can toggle whether
    // the row plays once loaded.
    out.play = in.loading || (idle && in.sampleSelected);
    return out;
}

PlayFace playFace(bool loading, bool playWhenLoaded, int selectedRow, int loadedRow, bool playing)
{
    const PlayFace play{"Play", "play"};
    const PlayFace stop{"Stop", "stop"};
    // A load that will play shows Stop before anything is actually playing.
    if (loading && playWhenLoaded)
        return stop;
    if (selectedRow == loadedRow && playing)
        return stop;
    return play;
}

int arrowLine(int selected, int lines, bool down)
{
    if (lines <= 0)
        return -1;
    if (selected < 0 || selected >= lines)
        return 0;
    return std::clamp(selected + (down ? 1 : -1), 0, lines - 1);
}
} // namespace quillmere

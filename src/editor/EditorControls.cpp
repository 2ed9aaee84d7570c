/*
 * Derives every enable, emphasis and visibility flag of the editor screen in one pass from the
 * EditorState and the Context. The flags build on three levels: a file is loaded, ready (loaded
 * and not busy), and idle (ready and not analyzing). Assignment mode additionally locks the
 * widgets that change or open files. Nothing in the state is changed; the only work beyond reading
 * is a trial reset on a copy of the model.
 */
#include "editor/EditorControls.h"

#include "editor/EditorTerms.h"

namespace quillmere
{
EditorControls EditorControls::decide(const EditorState& state, const Context& context)
{
    const bool file = state.source != nullptr;
    const bool busy = state.busy;
    const bool ready = file && ! busy;
    const bool idle = ready && ! state.analyzing;
    const bool rhythm = state.analysis.rhythm();
    // Proposals count only with at least one candidate and while not busy.
    const bool hasProposals = state.proposals != nullptr && ! state.proposals->candidates.empty() && ! busy;
    const bool manual = hasProposals && state.proposals->manual;
    const bool assigning = context.assignmentMode;

    EditorControls c;
    c.normalize = idle;
    c.undoNormalize = idle && state.normalize.undoGain.has_value();
    c.fileBpm = ready;
    c.detect = idle;
    c.markerFields = ready;
    c.transport = ready;
    c.markerCommands = ready;
    c.removeFile = ready && ! assigning;
    c.dropArea = ! busy && ! assigning;
    c.open = ! busy && ! assigning;

    if (ready)
    {
        // Whether the file's embedded loop could be taken again: tried on a scratch copy.
        auto scratch = state.model;
        // Only reset's bool result is kept; the copy is dropped, so state.model stays unchanged.
        c.resetEmbedded = scratch.reset(state.source->embeddedLoop, state.frameCount());
    }

    c.removeSilence = idle;
    c.undoEdit = idle && (context.canUndoEdit || state.trimUndo.has_value());
    c.loopFromMarkers = ready;
    // Zero-crossing snap applies only to Loop Start (2) and Loop End (3).
    c.snapZero = ready && (context.markerId == 2 || context.markerId == 3);
    c.metadata = file;
    c.fileName = ready && ! assigning;
    c.findLoop = idle;
    c.fullWaveform = ready;
    // Cancel needs neither a file nor a non-busy state, so a running analysis can always be
    // stopped.
    c.cancel = state.analyzing || state.candidateActive;
    c.stepProposals = hasProposals && ! manual;
    c.applyLoop = hasProposals && state.candidateActive;
    c.autoCrossfade = idle && ! rhythm;
    c.crossfadeWidgets = ready && ! rhythm;
    c.markerBox = ready;
    c.fileList = ! assigning;
    c.saveAs = idle && ! state.candidateActive && ! state.normalize.previewing && ! assigning;
    c.fileViews = file;
    c.addAudio = ! busy && ! assigning;
    // Bypass needs an active crossfade of at least one sample.
    c.bypass = ready && activeCrossfade(state).fade >= 1 && ! rhythm;
    c.folderBrowser = ! assigning && ! busy;

    // Exactly one of the two loop buttons is the main action at any time.
    c.findLoopPrimary = ! state.candidateActive;
    c.applyLoopPrimary = state.candidateActive;

    c.addAudioShown = ! file;
    return c;
}
} // namespace quillmere

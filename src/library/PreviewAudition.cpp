/*
 * Runs the audition of a library sample as a polled state machine. start stores the note. Each
 * poll compares the preview Session's view with the pending sample and answers wait, open, play or
 * fail. A play or fail answer ends the pending state. playable turns a sample's stored state into
 * one the Session can play from the loaded file.
 */
#include "library/PreviewAudition.h"

#include "engine/analysis/Normalization.h"

#include <stdexcept>

namespace quillmere
{
int PreviewAudition::rootOf(const ExportItem& sample)
{
    return sample.state.mapping ? sample.state.mapping->root : 60;
}

EditorState PreviewAudition::playable(const ExportItem& sample, std::shared_ptr<const AudioFileModel> loaded)
{
    auto state = sample.state;
    state.source = std::move(loaded);
    // The model is rebuilt by Normalization::bounds from the state with the loaded source
    // attached, not kept from the stored state.
    state.model = Normalization::bounds(state);
    if (state.candidateActive)
    {
        state.crossfade = state.candidateCrossfade;
        state.hasLoop = true;
    }
    state.candidateActive = false;
    state.proposals.reset();
    if (state.mapping && ! state.mapping->loopOn)
        state.hasLoop = false;
    return state;
}

void PreviewAudition::start(Note note)
{
    pending = std::move(note);
    requested.reset();
    current = Phase::waiting;
}

void PreviewAudition::stop() noexcept
{
    pending.reset();
    current = Phase::idle;
}

PreviewAudition::Step PreviewAudition::poll(const EditorState& view)
{
    // With nothing pending, which includes the playing phase, every poll answers wait.
    if (! pending || view.busy)
        return {};

    const std::filesystem::path file = pending->sample.sourcePath;
    Step step;
    if (view.source && view.source->path == file)
    {
        if (view.source->fingerprint != pending->sample.sourceSha256)
        {
            step.kind = Step::Kind::fail;
            step.status = sampleChanged;
            return finish(std::move(step));
        }
        try
        {
            step.state = playable(pending->sample, view.source);
        }
        catch (const std::exception& failure)
        {
            step.kind = Step::Kind::fail;
            step.status = failure.what();
            return finish(std::move(step));
        }
        step.kind = Step::Kind::play;
        step.note = pending->note;
        // With no mapping, the root is the note itself, so the key plays untransposed; rootOf
        // would give 60 instead.
        step.root = step.state.mapping ? step.state.mapping->root : pending->note;
        step.velocity = pending->velocity;
        pending.reset();
        current = Phase::playing;
        return step;
    }

    if (requested == file)
    {
        // The open this audition asked for has finished without loading the sample: the Session's
        // status says why.
        step.kind = Step::Kind::fail;
        step.status = view.status;
        return finish(std::move(step));
    }
    // start clears requested, so each new audition asks for one open even for a file that was
    // opened before.
    requested = file;
    step.kind = Step::Kind::open;
    step.file = file;
    return step;
}

PreviewAudition::Step PreviewAudition::finish(Step step)
{
    stop();
    return step;
}
} // namespace quillmere

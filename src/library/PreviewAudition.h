#pragma once

#include "engine/model/EditorState.h"
#include "instrument/ExportItem.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere
{
/** The audition of one library sample through a preview Session, as a state machine that owns no
    Session: the owner polls it with the Session's view and carries out the step it returns.

    - idle: nothing pending;
    - waiting: a note is pending; the Session is asked to open the sample's file once, and only while
      it is not busy, so that its status after a failed open is that open's, never an earlier one's;
    - playing: the sample was restored into the Session and the note sent; the Session's playing flag
      tells whether the voice still sounds.

    stop() returns to idle from any phase; start() restarts from waiting. A plain value; the library
    panel uses it on the message thread. */
class PreviewAudition
{
public:
    enum class Phase
    {
        idle,
        waiting,
        playing,
    };

    /** One audition: the sample, the key to play and its velocity (1 to 127). */
    struct Note
    {
        ExportItem sample;
        int note = 60;
        int velocity = 100;
    };

    /** What the owner does with the preview Session after a poll. */
    struct Step
    {
        enum class Kind
        {
            wait, // nothing now; poll again
            open, // Session::open(file)
            play, // Session::restore(state), then Session::auditionInstrument(note, root, velocity, gate)
            fail, // show status; the audition is over (the owner also stops the Session's playback)
        };

        Kind kind = Kind::wait;
        std::filesystem::path file;
        EditorState state;
        int note = 60;
        int root = 60;
        int velocity = 100;
        std::string status;
    };

    static constexpr const char* sampleChanged = "Library sample changed; reopen the project.";

    /** The key a sample plays untransposed: its mapping's root, else 60. */
    static int rootOf(const ExportItem& sample);

    /** The sample's stored state ready to play from the loaded file: the loop in force (a proposal that
        was active becomes the loop, with its crossfade), no proposals, and no loop when the mapping
        says the zone does not loop. Throws std::out_of_range when an active proposal does not exist. */
    static EditorState playable(const ExportItem& sample, std::shared_ptr<const AudioFileModel> loaded);

    /** A new audition: waiting, with no open asked for yet. */
    void start(Note note);

    /** Back to idle: the pending note is dropped. */
    void stop() noexcept;

    /** One poll with the preview Session's current view. */
    Step poll(const EditorState& view);

    Phase phase() const noexcept { return current; }
    bool isPending() const noexcept { return pending.has_value(); }

private:
    Step finish(Step step);

    Phase current = Phase::idle;
    std::optional<Note> pending;
    std::optional<std::filesystem::path> requested; // the file the Session was last asked to open
};
} // namespace quillmere

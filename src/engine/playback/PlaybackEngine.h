#pragma once

#include "engine/model/LoopModel.h"
#include "engine/phrase/AudioAsset.h"
#include "engine/playback/Audition.h"

#include <cstdint>

namespace quillmere
{
/** Plays the one sample a Session holds: once from Start to End, or looping between Loop Start and
    Loop End with the loop's crossfade sounding as the saved file will, or the loop seam in a repeating
    window, with an optional metronome click. The source is read in place at any ratio of source rate
    to device rate (linear interpolation); a change of the crossfade while playing is crossfaded over
    10 ms instead of jumping.

    Threads: only the audio thread calls anything here, from the Session's audio callback; the
    defaults are in place before that callback is registered. Nothing allocates, locks, blocks or
    throws. The bound audio is not owned: the playback snapshot that the Session holds keeps it alive
    for as long as it is bound.

    The Session drives it through operations only: prepare when the device starts, setPitch per
    command, bind and start or stop, setBypass and setTempoPreview per block, then render. */
class PlaybackEngine
{
public:
    /** One read head. */
    struct Voice
    {
        CrossfadeSettings crossfade; // in force for this head
        double position = 0.0;       // fractional frame index into the source
        bool wrapped = false;        // transition mode: the head is in the window after the restart
    };

    double seamBeforeMs = 500.0; // transition window before Loop End, in source time
    double seamAfterMs = 500.0;  // transition window after the restart
    const harrowgleam::AudioAsset* asset = nullptr;
    LoopModel model{};
    CrossfadeSettings crossfade; // fade already limited by bind
    Voice voice;                 // the head that is heard
    Voice previous;              // the head before a crossfade change, heard only during a de-click
    Audition mode = Audition::stop;
    double deviceRate = 44100.0;
    double step = 1.0;  // source frames per output frame
    double pitch = 1.0; // pitch ratio of the last command
    int32_t declickRemaining = 0;
    int32_t declickLength = 1;
    bool playing = false;
    bool bypass = false; // A/B: the loop plays without its crossfade
    double clickBpm = 0.0;
    double clickOffset = 0.0; // time of a click in seconds of source time
    double clickGain = 1.0;   // playback gain the click is divided by
    double clickLevel = 0.0;  // 0..1
    bool clickOn = false;     // the click is armed

    /** Takes the device's rate: output frames per second, 44,100 when the device reports none. */
    void prepare(double sampleRate) noexcept;

    /** The pitch ratio of the next note or command (1 for plain playback); the step follows it. */
    void setPitch(double ratio) noexcept;

    /** A/B: the loop plays without its crossfade while on; a change reaches a running head through
        the de-click. */
    void setBypass(bool on) noexcept { bypass = on; }

    /** Stops the head at once, with any de-click and the click. */
    void stop() noexcept;

    /** Binds new material. The same asset, mode and positions leave a running head alone (a new
        crossfade then reaches it through the de-click); a changed mode or loop keeps it running only
        while it lies in the new playable range; another asset, or material that cannot play in the
        mode, stops it. */
    void bind(const harrowgleam::AudioAsset* newAsset, LoopModel newModel, Audition newMode,
              CrossfadeSettings newCrossfade) noexcept;

    /** Puts the head at the mode's starting point and lets it run when the bound material can play. */
    void start() noexcept;

    /** Overwrites frames 0 to numFrames - 1 of each channel while the head runs. Frames after the head
        stops are left as they are, so the caller passes cleared buffers. Null channel pointers are
        skipped; an output channel beyond the source's last channel plays the last one. */
    void render(float* const* channels, int numChannels, int numFrames) noexcept;

    /** Arms the click for a finite offset, a finite bpm in 1..999 and a finite gain above 0, and
        disarms it otherwise; the level then ramps over 5 ms. The gain is the playback gain applied
        after the engine, which the click is divided by so that it keeps its level. */
    void setTempoPreview(double bpm, double offsetSeconds, bool enabled, double gain) noexcept;

    /** The bound crossfade, without its fade while bypass is set. */
    CrossfadeSettings desiredFade() const noexcept;

    /** Plain linear interpolation of one channel, the position held inside the audio and the second
        neighbour inside End; 0 without audio. */
    float sample(int channel, double position) const noexcept;

    /** Wraps, or in transition mode moves through the seam window, a head about to be read.
        Returns false when the head has played to End in playFile mode, or when the seam window is
        empty. */
    bool advance(Voice& head) const noexcept;

    /** One output sample of a head: the loop read with its crossfade, and the seam window's edge
        ramps in transition mode. */
    float value(const Voice& head, int channel) const noexcept;

    /** The next click sample; one call per output frame, moving the click level on by one frame. */
    float tempoClick() noexcept;

private:
    struct SeamWindow
    {
        double preStart;
        double restart;
        double postEnd;
    };

    bool canPlay() const noexcept;
    SeamWindow seamWindow(const Voice& head) const noexcept;
};
} // namespace quillmere

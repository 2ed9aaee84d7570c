#pragma once

#include "support/TempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::test
{
/** A note of the given key and velocity held for the given ticks (480 per beat, 120 beats per
    minute), as a one-track standard MIDI file. */
std::string midiNote(int key, int ticks, int velocity = 100);

/** One note of a MIDI file: key and velocity, from tick start for ticks (480 per beat), after a
    change to program when that is not negative. */
struct MidiNote
{
    int key = 60;
    int velocity = 100;
    int start = 0;
    int ticks = 480;
    int program = -1;
};

/** A one-track standard MIDI file (480 ticks per beat, 120 beats per minute) that plays the notes on
    a MIDI channel (0-15, 9 being the drum channel) of bank (0-127; not selected on the drum channel,
    whose bank a synthesiser chooses itself). Each note starts in silence: all sound of the notes
    before it, their releases too, is cut a quarter of a second (240 ticks) before its start. */
std::string midiNotes(int channel, int bank, const std::vector<MidiNote>& notes);

/** FluidSynth's rendering of MIDI through a bank: its messages and both channels. */
struct Rendering
{
    std::string messages;
    std::vector<float> left;
    std::vector<float> right;
};

/** Renders one note through the bank with FluidSynth (44.1 kHz, no reverb or chorus, gain 1) into a
    file in folder and reads it back. The warning that the bank has no drum kit for MIDI channel 10
    is left out of the messages: a one-preset instrument bank has none. */
Rendering renderWithFluidSynth(const TempFolder& folder, const std::filesystem::path& bank, int key, int ticks,
                               int velocity = 100);

/** renderWithFluidSynth of a whole MIDI file (as midiNotes makes). */
Rendering renderMidiWithFluidSynth(const TempFolder& folder, const std::filesystem::path& bank,
                                   const std::string& midi);
} // namespace quillmere::test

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

/** FluidSynth's rendering of a note through the bank: its messages and the left channel. */
struct Rendering
{
    std::string messages;
    std::vector<float> left;
};

/** Renders one note through the bank with FluidSynth (44.1 kHz, no reverb or chorus, gain 1) into a
    file in folder and reads it back. The warning that the bank has no drum kit for MIDI channel 10
    is left out of the messages: a one-preset instrument bank has none. */
Rendering renderWithFluidSynth(const TempFolder& folder, const std::filesystem::path& bank, int key, int ticks,
                               int velocity = 100);
} // namespace quillmere::test

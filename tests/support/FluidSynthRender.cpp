/*
 * Builds standard MIDI files in memory and renders them through fluidsynth into a WAV file in a
 * temporary folder, which JUCE reads back. midiNote and midiNotes collect (tick, bytes) events,
 * and midiFile orders them and writes the header and track. renderMidiWithFluidSynth then writes
 * the file, runs the tool, filters its messages and returns both channels.
 */
#include "support/FluidSynthRender.h"

#include "support/RunCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace quillmere::test
{
namespace
{
/** A one-track standard MIDI file (480 ticks per beat) of events: (tick, bytes) in order of time. */
std::string midiFile(std::vector<std::pair<int, std::string>> events)
{
    // Stable sorting keeps events of one tick in the order they were added, so a program change
    // stays before its note-on.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string track;
    const auto delta = [&track](int value)
    {
        // Variable-length delta: 7 bits per byte, most significant first, with the high bit set on
        // all but the last; 480 becomes 0x83 0x60.
        std::string bytes(1, static_cast<char>(value & 0x7F));
        for (value >>= 7; value > 0; value >>= 7)
            bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
        track += bytes;
    };
    int now = 0;
    for (const auto& [tick, bytes] : events)
    {
        delta(tick - now);
        track += bytes;
        now = tick;
    }
    // One beat of silence after the last event, before the end-of-track meta event.
    delta(480);
    track += {'\xFF', '\x2F', '\x00'};
    const auto size = track.size();
    // The 14-byte header declares format 0, one track and 480 ticks per beat; the track length
    // follows big-endian.
    return std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14) + "MTrk" +
           std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                       static_cast<char>(size)} +
           track;
}

std::string message(int status, int first, int second)
{
    return {static_cast<char>(status), static_cast<char>(first), static_cast<char>(second)};
}
} // namespace

std::string midiNote(int key, int ticks, int velocity)
{
    return midiFile({{0, message(0x90, key, velocity)}, {ticks, message(0x80, key, 0)}});
}

std::string midiNotes(int channel, int bank, const std::vector<MidiNote>& notes)
{
    std::vector<std::pair<int, std::string>> events;
    if (channel != 9)
        events.emplace_back(0, message(0xB0 | channel, 0, bank));
    for (const auto& note : notes)
    {
        // Clamped at tick 0, so an early note's cut shares tick 0 with the bank select and stays
        // after it.
        events.emplace_back(std::max(0, note.start - 240), message(0xB0 | channel, 120, 0)); // all sound off
        if (note.program >= 0)
            events.emplace_back(note.start,
                                std::string{static_cast<char>(0xC0 | channel), static_cast<char>(note.program)});
        events.emplace_back(note.start, message(0x90 | channel, note.key, note.velocity));
        events.emplace_back(note.start + note.ticks, message(0x80 | channel, note.key, 0));
    }
    return midiFile(std::move(events));
}

Rendering renderWithFluidSynth(const TempFolder& folder, const std::filesystem::path& bank, int key, int ticks,
                               int velocity)
{
    return renderMidiWithFluidSynth(folder, bank, midiNote(key, ticks, velocity));
}

Rendering renderMidiWithFluidSynth(const TempFolder& folder, const std::filesystem::path& bank, const std::string& midi)
{
    std::ofstream(folder / "note.mid", std::ios::binary) << midi;
    const auto output = folder / "fluid.wav";
    const auto run =
        runCommand("fluidsynth -ni -q -R 0 -C 0 -g 1 -O float -F " + shellQuoted(output.string()) + " -r 44100 " +
                   shellQuoted(bank.string()) + " " + shellQuoted((folder / "note.mid").string()));
    EXPECT_EQ(run.status, 0) << run.output;

    // FluidSynth looks for a drum kit (bank 128) for MIDI channel 10 in every bank it loads; a
    // one-preset instrument bank has none, which says nothing about the bank's validity.
    std::istringstream lines(run.output);
    Rendering rendering;
    for (std::string line; std::getline(lines, line);)
        if (line != "fluidsynth: warning: No preset found on channel 9 [bank=128 prog=0]")
            rendering.messages += line + "\n";
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(output.string())), true));
    // When fluidsynth wrote no readable file, the rendering keeps the messages with both channels
    // empty.
    if (reader == nullptr)
        return rendering;
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    rendering.left.assign(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples());
    // For a mono file last is 0, so right repeats left.
    const auto last = audio.getNumChannels() - 1;
    rendering.right.assign(audio.getReadPointer(last), audio.getReadPointer(last) + audio.getNumSamples());
    return rendering;
}
} // namespace quillmere::test

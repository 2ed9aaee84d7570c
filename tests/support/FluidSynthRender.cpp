#include "support/FluidSynthRender.h"

#include "support/RunCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace quillmere::test
{
std::string midiNote(int key, int ticks, int velocity)
{
    std::string track;
    const auto delta = [&track](int value)
    {
        std::string bytes(1, static_cast<char>(value & 0x7F));
        for (value >>= 7; value > 0; value >>= 7)
            bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
        track += bytes;
    };
    delta(0);
    track += {'\x90', static_cast<char>(key), static_cast<char>(velocity)};
    delta(ticks);
    track += {'\x80', static_cast<char>(key), 0};
    delta(480);
    track += {'\xFF', '\x2F', '\x00'};
    const auto size = track.size();
    return std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14) + "MTrk" +
           std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                       static_cast<char>(size)} +
           track;
}

Rendering renderWithFluidSynth(const TempFolder& folder, const std::filesystem::path& bank, int key, int ticks,
                               int velocity)
{
    std::ofstream(folder / "note.mid", std::ios::binary) << midiNote(key, ticks, velocity);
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
    if (reader == nullptr)
        return rendering;
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    rendering.left.assign(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples());
    return rendering;
}
} // namespace quillmere::test

#pragma once

#include "Bytes.h"
#include "Spool.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Build mode: a sample spool becomes a new library of version 4.0.5 with one Performance per spool Performance,
// one AWM2 Part per Performance and one Element and one user Waveform per velocity layer.
namespace native
{
struct BuildSummary
{
    std::uint32_t performances = 0;
    std::uint32_t waveforms = 0;
    std::uint32_t samples = 0;
};

// "N Performances, M Waveforms, K samples" and a line feed.
std::string summaryLine(const BuildSummary& summary);

// The Yamaha time value 0-127 of an envelope time: the largest index whose table value does not exceed `seconds`
// (0 below 0.2 s, 127 from 90 s on).
int envelopeTime(double seconds);

// Sustain level 0-127 from a spool sustain word (millionths of full level); values above full level give 127.
int sustainLevel(std::uint32_t sustainWord);

// The sample indices of each (low velocity, high velocity) pair, in spool order; the map's order (low velocity,
// then high velocity, ascending) is the order of the Elements.
using VelocityLayers = std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::size_t>>;
VelocityLayers velocityLayers(const std::vector<Sample>& samples);

inline constexpr std::size_t maximumVelocityLayers = 8;

// Writes the Performance name into a copy of the Performance template's walkable structure and switches every
// Element off; returns the offsets of the eight Element bodies. Checks the structure on the way.
std::array<std::uint64_t, 8> prepareTemplate(Bytes& data, const std::string& performanceName);

struct BuiltLibrary
{
    Bytes bytes;
    BuildSummary summary;
};

// Builds the whole library in memory; nothing is written.
BuiltLibrary buildLibrary(Spool spool);

// Build mode: reads the spool, builds the library and replaces the file at `output` with it.
BuildSummary build(const std::string& spool, const std::string& output);
} // namespace native

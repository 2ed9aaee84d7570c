#pragma once

#include <cstdint>

/** SoundFont 2 generator operators by their number in the SoundFont 2.04 standard: the ones the bank
    writer sets and the importer reads. */
namespace quillmere::soundfont::op
{
constexpr uint16_t startAddrsOffset = 0;
constexpr uint16_t endAddrsOffset = 1;
constexpr uint16_t startloopAddrsOffset = 2;
constexpr uint16_t endloopAddrsOffset = 3;
constexpr uint16_t startAddrsCoarseOffset = 4;
constexpr uint16_t endAddrsCoarseOffset = 12;
constexpr uint16_t pan = 17;
constexpr uint16_t attackVolEnv = 34;
constexpr uint16_t decayVolEnv = 36;
constexpr uint16_t sustainVolEnv = 37;
constexpr uint16_t releaseVolEnv = 38;
constexpr uint16_t instrument = 41;
constexpr uint16_t keyRange = 43;
constexpr uint16_t velRange = 44;
constexpr uint16_t startloopAddrsCoarseOffset = 45;
constexpr uint16_t keynum = 46;
constexpr uint16_t velocity = 47;
constexpr uint16_t initialAttenuation = 48;
constexpr uint16_t endloopAddrsCoarseOffset = 50;
constexpr uint16_t coarseTune = 51;
constexpr uint16_t fineTune = 52;
constexpr uint16_t sampleID = 53;
constexpr uint16_t sampleModes = 54;
constexpr uint16_t scaleTuning = 56;
constexpr uint16_t overridingRootKey = 58;
} // namespace quillmere::soundfont::op

#pragma once

#include "instrument/ExportItem.h"
#include "library/import/SfzFiles.h"
#include "library/import/SfzParser.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::sfz
{
/** A whole-number opcode of the region: fallback when absent (not range-checked); otherwise an optional
    minus sign and decimal digits only ("Invalid name=value"), within least..most ("Out of range name",
    also for numbers beyond 64 bits). */
int64_t number(const OpcodeSet& region, std::string_view name, int64_t fallback, int64_t least, int64_t most);

/** A MIDI note written as digits (0..127) or as a name: a letter A-G in either case, an optional '#' or
    lower-case 'b', and an octave from -1 to 9 in which C4 is 60. */
int note(std::string_view value);

/** The gain of a volume opcode: a complete, finite decimal number of -144..24 dB, read the same in every
    locale ("Invalid volume"). */
double volumeGain(std::string_view value);

/** The library and Performance name an instrument file gives: its stem kept to letters, digits, space,
    '_', '-' and '.', cut to 20 characters and trimmed; "SFZ Instrument" when nothing is left. */
std::string performanceName(const std::filesystem::path& file);

/** The Performance of an SFZ instrument: one zone per region, in region order, each referring to its
    sample file where it lies (ExportItem::sourcePath and sourceSha256 from the loaded file), and the
    import notes. Refusals throw through need(); the loader's own failures pass unchanged. Each region
    decodes its sample anew and drops the decoded audio once its zone is made, so an import holds one
    decoded sample at a time. cancel (may be null) is read before each region (LibraryCancelled). */
YamahaPerformance performance(const std::filesystem::path& file, const SfzFiles& files = SfzFiles::disk(),
                              const std::atomic<bool>* cancel = nullptr);
} // namespace quillmere::sfz

#pragma once

#include "Bytes.h"
#include "File.h"

#include <string>
#include <vector>

// Merge mode: a new Yamaha library from chosen Performances of existing libraries, their synthesis data untouched.
// The new library holds exactly the user Waveforms that the chosen Performances use, each identical Waveform once,
// with resource ids, offsets, serials and keybank numbers renumbered.
namespace native
{
// A complete library holding the Performances in order; each one's entry name becomes its name there. All must
// come from libraries of one version, which the new library keeps.
Bytes pack(const std::vector<Perf>& performances);

// "--merge": reads the merge manifest and the sources, packs, saves the library as a new file at `output` (never
// replacing anything) and reads it back as a check.
void merge(const std::string& manifest, const std::string& output);
} // namespace native

#pragma once

#include "instrument/ExportItem.h"
#include "library/import/SamplerImport.h"

#include <atomic>
#include <filesystem>

namespace quillmere
{
/** The one Performance of a Decent Sampler preset (".dspreset"): every "sample" zone of its "groups"
    section with its keys, velocities, root, Start/End, loop and gain, named after the preset file.
    Zones that play in a way a plain key/velocity zone cannot (round robins, release triggers, other
    sample modes, fixed pitch) refuse the whole preset. Each zone's audio comes from load and is
    released once its sample is made. Throws std::runtime_error with a message for the user. cancel (may
    be null) is read before each zone (LibraryCancelled). */
YamahaPerformance decentSamplerPerformance(const std::filesystem::path& preset, const ZoneLoader& load,
                                           const std::atomic<bool>* cancel = nullptr);
} // namespace quillmere

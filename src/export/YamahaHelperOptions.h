#pragma once

#include <chrono>
#include <filesystem>

namespace quillmere
{
/** How the Yamaha export reaches its helper program. */
struct YamahaHelperOptions
{
    /** The helper; empty: QuillmereYamaha in the Helpers folder beside the executable's folder, else
        beside the executable. */
    std::filesystem::path helper;
    /** Longest run of the helper's build mode before it is killed; a build that takes this long has hung. */
    std::chrono::milliseconds buildTimeLimit{std::chrono::minutes(10)};
};
} // namespace quillmere

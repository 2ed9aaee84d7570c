#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// What the fuzz entry points share: a scratch place for the input, and a way to run readers whose
// refusals are expected.
namespace fuzz
{
/** A folder of this process's own ("<name>-<pid>", the name given on the first call), in /dev/shm when
    there is one, made on first use and removed with everything in it when the process exits. */
inline const std::filesystem::path& scratchFolder(const std::string& name)
{
    static const std::filesystem::path folder = [&]
    {
        const std::filesystem::path shm = "/dev/shm";
        const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        auto path = base / (name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        static const auto remove = path;
        std::atexit([] { std::filesystem::remove_all(remove); });
        return path;
    }();
    return folder;
}

/** Runs function; a refusal (std::runtime_error) is what malformed input should give and is ignored. */
template <typename Function> void refusalsAllowed(Function&& function)
{
    try
    {
        function();
    }
    catch (const std::runtime_error&)
    {
    }
}
} // namespace fuzz

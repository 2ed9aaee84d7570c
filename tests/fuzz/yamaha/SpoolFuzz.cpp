// Build mode over arbitrary spool bytes, in memory: every input must give a library or a refusal.
#include "Build.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try
    {
        native::buildLibrary(native::Spool(native::Bytes(data, data + size)));
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}

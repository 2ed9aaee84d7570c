// Build mode over arbitrary spool bytes, in memory: every input must give a library or a refusal, and every
// library built must read back in full and extract whole with the helper's own reader.
#include "Build.h"
#include "Extract.h"
#include "File.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

namespace
{
void mustSucceed(const char* what, const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& failure)
    {
        std::fprintf(stderr, "%s: %s\n", what, failure.what());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    native::Bytes library;
    try
    {
        library = native::buildLibrary(native::Spool(native::Bytes(data, data + size))).bytes;
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }

    mustSucceed("built library does not read back", [&] { native::File(library, false); });
    mustSucceed(
        "built library does not extract", [&]
        { native::extractFiles(library, native::ExtractMode::full, [](const std::string&, const native::Bytes&) {}); });
    return 0;
}

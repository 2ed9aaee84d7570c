// The merge manifest reader over arbitrary bytes: every input must give items or a refusal.
#include "MergeManifest.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try
    {
        native::MergeManifest manifest(native::Bytes(data, data + size));
        for (std::uint32_t i = 0; i < manifest.itemCount(); ++i)
            manifest.next();
        manifest.finish();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}

// Decent Sampler presets come from anywhere: any bytes must end in a Performance or a refusal, and
// every zone of a Performance must be playable.
#include "StubZones.h"
#include "library/import/SamplerImportDecent.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillmere;
    try
    {
        const auto performance =
            decentSamplerPerformance(fuzz::stubFile("fuzz.dspreset", data, size), fuzz::stubLoader);
        for (const auto& zone : performance.samples)
            if (! zone.state.model.writable(44100) || zone.state.source != nullptr || ! zone.state.mapping)
                std::abort();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}

// Logic EXS instruments come from anywhere: any bytes must end in a Performance or a refusal, and
// every zone of a Performance must be playable.
#include "StubZones.h"
#include "library/import/SamplerImportExs.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillmere;
    try
    {
        const auto performance = exsPerformance(fuzz::stubFile("fuzz.exs", data, size), fuzz::stubLoader);
        if (performance.samples.empty() || performance.samples.size() > importedZoneLimit)
            std::abort();
        for (const auto& zone : performance.samples)
            if (! zone.state.model.writable(44100) || zone.state.mapping->vh < 1)
                std::abort();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}

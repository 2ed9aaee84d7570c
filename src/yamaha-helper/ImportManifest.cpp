/*
 * Builds the import manifest's bytes, which the caller writes out, by appending to one buffer: the
 * magic, the Performance count, then each Performance's texts and words followed by its sample
 * records. The order matches the reading side, so moving any append would shift every later field.
 */
#include "ImportManifest.h"

namespace native
{
Bytes importManifest(const std::vector<ImportPerformance>& performances)
{
    Bytes bytes;
    text(bytes, importManifestMagic);
    word32(bytes, performances.size(), Order::littleEndian);

    for (const auto& performance : performances)
    {
        field(bytes, performance.name);
        field(bytes, performance.source);
        word32(bytes, performance.index, Order::littleEndian);
        field(bytes, performance.version);
        field(bytes, performance.notes);
        word32(bytes, performance.samples.size(), Order::littleEndian);

        for (const auto& s : performance.samples)
        {
            field(bytes, s.wavName);
            field(bytes, s.displayName);

            // Ten words per sample, in ImportSample's member order.
            for (const auto word : {s.root, s.lowKey, s.highKey, s.lowVelocity, s.highVelocity, s.start, s.loopStart,
                                    s.loopEnd, s.end, s.loop})
                word32(bytes, word, Order::littleEndian);
        }
    }

    return bytes;
}
} // namespace native

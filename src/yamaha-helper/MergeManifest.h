#pragma once

#include "Bytes.h"
#include "WireFormat.h"

#include <cstdint>
#include <string>

// The merge manifest "merge.bin" ("QMX7M001"), written by the application and read by merge mode. Layout: magic,
// item count (1-128, read as a signed number), then per item, in the order of the Performances of the new library:
// source library path text, new Performance name text (each 1-4,096 bytes here; the name's own limit belongs to
// merging) and u32 source Performance index (0-based position in the source's EPFM block).
namespace native
{
inline constexpr char mergeManifestFileName[] = "merge.bin";
inline constexpr char mergeManifestMagic[] = "QMX7M001";

struct MergeItem
{
    std::string source;
    std::string name;
    std::uint32_t index = 0;
};

// Reads a manifest one item at a time, so that merging can open each item's source before the next item is read.
class MergeManifest
{
public:
    static MergeManifest read(const std::string& path);
    explicit MergeManifest(Bytes bytes);

    std::uint32_t itemCount() const noexcept { return count; }

    // The next item; call it itemCount() times.
    MergeItem next();

    // Refuses bytes after the last item ("Unexpected merge data").
    void finish() const;

    static constexpr std::int32_t maximumItems = 128;
    static constexpr std::uint32_t maximumTextLength = 4096;
    // No valid manifest is longer; a longer file is refused before it is read into memory.
    static constexpr std::uint64_t maximumSize =
        wireMagicLength + 4 + std::uint64_t{maximumItems} * (4 + maximumTextLength + 4 + maximumTextLength + 4);

private:
    std::string readText();

    WireReader reader;
    std::uint32_t count = 0;
};
} // namespace native

/*
 * Parses the merge manifest. read loads the whole file, capped at maximumSize, and the constructor
 * checks the magic and the count. The caller then calls next itemCount() times and finishes with
 * finish; each call moves the one shared reader forward.
 */
#include "MergeManifest.h"

namespace native
{
MergeManifest MergeManifest::read(const std::string& path)
{
    return MergeManifest(readWholeFile(
        path, 0, maximumSize, {"Cannot open merge manifest", "Invalid merge manifest", "Cannot open merge manifest"}));
}

MergeManifest::MergeManifest(Bytes bytes) : reader(std::move(bytes))
{
    // At least 12 bytes: the 8-byte magic plus the count word.
    require(reader.size() > 11 && reader.startsWith(mergeManifestMagic), "Invalid merge manifest");
    // A word such as 0x80000000 turns negative here and so fails the lower bound.
    const auto signedCount = static_cast<std::int32_t>(reader.word());
    require(signedCount >= 1 && signedCount <= maximumItems, "Invalid merge count");
    count = static_cast<std::uint32_t>(signedCount);
}

std::string MergeManifest::readText()
{
    const auto length = reader.word();
    require(length >= 1 && length <= maximumTextLength, "Invalid merge text");
    return reader.take(length, "Yamaha field outside file");
}

MergeItem MergeManifest::next()
{
    MergeItem item;
    item.source = readText();
    item.name = readText();
    item.index = reader.word();
    return item;
}

void MergeManifest::finish() const
{
    require(reader.atEnd(), "Unexpected merge data");
}
} // namespace native

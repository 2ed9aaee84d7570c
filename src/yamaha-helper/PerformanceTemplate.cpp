/*
 * Builds the zero-filled Performance template once, on the first call of performanceTemplate. Each
 * section is a 4-byte length followed by that many zeros, and the section sizes place every
 * templateLayout offset.
 */
#include "PerformanceTemplate.h"

#include "Container.h"

namespace native
{
namespace
{
void section(Bytes& bytes, std::uint32_t length)
{
    word32(bytes, length, Order::bigEndian);
    bytes.insert(bytes.end(), length, 0);
}

Bytes makeTemplate()
{
    constexpr char initialName[] = "Init AWM2";
    Bytes bytes;
    bytes.reserve(templateLayout::size);

    for (const auto length : {512u, 61u, 63u, 18u, 63u})
        section(bytes, length);

    // After five sections of 512, 61, 63, 18 and 63 bytes, each behind its 4-byte length, this
    // word lands at offset 737, which is partCount.
    word32(bytes, 1, Order::bigEndian);

    for (const auto length : {762u, 142u, 7u})
        section(bytes, length);

    word32(bytes, layout::engineAwm2, Order::bigEndian);
    word32(bytes, layout::awm2ElementCount, Order::bigEndian);

    for (std::uint32_t k = 0; k < layout::awm2ElementCount; ++k)
        section(bytes, layout::elementLength);

    // The eight Element records end at 1672 + 8 x 153 = 2896, the trailer; resizing to 6746 fills
    // its 3,850 bytes with zeros.
    bytes.resize(templateLayout::size, 0);
    name(bytes, templateLayout::performanceName, initialName);
    name(bytes, templateLayout::partName, initialName);
    return bytes;
}
} // namespace

const Bytes& performanceTemplate()
{
    static const Bytes bytes = makeTemplate();
    return bytes;
}
} // namespace native

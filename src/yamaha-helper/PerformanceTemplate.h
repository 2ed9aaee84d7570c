#pragma once

#include "Bytes.h"

#include <cstdint>

// The Performance data block that build mode copies for every Performance and patches: one AWM2 Part with eight
// switched-off Elements. Only its structure is fixed (section lengths, Part count, Part record, Element records);
// every byte that neither the structure nor build mode's patches set is zero. The block has not been checked
// against hardware.
namespace native
{
namespace templateLayout
{
inline constexpr std::uint64_t size = 6746;
inline constexpr std::uint64_t performanceName = 4;
inline constexpr std::uint64_t partCount = 737;
inline constexpr std::uint64_t partName = 745;
inline constexpr std::uint64_t partRecord = 1664;
inline constexpr std::uint64_t firstElement = 1672; // Element k's length word is at firstElement + 153 x k
inline constexpr std::uint64_t elementStride = 153;
inline constexpr std::uint64_t trailer = 2896; // 3,850 bytes that the program does not interpret
} // namespace templateLayout

const Bytes& performanceTemplate();
} // namespace native

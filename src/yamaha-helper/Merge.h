#pragma once

#include <string>

namespace native
{
// Packs the Performances that the merge manifest names into a new library at `output`, or throws
// std::runtime_error.
void merge(const std::string& manifest, const std::string& output);
} // namespace native

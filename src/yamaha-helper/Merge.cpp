#include "Merge.h"

#include <stdexcept>

namespace native
{
void merge(const std::string&, const std::string&)
{
    throw std::runtime_error("Yamaha merge is not available in this build");
}
} // namespace native

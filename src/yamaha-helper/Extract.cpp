#include "Extract.h"

#include <stdexcept>

namespace native
{
void extract(const std::string&, const std::string&, ExtractMode)
{
    throw std::runtime_error("Yamaha import is not available in this build");
}
} // namespace native

/*
 * Lowers the calling thread's effective capabilities with raw capget and capset calls, clearing
 * the three that bypass file permission checks; the destructor puts back the saved set only when
 * that drop succeeded.
 */
#include "support/NoFileOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmere::test
{
namespace
{
constexpr uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool exchange(uint32_t effective, uint32_t* previous)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0}; // 0: the calling thread
    // Version 3 uses two data words; the first covers capabilities 0 to 31, which holds all three,
    // so only its effective mask is read and changed, leaving permitted and inheritable as they
    // were.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    if (previous != nullptr)
        *previous = data[0].effective;
    data[0].effective = effective;
    return ::syscall(SYS_capset, &header, data) == 0;
}

uint32_t currentEffective()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capget, &header, data) == 0 ? data[0].effective : 0;
}
} // namespace

NoFileOverride::NoFileOverride()
{
    const uint32_t effective = currentEffective();
    if ((effective & overrides) != 0)
        dropped = exchange(effective & ~overrides, &savedEffective);
}

NoFileOverride::~NoFileOverride()
{
    if (dropped)
        exchange(savedEffective, nullptr);
}
} // namespace quillmere::test

#pragma once

#include <cstdint>

namespace quillmere::test
{
/** While it lives, the calling thread obeys file permission bits even when it runs as root: the
    capabilities that override them are dropped from its effective set and restored afterwards.
    Lets tests see what an ordinary user sees in a read-only folder. Without those capabilities
    (an ordinary user) it changes nothing. */
class NoFileOverride
{
public:
    NoFileOverride();
    ~NoFileOverride();
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

private:
    uint32_t savedEffective = 0;
    bool dropped = false;
};
} // namespace quillmere::test

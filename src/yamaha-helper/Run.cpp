#include "Native.h"

#include <cstdio>

namespace native
{
int run(int argc, const char* const* argv)
{
    (void) argc;
    (void) argv;
    std::fputs("Usage: QuillmereYamaha input.spool output.X7L\n", stderr);
    return 1;
}
}

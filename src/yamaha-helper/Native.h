#pragma once

// The helper's library code lives in namespace native.
namespace native
{
int run(int argc, const char* const* argv);
}

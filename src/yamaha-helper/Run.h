#pragma once

namespace native
{
inline constexpr char usage[] = "Usage: QuillmereYamaha input.spool output.X7L";

// The whole program: dispatches to build mode, extraction or merge by the arguments (argument 0 is the program).
// Returns the exit status: 0 on success; 1 on any failure, after printing its message and one line feed on
// standard error. Only build mode writes to standard output.
int run(int argc, const char* const* argv);
} // namespace native

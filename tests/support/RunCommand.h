#pragma once

#include <string>

namespace quillmere::test
{
/** What a finished shell command printed (standard output and standard error together) and its
    exit status; status is -1 when the command could not be started. */
struct CommandResult
{
    int status = -1;
    std::string output;
};

/** Runs command through /bin/sh and waits for it. For outside tools that check our files. */
CommandResult runCommand(const std::string& command);

/** The text quoted for a shell command line. */
std::string shellQuoted(const std::string& text);
} // namespace quillmere::test

#pragma once

#include <stdexcept>
#include <string>

namespace yamahatest
{
// The message of the std::runtime_error that `action` throws, or "(no failure)".
template <typename Action> std::string failureOf(Action&& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& failure)
    {
        return failure.what();
    }
    return "(no failure)";
}
} // namespace yamahatest

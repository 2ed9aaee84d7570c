#pragma once

#include <exception>
#include <functional>
#include <string>

namespace quillmere::test
{
/** The message of the exception that action throws, or an empty text when it throws none. */
inline std::string failureOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}
} // namespace quillmere::test

#pragma once

// The built-in Nord Sample Editor project (format 54) that new Nord exports start from,
// compiled into the program from NordTemplate.nsmpproj beside this header.
namespace NordTemplateData
{
extern const char* const NordTemplate_nsmpproj;
extern const int NordTemplate_nsmpprojSize;
} // namespace NordTemplateData

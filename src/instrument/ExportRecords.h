#pragma once

#include "instrument/SampleMapping.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** One zone as the velocity-layer rules see it; one per ExportItem of the list it was made from. */
struct VelocityLayer
{
    size_t item = 0;
    SampleMapping mapping;
    std::optional<int> velocity; // recorded velocity 1..127 when known
    bool velocitySplit = false;  // the range was derived from velocity numbers
    bool ambiguous = false;      // the user must choose the range
};

/** One rendered media file of an instrument export. Positions count frames from the first frame
    of the rendered media, not of the source. */
struct ExportSampleInfo
{
    std::string source;
    std::string media;
    std::string name;
    double sampleRate = 0.0;
    int64_t frames = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0; // exclusive
    int64_t start = 0;
    int64_t end = 0; // exclusive
    bool loop = false;
    bool hasMapping = false;
    SampleMapping mapping;
    std::vector<std::string> exportedAs; // files earlier exports wrote this sample to
};

/** One sample given to the naming rules. */
struct ExportNameInput
{
    std::filesystem::path source;
    std::string name;
    int channels = 1;
    bool analysed = false;
    int root = -1; // -1 when unknown
};

/** Suggested names: the project, and one sample name per input in input order. */
struct ExportNamePlan
{
    std::string project;
    std::vector<std::string> names; // destroyed before project
};

/** The instrument file an export produces. */
enum class ExportDestination : int32_t
{
    none = 0,          // plain per-file audio export; the instrument dispatcher refuses it
    nord = 1,          // ".nsmpproj" with a "<stem>_Media" folder
    soundFont2 = 2,    // ".sf2"
    yamaha = 3,        // ".X7L"
    decentSampler = 4, // ".dspreset" with a "<stem>_Media" folder
};

/** How note names enter the file names of a plain audio export. */
enum class AudioNameTarget : int32_t
{
    plain = 0,       // no note names
    mainStage = 1,   // MainStage / Logic Sampler: MIDI 60 written "C3"
    sampleRobot = 2, // as mainStage, but B written "H"
};
} // namespace quillmere

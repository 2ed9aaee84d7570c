#pragma once

#include "instrument/ExportRecords.h"

#include <juce_core/juce_core.h>

#include <array>

namespace quillmere
{
/** The items of the workspace's export destination list, by their item ids. */
enum class ExportMenuId : int
{
    wavAiff = 1,
    nord = 2,
    soundFont2 = 3,
    updateNord = 4,
    mainStage = 5,
    sampleRobot = 6,
    yamaha = 7,
    decentSampler = 8,
};

/** The review an instrument export passes through after the naming dialog. */
enum class ExportReview
{
    none,            // plain audio files: no mapping to review
    nordMapping,     // the Nord key-zone dialog
    velocityPreview, // the key and velocity mapping review
};

/** One item of the destination list and what Export All does with it. */
struct ExportMenuItem
{
    ExportMenuId id;
    const char* text;
    /** Writes one instrument file from the rows in the instrument; otherwise every row becomes its own
        audio file in a chosen folder. */
    bool instrument;
    ExportDestination destination;
    AudioNameTarget nameTarget;
    ExportReview review;
    const char* reviewTitle; // the review dialog's window title; empty without a review
    bool yamahaReview;       // the velocity preview in Yamaha mode
    bool decentReview;       // the velocity preview in Decent Sampler mode (a design step before the export)
    bool updatesProject;     // asks for an existing Nord project and writes an updated copy of it
};

/** The eight items in list order (ids 1 to 8). */
const std::array<ExportMenuItem, 8>& exportMenuItems();

/** The item of id, or null for an id outside 1 to 8 (0 is "no item"). */
const ExportMenuItem* exportMenuItem(int id) noexcept;

/** The status line after the user picked item id in the destination list. */
juce::String destinationChosenStatus(int id);
} // namespace quillmere

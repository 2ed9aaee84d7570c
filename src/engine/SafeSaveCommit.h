#pragma once

#include "engine/SavePlan.h"
#include "engine/TemporaryFile.h"

#include <filesystem>

namespace quillmere
{
/** The second half of a save: the written temporary file is checked against its plan and then
    published. Both run on the saving thread and take no lock; safety against other processes rests
    on the file system (mkstemp names, link refusing an existing name, rename within one folder) and
    on fingerprints that catch a source changed meanwhile. */

/** Reads the written file back and compares it with the plan: loop metadata and own record, every
    chunk the save did not mean to change byte for byte, unchanged audio bytes, format, and every
    rendered sample. Throws the sentence of the first mismatch. */
void verifyOutput(const SavePlan& plan, const std::filesystem::path& written);

/** Publishes a verified output: checks the source is still as loaded, copies its extended
    attributes, makes the optional backup, then links (new file) or renames (in place) and syncs the
    folder. On a throw nothing under the target's name has changed. */
void commitOutput(const SavePlan& plan, TemporaryFile& output);
} // namespace quillmere

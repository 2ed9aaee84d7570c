#pragma once

#include "engine/io/SavePlan.h"
#include "engine/io/TemporaryFile.h"

#include <functional>

namespace quillmere
{
/** The second half of a save, on the saving thread, taking no lock, in two steps.

    verifySave: the written temporary file is made durable and read back and compared with its plan
    (loop metadata and own record, every chunk the save did not mean to change byte for byte,
    unchanged audio bytes, format, every rendered sample). The fsync of the output runs on a helper
    thread while the file is verified; output.fd belongs to that thread until verifySave returns.

    commitSave, only after verifySave has returned: beforeCommit, if set, runs first; then the source
    is fingerprinted again, and only then is the file published with the source's extended attributes:
    after the optional verified backup, by a rename over the source (in place) or a link (new file,
    never replacing anything), followed by a sync of the folder.

    Both throw the sentence of the first failure; on a throw nothing under the target's name has
    changed. Safety against other processes rests on the file system (mkstemp names, link refusing an
    existing name, rename within one folder) and on the fingerprint that catches a source changed
    meanwhile. */
void verifySave(const SavePlan& plan, TemporaryFile& output);
void commitSave(const SavePlan& plan, TemporaryFile& output, const std::function<void()>& beforeCommit);
} // namespace quillmere

// Formats whose importer this version does not have yet. QuillLibrary::open dispatches to these
// functions by extension; an importer's own source file in this folder replaces its refusal here.
#include "library/QuillLibrary.h"

#include <stdexcept>

namespace quillmere
{
QuillLibrary QuillLibrary::importSf2(const std::filesystem::path&, int)
{
    throw std::runtime_error("SoundFont 2 banks cannot be opened in this version.");
}

QuillLibrary QuillLibrary::importSfz(const std::filesystem::path&)
{
    throw std::runtime_error("SFZ instruments cannot be opened in this version.");
}
} // namespace quillmere

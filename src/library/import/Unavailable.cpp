// Formats whose importer this version does not have yet. QuillLibrary::open dispatches to these
// functions by extension; an importer's own source file in this folder replaces its refusal here.
#include "library/QuillLibrary.h"

#include <stdexcept>

namespace quillmere
{
QuillLibrary QuillLibrary::importDecentSampler(const std::filesystem::path&)
{
    throw std::runtime_error("Decent Sampler presets cannot be opened in this version.");
}

QuillLibrary QuillLibrary::importExs(const std::filesystem::path&)
{
    throw std::runtime_error("Logic EXS instruments cannot be opened in this version.");
}

QuillLibrary QuillLibrary::importYamaha(const std::filesystem::path&, bool)
{
    throw std::runtime_error("Yamaha library files cannot be opened in this version.");
}
} // namespace quillmere

/*
 * Creates a uniquely named folder with mkdtemp and deletes it with all its contents on
 * destruction. Before deleting, it restores owner permissions on every subfolder so the removal
 * can enter and empty them.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmere::test
{
TempFolder::TempFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "quillmere-test-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place. The string's writable buffer therefore
    // ends up holding the created name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("Cannot create a temporary test folder.");
    folder = pattern;
}

TempFolder::~TempFolder()
{
    // Tests may leave read-only folders behind; make them writable so everything can go.
    std::error_code error;
    // The error_code overloads keep the destructor from throwing. Iteration stops at the first
    // error.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         ! error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error) && ! it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(folder, error);
}
} // namespace quillmere::test

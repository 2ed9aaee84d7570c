/*
 * Checks copyExtendedAttributes on Linux files in a temporary folder, setting and reading the
 * attributes directly with setxattr and getxattr. User attributes, an empty value among them, must
 * reach a destination that is read-only, the privileged trusted namespace must stay behind, and a
 * missing source must report failure.
 */
#include "engine/io/ExtendedAttributes.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
fs::path touch(const fs::path& file)
{
    std::ofstream(file) << "x";
    return file;
}

std::string attribute(const fs::path& file, const std::string& name)
{
    char value[256]{};
    const auto size = ::getxattr(file.c_str(), name.c_str(), value, sizeof value);
    return size < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(size));
}

void set(const fs::path& file, const std::string& name, const std::string& value)
{
    ASSERT_EQ(::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}
} // namespace

TEST(ExtendedAttributesTest, UserAttributesAreCopiedOntoAReadOnlyCopy)
{
    quillmere::test::TempFolder folder;
    const auto from = touch(folder / "from.wav");
    const auto to = touch(folder / "to.wav");
    set(from, "user.comment", "first take");
    set(from, "user.empty", "");
    // Read-only for owner and group: the copy must still succeed, and the mode is checked to be
    // unchanged afterwards.
    fs::permissions(to, fs::perms::owner_read | fs::perms::group_read);

    EXPECT_TRUE(quillmere::copyExtendedAttributes(from, to));

    EXPECT_EQ(attribute(to, "user.comment"), "first take");
    EXPECT_EQ(attribute(to, "user.empty"), "");
    EXPECT_EQ(fs::status(to).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

TEST(ExtendedAttributesTest, SystemNamespacesAreSkipped)
{
    quillmere::test::TempFolder folder;
    const auto from = touch(folder / "from.wav");
    const auto to = touch(folder / "to.wav");
    // Setting a trusted attribute needs privilege, so an unprivileged run has no system attribute
    // to leave out and skips the test instead.
    if (::setxattr(from.c_str(), "trusted.origin", "x", 1, 0) != 0)
        GTEST_SKIP() << "only a privileged process can set a trusted attribute";
    set(from, "user.kept", "yes");

    EXPECT_TRUE(quillmere::copyExtendedAttributes(from, to));

    EXPECT_EQ(attribute(to, "trusted.origin"), "<none>");
    EXPECT_EQ(attribute(to, "user.kept"), "yes");
}

TEST(ExtendedAttributesTest, NothingToCopyIsSuccessAndAMissingSourceIsNot)
{
    quillmere::test::TempFolder folder;
    const auto from = touch(folder / "from.wav");
    const auto to = touch(folder / "to.wav");
    EXPECT_TRUE(quillmere::copyExtendedAttributes(from, to));
    // A source that does not exist gives false, even though the destination is there.
    EXPECT_FALSE(quillmere::copyExtendedAttributes(folder / "gone.wav", to));
}

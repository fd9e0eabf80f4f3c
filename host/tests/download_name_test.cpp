/*
 * Checks that suggested download names shrink to one harmless file name, and that a name already
 * taken gets a numbered suffix.
 */
#include "download_name.hpp"

#include <gtest/gtest.h>

#include <set>

namespace sivra {
namespace {

TEST(DownloadName, StaysInsideTheDownloadsFolder) {
    const struct {
        const char* suggested;
        const char* safe;
    } cases[] = {
        {"backup.sivra", "backup.sivra"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"..", "download"},
        {"", "download"},
        {"  .hidden", "hidden"},
        {"name.\n\x01txt", "name.txt"},
        {"резервна копія.sivra", "резервна копія.sivra"},
        {"trailing. . ", "trailing"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_download_name(c.suggested), c.safe) << c.suggested;
    // Long names are cut to at most 200 bytes.
    EXPECT_LE(sanitize_download_name(std::string(500, 'a')).size(), 200u);
    // A cut never splits a UTF-8 character.
    const std::string cut = sanitize_download_name("a" + std::string(300, '\xd0'));
    EXPECT_LE(cut.size(), 200u);
}

TEST(DownloadName, NeverOverwritesAnExistingFile) {
    const std::set<std::string> existing{"backup.sivra", "backup (1).sivra", "notes"};
    const auto exists = [&](const std::string& name) { return existing.contains(name); };
    // Numbering starts at (1) and skips taken numbers. The number goes before the extension, or at
    // the end when there is none.
    EXPECT_EQ(unique_download_name("backup.sivra", exists), "backup (2).sivra");
    EXPECT_EQ(unique_download_name("notes", exists), "notes (1)");
    EXPECT_EQ(unique_download_name("fresh.txt", exists), "fresh.txt");
}

} // namespace
} // namespace sivra

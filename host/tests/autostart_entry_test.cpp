/*
 * Checks the start-at-log-on desktop entry: its required keys, how the Exec value quotes and
 * escapes a path so it stays one argument, and which entries count as switched off.
 */
#include "autostart_entry.hpp"

#include <gtest/gtest.h>

namespace sivra {
namespace {

TEST(AutostartEntry, StartsTheProgramByNameWithoutArguments) {
    const std::string entry = autostart_entry_contents("/opt/sivra/sivra");
    // rfind at position 0 checks that the entry begins with the group header.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=Sivra\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/sivra/sivra\"\n"), std::string::npos);
    EXPECT_TRUE(autostart_entry_enabled(entry));
}

TEST(AutostartEntry, ExecKeepsAnyPathOneArgument) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/home/a b/sivra", R"("/home/a b/sivra")"},
        {"/x/100%/sivra", R"("/x/100%%/sivra")"},
        {"/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")"},
        {"/x/\"q\"", R"("/x/\\"q\\"")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
}

TEST(AutostartEntry, RecognisesEntriesSwitchedOff) {
    EXPECT_FALSE(autostart_entry_enabled(""));
    EXPECT_FALSE(autostart_entry_enabled("Name=Sivra\n"));
    EXPECT_FALSE(autostart_entry_enabled("[Desktop Entry]\nName=Sivra\nHidden=true\n"));
    EXPECT_FALSE(autostart_entry_enabled("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
    // Only keys in the [Desktop Entry] group count, so a comment line and Hidden=true under
    // [Other] leave the entry enabled.
    EXPECT_TRUE(autostart_entry_enabled("# comment\n[Desktop Entry]\nHidden=false\n[Other]\nHidden=true\n"));
}

} // namespace
} // namespace sivra

/*
 * Tests the fixed tray menu items and dispatch_tray_menu. FakeShell serves as the action set, and
 * each test checks the calls it records.
 */
#include "tray_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sivra {
namespace {

// Records what the menu asked the shell to do; the autostart state is a plain flag.
struct FakeShell {
    std::vector<std::string> calls;
    // optional so that the is_enabled callback can report an unknown state when readable is false.
    std::optional<bool> autostart = false;
    bool readable = true;

    TrayActions actions() {
        // The callbacks are listed in this order: show, read autostart, enable, disable, quit with
        // a code. enable and disable change the flag and report success.
        return {
            [this] { calls.push_back("show"); },
            [this]() -> std::optional<bool> {
                calls.push_back("is_enabled");
                return readable ? autostart : std::nullopt;
            },
            [this] { calls.push_back("enable"); autostart = true; return true; },
            [this] { calls.push_back("disable"); autostart = false; return true; },
            [this](int code) { calls.push_back("quit " + std::to_string(code)); },
        };
    }
};

TEST(TrayMenu, ItemsInOrder) {
    ASSERT_EQ(tray_menu_items.size(), 3u);
    EXPECT_EQ(tray_menu_items[0].id, "show");
    EXPECT_EQ(tray_menu_items[0].label, "Відкрити Sivra");
    EXPECT_EQ(tray_menu_items[1].id, "autostart");
    EXPECT_EQ(tray_menu_items[1].label, "Автозапуск: перемкнути");
    EXPECT_EQ(tray_menu_items[2].id, "quit");
    EXPECT_EQ(tray_menu_items[2].label, "Вийти");
}

TEST(TrayMenu, DispatchesEachItem) {
    FakeShell shell;
    dispatch_tray_menu("show", shell.actions());
    dispatch_tray_menu("quit", shell.actions());
    // Unknown and empty ids must do nothing, and quit passes exit code 0.
    dispatch_tray_menu("unknown", shell.actions());
    dispatch_tray_menu("", shell.actions());
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "quit 0"}));
}

TEST(TrayMenu, AutostartToggledTwiceReturnsToStart) {
    // The toggle reads the state and applies its opposite, so two toggles return to the starting
    // state from either start.
    for (const bool initially : {false, true}) {
        FakeShell shell;
        shell.autostart = initially;
        dispatch_tray_menu("autostart", shell.actions());
        EXPECT_EQ(shell.autostart, !initially);
        dispatch_tray_menu("autostart", shell.actions());
        EXPECT_EQ(shell.autostart, initially);
    }
}

TEST(TrayMenu, UnreadableAutostartStateTurnsItOn) {
    FakeShell shell;
    shell.readable = false;
    dispatch_tray_menu("autostart", shell.actions());
    // An unreadable state is treated as off, so the toggle enables without ever calling disable.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"is_enabled", "enable"}));
}

} // namespace
} // namespace sivra

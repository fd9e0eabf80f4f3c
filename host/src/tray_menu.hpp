#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace sivra {

struct TrayMenuItem {
    std::string_view id;
    std::string_view label;
};

// The tray menu, in display order; every item is enabled, none is a check item.
inline constexpr std::array<TrayMenuItem, 3> tray_menu_items{{
    {"show", "Відкрити Sivra"},
    {"autostart", "Автозапуск: перемкнути"},
    {"quit", "Вийти"},
}};

inline constexpr std::string_view tray_tooltip = "Sivra";

// What the menu can do; each callable is provided by the shell.
struct TrayActions {
    std::function<void()> show_main_window;
    std::function<std::optional<bool>()> autostart_is_enabled;   // nullopt when the state cannot be read
    std::function<bool()> autostart_enable;                       // false on failure (ignored)
    std::function<bool()> autostart_disable;
    std::function<void(int exit_code)> quit;
};

// Runs the action of the chosen item; unknown ids do nothing. Failures are silent.
void dispatch_tray_menu(std::string_view id, const TrayActions& actions);

// Flips the start at log-on: off (or unreadable) turns it on, on turns it off.
void toggle_autostart(const TrayActions& actions);

} // namespace sivra

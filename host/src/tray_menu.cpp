/*
 * Maps tray menu ids to the shell's actions, and toggles start at log-on by reading its current
 * state first.
 */
#include "tray_menu.hpp"

namespace sivra {

void toggle_autostart(const TrayActions& actions) {
    const std::optional<bool> enabled = actions.autostart_is_enabled();
    // An unreadable state (nullopt) counts as off, so the toggle then enables it.
    if (enabled.value_or(false)) {
        actions.autostart_disable();
    } else {
        actions.autostart_enable();
    }
}

void dispatch_tray_menu(std::string_view id, const TrayActions& actions) {
    if (id == "show") {
        actions.show_main_window();
    } else if (id == "autostart") {
        toggle_autostart(actions);
    } else if (id == "quit") {
        actions.quit(0);
    }
}

} // namespace sivra

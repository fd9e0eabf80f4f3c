/*
 * Wires the host together on a platform::Shell. run_host loads remembered window states from a
 * file in the shell's config folder. It builds the main window spec: the bundle server on the
 * host's own origin, the notification bridge and a hide-on-close handler. It then builds the tray,
 * whose actions call back into the shell, runs the event loop, and writes the main window's state
 * back to the same file. Callbacks capture the shell by reference.
 */
#include "host_app.hpp"

#include "app_identity.hpp"
#include "bundle.hpp"
#include "content_policy.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sivra {
namespace {

// Serves both as the window label and as the key of this window's entry in the states map.
constexpr std::string_view main_window_label = "main";

// A missing or unreadable file gives empty states, so there is no saved geometry; parsing is left
// to parse_window_states.
WindowStates load_window_states(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse_window_states(text.str());
}

// Writes the file through a temporary sibling and a rename, so a crash never leaves a
// half-written state behind.
void save_window_states(const std::filesystem::path& file, const WindowStates& states) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // The temporary is "<name>.tmp" in the same folder, so the rename replaces the file within one
    // directory.
    const auto temporary = std::filesystem::path(file).concat(".tmp");
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << serialize_window_states(states);
        if (!out.flush()) return;
    }
    // Rename errors are only reported on stderr, never thrown, so a failed save does not change
    // the exit code.
    std::filesystem::rename(temporary, file, error);
    if (error) std::fprintf(stderr, "window state not saved: %s\n", error.message().c_str());
}

} // namespace

HostEnvironment read_host_environment(const std::function<const char*(const char*)>& getenv) {
    HostEnvironment environment;
    const char* certificate = getenv("SIVRA_DEV_TRUST_CERT");
    // An empty value counts as unset. The host name falls back to "localhost" when its variable is
    // unset or empty.
    if (certificate != nullptr && *certificate != '\0') {
        const char* host = getenv("SIVRA_DEV_TRUST_HOST");
        environment.trusted_certificate = platform::TrustedCertificate{
            certificate, host != nullptr && *host != '\0' ? host : "localhost"};
    }
    return environment;
}

int run_host(platform::Shell& shell, const HostEnvironment& environment) {
    // 1. Remembered window state.
    const auto state_file = shell.config_dir() / window_state_file_name;
    WindowStates states = load_window_states(state_file);
    std::optional<WindowState> saved;
    // Entries under other labels stay in states and are written back unchanged on exit.
    if (const auto it = states.find(main_window_label); it != states.end()) saved = it->second;

    // 2. Start at log-on lives in the operating system; the shell answers for it.
    // 3. Notification bridge.
    auto on_bridge_message = [&shell](std::string_view message) -> BridgeReply {
        // A malformed message gets an error reply without any call into the shell.
        const auto command = parse_bridge_message(message);
        if (!command) return {false, "malformed message"};
        // Only notify reaches the shell, but every parsed command is still answered through
        // reply_for.
        if (const auto* notify = std::get_if<NotifyCommand>(&*command)) {
            shell.show_notification(notify->title, notify->body);
        }
        return reply_for(*command);
    };

    // Called before the main window is created.
    if (environment.trusted_certificate) shell.trust_certificate(*environment.trusted_certificate);

    // 4. The main window with its web view on the host's own origin.
    static const BundleServer server(compiled_bundle(), content_security_policy());
    platform::MainWindowSpec spec;
    spec.label = main_window_label;
    spec.title = identity::product_name;
    // The minimums come from a default-constructed WindowGeometryRules.
    spec.min_width = WindowGeometryRules{}.min_width;
    spec.min_height = WindowGeometryRules{}.min_height;
    spec.background = {0x0A, 0x0A, 0x0C, 0xFF};
    spec.start_url = identity::index_url;
    spec.origin_scheme = identity::origin_scheme;
    spec.origin_host = identity::origin_host;
    spec.serve = [](std::string_view path) { return server.serve(path); };
    spec.init_script = notification_bridge_script();
    spec.bridge_channel = bridge_channel_name;
    spec.on_bridge_message = on_bridge_message;
    // 6. Close request: hide and keep running in the tray.
    spec.on_close_requested = [&shell] { shell.hide_main_window(); };

    const auto monitors = shell.monitors();
    // plan_window_placement combines the saved state, if any, with the monitors present now.
    shell.create_main_window(spec, plan_window_placement(saved, monitors));

    // 5. Tray icon and menu.
    TrayActions actions;
    actions.show_main_window = [&shell] { shell.show_main_window(); };
    actions.autostart_is_enabled = [&shell] { return shell.autostart_is_enabled(); };
    actions.autostart_enable = [&shell] { return shell.autostart_enable(); };
    actions.autostart_disable = [&shell] { return shell.autostart_disable(); };
    // If shell.quit returns false, std::exit ends the process, and the window state save after
    // run() does not happen.
    actions.quit = [&shell](int exit_code) {
        if (!shell.quit(exit_code)) std::exit(exit_code);
    };
    platform::TraySpec tray;
    tray.items = tray_menu_items;
    tray.tooltip = tray_tooltip;
    // actions is copied into the lambda, so the tray keeps its own set of callbacks.
    tray.on_menu_item = [actions](std::string_view id) { dispatch_tray_menu(id, actions); };
    tray.on_primary_activate = [&shell] { shell.show_main_window(); };
    shell.build_tray(tray);

    // 7. Event loop; the window state is written on the way out.
    const int exit_code = shell.run();
    // The state is saved only when the shell reports one for the main window.
    if (const auto state = shell.main_window_state()) {
        states[std::string(main_window_label)] = *state;
        save_window_states(state_file, states);
    }
    return exit_code;
}

} // namespace sivra

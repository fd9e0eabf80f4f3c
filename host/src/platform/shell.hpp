#pragma once

#include "../bundle_server.hpp"
#include "../notification_bridge.hpp"
#include "../tray_menu.hpp"
#include "../window_state.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sivra::platform {

struct Colour {
    unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};

// Everything the main window is created from.
struct MainWindowSpec {
    std::string label;
    std::string title;
    int min_width = 0;
    int min_height = 0;
    Colour background;
    std::string start_url;                                   // loaded once the window exists
    std::string origin_scheme;                               // the host's own custom scheme
    std::string origin_host;                                 // and its reserved host name
    std::function<std::optional<BundleResponse>(std::string_view path)> serve;   // answers the scheme
    std::string init_script;                                 // runs before any page script
    std::string bridge_channel;                              // page → host message channel name
    std::function<BridgeReply(std::string_view message)> on_bridge_message;
    std::function<void()> on_close_requested;                // the close button; nothing else closes it
};

struct TraySpec {
    std::span<const TrayMenuItem> items;
    std::string tooltip;
    std::function<void(std::string_view id)> on_menu_item;
    std::function<void()> on_primary_activate;               // left click, on release
};

// A certificate trusted for one host name in addition to the system's trust store.
struct TrustedCertificate {
    std::filesystem::path pem_file;
    std::string host;
};

// The operating-system side of the host: window and web view, tray, start at log-on,
// notifications, per-user folders and the event loop. Callers use the public methods;
// a backend implements the protected *_impl ones. All methods run on the UI thread;
// `dispatch` is the one way to get work there from elsewhere.
class Shell {
public:
    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    virtual ~Shell() = default;

    // Per-user folder for this application's configuration (created when missing).
    std::filesystem::path config_dir() { return config_dir_impl(); }
    // Work areas of the connected monitors, in screen coordinates.
    std::vector<Rect> monitors() { return monitors_impl(); }

    void trust_certificate(const TrustedCertificate& certificate) { trust_certificate_impl(certificate); }

    // Creates the main window, places it and starts loading `spec.start_url`. Throws
    // std::runtime_error when the window or its web view cannot be created.
    void create_main_window(const MainWindowSpec& spec, const WindowPlacement& placement) {
        create_main_window_impl(spec, placement);
    }
    // Shows, un-minimizes and focuses the main window, in this order; errors are ignored.
    void show_main_window() { show_main_window_impl(); }
    void hide_main_window() { hide_main_window_impl(); }
    // The main window's current state, or nullopt when it does not exist.
    std::optional<WindowState> main_window_state() { return main_window_state_impl(); }

    // Builds the tray icon and its menu; it lives until the shell is destroyed.
    void build_tray(const TraySpec& spec) { build_tray_impl(spec); }

    void show_notification(std::string_view title, std::string_view body) { show_notification_impl(title, body); }

    std::optional<bool> autostart_is_enabled() { return autostart_is_enabled_impl(); }
    bool autostart_enable() { return autostart_enable_impl(); }
    bool autostart_disable() { return autostart_disable_impl(); }

    // Runs the event loop until `quit`; returns the exit code passed to it.
    int run() { return run_impl(); }
    // Asks the event loop to stop with `exit_code`; returns false if it cannot be asked.
    bool quit(int exit_code) { return quit_impl(exit_code); }
    // Queues `work` to run on the UI thread.
    void dispatch(std::function<void()> work) { dispatch_impl(std::move(work)); }

protected:
    virtual std::filesystem::path config_dir_impl() = 0;
    virtual std::vector<Rect> monitors_impl() = 0;
    virtual void trust_certificate_impl(const TrustedCertificate& certificate) = 0;
    virtual void create_main_window_impl(const MainWindowSpec& spec, const WindowPlacement& placement) = 0;
    virtual void show_main_window_impl() = 0;
    virtual void hide_main_window_impl() = 0;
    virtual std::optional<WindowState> main_window_state_impl() = 0;
    virtual void build_tray_impl(const TraySpec& spec) = 0;
    virtual void show_notification_impl(std::string_view title, std::string_view body) = 0;
    virtual std::optional<bool> autostart_is_enabled_impl() = 0;
    virtual bool autostart_enable_impl() = 0;
    virtual bool autostart_disable_impl() = 0;
    virtual int run_impl() = 0;
    virtual bool quit_impl(int exit_code) = 0;
    virtual void dispatch_impl(std::function<void()> work) = 0;
};

// Creates the backend for this operating system (defined by the backend's source file,
// which the build picks). Throws std::runtime_error when the platform cannot start.
std::unique_ptr<Shell> create_shell(int argc, char** argv);

} // namespace sivra::platform

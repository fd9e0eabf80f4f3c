/*
 * Declares the GTK 3 and WebKitGTK implementation of Shell, filling in each `_impl` hook that the
 * base class routes its public calls through. The private static functions are C-signature
 * trampolines for GLib and WebKit signals; each receives the shell back through its trailing
 * `gpointer`. The shell owns the WebKit context objects, the top-level window with its web view,
 * the tray and the optional test console. The window-state flags and the normal geometry are
 * shared by the window event handlers and the state query.
 */
#pragma once

#include "../shell.hpp"
#include "gobject_ptr.hpp"
#include "sni_tray.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace sivra::platform::gtk {

// Only a forward declaration is needed here because TestConsole is held through `std::unique_ptr`,
// whose deleter is instantiated in the out-of-line destructor.
class TestConsole;

// The GTK 3 + WebKitGTK backend. One instance per process; everything runs on the GTK
// main thread.
class GtkShell final : public Shell {
public:
    GtkShell();
    // Defined out of line so that `TestConsole` is a complete type where `test_console_` is
    // destroyed.
    ~GtkShell() override;

protected:
    std::filesystem::path config_dir_impl() override;
    std::vector<Rect> monitors_impl() override;
    void trust_certificate_impl(const TrustedCertificate& certificate) override;
    void create_main_window_impl(const MainWindowSpec& spec, const WindowPlacement& placement) override;
    void show_main_window_impl() override;
    void hide_main_window_impl() override;
    std::optional<WindowState> main_window_state_impl() override;
    void build_tray_impl(const TraySpec& spec) override;
    void show_notification_impl(std::string_view title, std::string_view body) override;
    std::optional<bool> autostart_is_enabled_impl() override;
    bool autostart_enable_impl() override;
    bool autostart_disable_impl() override;
    int run_impl() override;
    bool quit_impl(int exit_code) override;
    void dispatch_impl(std::function<void()> work) override;

private:
    // The console reads `window_`, `web_view_` and `maximized_` directly and calls `monitors()`,
    // so renaming or retyping these members also breaks it.
    friend class TestConsole;

    WebKitWebContext* web_context();
    WebKitWebView* create_web_view();
    bool is_own_origin(const char* uri) const;
    void remember_normal_geometry();

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self);

    void open_externally(const std::string& uri);

    std::filesystem::path app_config_dir_;
    std::filesystem::path data_dir_;
    std::filesystem::path cache_dir_;
    bool test_mode_ = false;

    GObjectPtr<GDBusConnection> session_bus_;
    GObjectPtr<WebKitWebsiteDataManager> data_manager_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    GtkWidget* window_ = nullptr;          // we hold one reference (ref_sink)
    WebKitWebView* web_view_ = nullptr;    // owned by window_
    MainWindowSpec spec_;

    // Geometry of the window in its normal placement, kept while it is maximized,
    // fullscreen or hidden so the remembered state and a later show can use it.
    Rect normal_geometry_{};
    // Tells whether `normal_geometry_` has been recorded; its zero-initialised default is not a
    // placement to restore.
    bool has_normal_geometry_ = false;
    bool maximized_ = false;
    bool fullscreen_ = false;

    // Null until `build_tray_impl` creates it.
    std::unique_ptr<SniTray> tray_;
    // Null unless the shell runs in test mode.
    std::unique_ptr<TestConsole> test_console_;
    GMainLoop* loop_ = nullptr;
    // Value handed over by `quit_impl`, for `run_impl` to return once the loop stops.
    int exit_code_ = 0;
};

} // namespace sivra::platform::gtk

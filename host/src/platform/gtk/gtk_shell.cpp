/*
 * Implements the platform shell on GTK and WebKitGTK: one main window holding a web view whose
 * custom scheme is answered by spec_.serve, a script-message bridge forwarded to
 * spec_.on_bridge_message, navigation, permission and download policies, window-geometry tracking,
 * a tray, desktop notifications over the session bus, an autostart file and a GLib main loop.
 * create_main_window_impl stores the MainWindowSpec in spec_, which most callbacks read, so it
 * must run before the page can make requests. web_context builds one persistent WebKit context on
 * first use and returns it afterwards. Every signal handler gets this as user data, and the
 * destructor disconnects them by that data before tearing the widgets down.
 */
#include "gtk_shell.hpp"

#include "../../app_identity.hpp"
#include "../../autostart_entry.hpp"
#include "../../download_name.hpp"
#include "app_icon.hpp"
#include "test_console.hpp"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace sivra::platform::gtk {
namespace {

namespace fs = std::filesystem;

// Each base directory gets a subfolder named after the application id; nothing is created here.
fs::path app_folder(const char* base) { return fs::path(base) / std::string(identity::application_id); }

fs::path autostart_file() { return fs::path(g_get_user_config_dir()) / "autostart" / std::string(autostart_file_name); }

// Resolves the running binary through /proc/self/exe for the autostart entry; if the link cannot
// be read, a bare program name is used instead.
std::string executable_path() {
    std::error_code error;
    const auto path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string("sivra") : path.string();
}

// Prefers the user's configured download folder and falls back to a Downloads folder in the home
// directory when none is set.
fs::path downloads_dir() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    return fs::path(g_get_home_dir()) / "Downloads";
}

// Yields an empty string for a null or scheme-less URI, so every scheme comparison in
// on_decide_policy fails for it.
std::string uri_scheme(const char* uri) {
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;   // interned; not ours to free
    return scheme ? scheme : "";
}

} // namespace

// Only computes the config, webview data and cache paths; the directories are created later by
// config_dir_impl and web_context. Test mode is on only when the test variable is exactly 1.
GtkShell::GtkShell()
    : app_config_dir_(app_folder(g_get_user_config_dir())),
      data_dir_(app_folder(g_get_user_data_dir()) / "webview"),
      cache_dir_(app_folder(g_get_user_cache_dir())),
      test_mode_(g_strcmp0(g_getenv("SIVRA_HOST_TEST"), "1") == 0) {
    // Without a session bus the shell still runs: session_bus_ stays empty, show_notification_impl
    // returns early and the tray is built with a null connection.
    GError* error = nullptr;
    session_bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error) {
        std::fprintf(stderr, "no session bus (tray and notifications unavailable): %s\n", error->message);
        g_error_free(error);
    }
    // The loop runs on the default main context, the one dispatch_impl's idle sources and
    // run_impl's signal sources attach to.
    loop_ = g_main_loop_new(nullptr, FALSE);
}

// Tears down in dependency order: the test console and tray first, then every handler whose user
// data is this, so no callback reaches a half-destroyed shell while gtk_widget_destroy runs; the
// final unref releases the reference taken by g_object_ref_sink.
GtkShell::~GtkShell() {
    test_console_.reset();
    tray_.reset();
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        if (web_view_) g_signal_handlers_disconnect_by_data(web_view_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }
    if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    if (loop_) g_main_loop_unref(loop_);
}

// Creates the folder on every call and ignores failure; the path is returned either way, so
// callers see a problem only when they write.
fs::path GtkShell::config_dir_impl() {
    std::error_code error;
    fs::create_directories(app_config_dir_, error);
    return app_config_dir_;
}

// Work areas leave out panels and docks; the list is empty when no display is open.
std::vector<Rect> GtkShell::monitors_impl() {
    std::vector<Rect> rects;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return rects;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        rects.push_back({area.x, area.y, area.width, area.height});
    }
    return rects;
}

// Built once and reused: both create_web_view and trust_certificate_impl go through here, so a
// certificate trusted before the window exists lands on the same context. Directory creation
// errors are ignored.
WebKitWebContext* GtkShell::web_context() {
    if (context_) return context_.get();
    std::error_code ignored;
    fs::create_directories(data_dir_, ignored);
    fs::create_directories(cache_dir_, ignored);
    // One persistent profile for the application: Web Storage, IndexedDB, caches and
    // service-worker registrations survive restarts.
    data_manager_.reset(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir_.c_str(), "base-cache-directory",
        cache_dir_.c_str(), nullptr)));
    context_.reset(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Connected only here, so once per context; on_download_started then configures each download.
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(&GtkShell::on_download_started), this);
    return context_.get();
}

// Loads a PEM file and allows it for the given host only; an unreadable file throws with GLib's
// message, or a fallback text, prefixed by the setting name.
void GtkShell::trust_certificate_impl(const TrustedCertificate& certificate) {
    GError* error = nullptr;
    GTlsCertificate* tls = g_tls_certificate_new_from_file(certificate.pem_file.c_str(), &error);
    if (!tls) {
        const std::string message = error ? error->message : "unreadable certificate";
        g_clear_error(&error);
        throw std::runtime_error("SIVRA_DEV_TRUST_CERT: " + message);
    }
    webkit_web_context_allow_tls_certificate_for_host(web_context(), tls, certificate.host.c_str());
    // Drops the local reference once the certificate has been handed to WebKit.
    g_object_unref(tls);
}

bool GtkShell::is_own_origin(const char* uri) const {
    if (!uri) return false;
    const std::string origin = spec_.origin_scheme + "://" + spec_.origin_host;
    const std::string_view text = uri;
    return text == origin || text.starts_with(origin + "/");
}

// Registers the origin scheme on the shared context with this as data, so on_scheme_request can
// reach spec_.
WebKitWebView* GtkShell::create_web_view() {
    WebKitWebContext* context = web_context();
    const std::string scheme = spec_.origin_scheme;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure so the page is a secure context; CORS-enabled so module scripts load.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    content_manager_.reset(webkit_user_content_manager_new());
    WebKitUserScript* script = webkit_user_script_new(spec_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    webkit_user_script_unref(script);
    // The signal is detailed with the channel name, so only messages posted to
    // spec_.bridge_channel reach on_bridge_message.
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(),
                                                                           spec_.bridge_channel.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + spec_.bridge_channel;
    g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(&GtkShell::on_bridge_message), this);

    WebKitSettings* settings = webkit_settings_new();
    // Media capture and playback without a gesture are enabled for the page; developer tools,
    // swipe navigation and the back-forward page cache are off.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (test_mode_) {
        // Test runs use fake capture devices and copy console messages to stdout.
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }

    // The view is created floating; gtk_container_add in create_main_window_impl sinks it into the
    // window, which then owns it.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content_manager_.get(), "settings", settings, nullptr));
    g_object_unref(settings);

    // Channels are 0 to 255 in the spec and 0 to 1 for GDK: 255 becomes 1.0, 128 about 0.502.
    const GdkRGBA background{spec_.background.red / 255.0, spec_.background.green / 255.0,
                             spec_.background.blue / 255.0, spec_.background.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
    return view;
}

void GtkShell::create_main_window_impl(const MainWindowSpec& spec, const WindowPlacement& placement) {
    // Only one main window per shell; spec_ must be stored before create_web_view, which reads it.
    if (window_) throw std::runtime_error("the main window exists already");
    spec_ = spec;

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Sinking gives the shell its own reference to the toplevel, which the destructor releases
    // after destroying it.
    g_object_ref_sink(window_);
    gtk_widget_set_name(window_, spec_.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
    gtk_window_set_role(GTK_WINDOW(window_), spec_.label.c_str());

    // Paint the window itself in the page colour so nothing white shows before the page.
    GtkCssProvider* css = gtk_css_provider_new();
    // The seven characters of #RRGGBB plus the terminator fit; for red 16, green 32, blue 48 the
    // rule reads #102030.
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", spec_.background.red, spec_.background.green,
                  spec_.background.blue);
    const std::string rule = std::string("window { background-color: ") + colour + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    GList* icons = nullptr;
    // Three rendered sizes let the window manager pick the closest; the list and its references
    // are released once the window has been given the icons.
    for (int size : {32, 128, 256}) icons = g_list_append(icons, render_app_icon(size));
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    g_list_free_full(icons, g_object_unref);

    GdkGeometry hints{};
    hints.min_width = spec_.min_width;
    hints.min_height = spec_.min_height;
    // Only the minimum size is hinted, and the web view requests the same minimum so the window
    // cannot shrink below it.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

    web_view_ = create_web_view();
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), spec_.min_width, spec_.min_height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));

    gtk_window_set_default_size(GTK_WINDOW(window_), placement.width, placement.height);
    // A saved position is applied and also seeds normal_geometry_, so main_window_state_impl can
    // report it even before any configure event; without one the window is centred.
    if (placement.position) {
        gtk_window_move(GTK_WINDOW(window_), placement.position->x, placement.position->y);
        normal_geometry_ = {placement.position->x, placement.position->y, placement.width, placement.height};
        has_normal_geometry_ = true;
    } else {
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    }
    gtk_window_set_decorated(GTK_WINDOW(window_), placement.decorated);
    // Maximize and fullscreen are requested before showing; on_window_state_event records them
    // once they take effect.
    if (placement.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    if (placement.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete_event), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkShell::on_configure_event), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShell::on_window_state_event), this);

    // The page starts loading before the window is shown and presented.
    webkit_web_view_load_uri(web_view_, spec_.start_url.c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));

    // The test console is attached only after the window and view exist.
    if (test_mode_) test_console_ = std::make_unique<TestConsole>(*this);
}

// Records position and size only while the window is visible and neither maximized nor fullscreen,
// so the stored geometry is the restored one to return to.
void GtkShell::remember_normal_geometry() {
    if (!window_ || !gtk_widget_get_visible(window_) || maximized_ || fullscreen_) return;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    normal_geometry_ = {x, y, width, height};
    has_normal_geometry_ = true;
}

void GtkShell::show_main_window_impl() {
    if (!window_) return;
    // When the window comes back from hidden, its remembered restored position is applied again
    // after showing.
    const bool was_hidden = !gtk_widget_get_visible(window_);
    gtk_widget_show(window_);
    if (was_hidden && has_normal_geometry_ && !maximized_ && !fullscreen_) {
        gtk_window_move(GTK_WINDOW(window_), normal_geometry_.x, normal_geometry_.y);
    }
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkShell::hide_main_window_impl() {
    if (!window_) return;
    // Geometry is captured before hiding, since remember_normal_geometry ignores an invisible
    // window.
    remember_normal_geometry();
    gtk_widget_hide(window_);
}

std::optional<WindowState> GtkShell::main_window_state_impl() {
    if (!window_) return std::nullopt;
    // Refreshes the remembered geometry first; current size and position are read directly only
    // when no restored geometry was ever recorded, as with a window opened maximized without a
    // saved position.
    remember_normal_geometry();
    WindowState state;
    if (has_normal_geometry_) {
        state.x = normal_geometry_.x;
        state.y = normal_geometry_.y;
        state.width = normal_geometry_.width;
        state.height = normal_geometry_.height;
    } else {
        gtk_window_get_size(GTK_WINDOW(window_), &state.width, &state.height);
        gtk_window_get_position(GTK_WINDOW(window_), &state.x, &state.y);
    }
    state.maximized = maximized_;
    state.fullscreen = fullscreen_;
    state.visible = gtk_widget_get_visible(window_);
    state.decorated = gtk_window_get_decorated(GTK_WINDOW(window_));
    return state;
}

// Replacing tray_ destroys any previous tray; the bus may be null when none was reached.
void GtkShell::build_tray_impl(const TraySpec& spec) { tray_ = std::make_unique<SniTray>(session_bus_.get(), spec); }

// Sends Notify asynchronously: application name, replaces id 0 for a new notification, no icon,
// title, body, no actions, a desktop-entry hint and timeout -1 for the server's default. The reply
// id is discarded and only errors are logged.
void GtkShell::show_notification_impl(std::string_view title, std::string_view body) {
    if (!session_bus_) return;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(std::string(identity::application_id).c_str()));
    g_dbus_connection_call(session_bus_.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susss@asa{sv}i)", std::string(identity::product_name).c_str(), 0u, "",
                                         std::string(title).c_str(), std::string(body).c_str(),
                                         g_variant_new_strv(nullptr, 0), &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer) {
                               GError* error = nullptr;
                               GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                               if (reply) g_variant_unref(reply);
                               if (error) {
                                   std::fprintf(stderr, "notification not shown: %s\n", error->message);
                                   g_error_free(error);
                               }
                           },
                           nullptr);
}

// Three results: nullopt when existence cannot be checked or the file cannot be opened, false when
// it is absent, otherwise whatever autostart_entry_enabled reads from its text.
std::optional<bool> GtkShell::autostart_is_enabled_impl() {
    std::error_code error;
    const auto file = autostart_file();
    if (!fs::exists(file, error)) {
        if (error) return std::nullopt;
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return autostart_entry_enabled(text.str());
}

bool GtkShell::autostart_enable_impl() {
    std::error_code error;
    const auto file = autostart_file();
    fs::create_directories(file.parent_path(), error);
    // Writes a sibling .tmp file and renames it over the entry, so the autostart file is replaced
    // whole. A failed create_directories is ignored; the open then fails and false is returned.
    const auto temporary = fs::path(file).concat(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << autostart_entry_contents(executable_path());
        if (!out.flush()) return false;
    }
    fs::rename(temporary, file, error);
    return !error;
}

bool GtkShell::autostart_disable_impl() {
    std::error_code error;
    // Removing a file that does not exist is not an error, so disabling an already disabled entry
    // returns true.
    fs::remove(autostart_file(), error);
    return !error;
}

int GtkShell::run_impl() {
    // Logging out or a terminal's interrupt ends the process the orderly way, so the
    // window state is written as on a quit from the tray.
    auto on_signal = [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->quit(0);
        return G_SOURCE_CONTINUE;
    };
    // GLib delivers these signals as main-loop sources, so quit runs on the loop's thread rather
    // than inside a signal handler; the sources stay until the loop returns, and a repeated signal
    // just calls quit again.
    const guint term = g_unix_signal_add(SIGTERM, on_signal, this);
    const guint interrupt = g_unix_signal_add(SIGINT, on_signal, this);
    g_main_loop_run(loop_);
    g_source_remove(term);
    g_source_remove(interrupt);
    // The result is whatever the last quit_impl stored before the loop stopped.
    return exit_code_;
}

bool GtkShell::quit_impl(int exit_code) {
    // Fails only when there is no loop; otherwise the code is stored and the running loop stops.
    if (!loop_) return false;
    exit_code_ = exit_code;
    g_main_loop_quit(loop_);
    return true;
}

void GtkShell::dispatch_impl(std::function<void()> work) {
    // The work is moved to the heap so it outlives this call; it runs once at default priority,
    // and the destroy callback deletes it after the source is removed.
    auto* task = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Requests for any other host of the scheme fail with not-found before reaching spec_.serve.
    if (!shell->is_own_origin(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as /; an empty answer means nothing could be served, and
    // the page gets a failure.
    auto answer = shell->spec_.serve(path ? path : "/");
    if (!answer) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the bundle has no index document");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body is moved into a heap string owned by the GBytes and deleted with its last
    // reference, so the stream may be read after this function returns.
    auto* body = new std::string(std::move(answer->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, answer->media_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The content type is repeated in the headers beside the policy, when present, and nosniff, so
    // WebKit keeps to the declared type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer->media_type.c_str());
    if (answer->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", answer->content_security_policy->c_str());
    }
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);   // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Releases only this function's references after the response is handed over.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Refused unless a view exists, it is showing the host's own origin right now, and the message
    // is a string; the reply is given at once.
    if (!shell->web_view_ || !shell->is_own_origin(webkit_web_view_get_uri(shell->web_view_)) ||
        !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "refused");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    const BridgeReply answer = shell->spec_.on_bridge_message(text);
    g_free(text);
    // A successful answer returns its JSON as a JavaScript string; otherwise that text becomes the
    // error message. Returning TRUE marks the message as handled.
    if (answer.ok) {
        JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.json.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
    } else {
        webkit_script_message_reply_return_error_message(reply, answer.json.c_str());
    }
    return TRUE;
}

void GtkShell::open_externally(const std::string& uri) {
    if (test_mode_) TestConsole::announce("external", uri);
    // Launched asynchronously without a callback, so a failure to open is not reported.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Responses WebKit cannot display become downloads; everything else is shown in the view.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_download(decision);
        } else {
            webkit_policy_decision_use(decision);
        }
        return TRUE;
    }

    // Every non-response decision is read as a navigation, which covers both in-window and
    // new-window requests.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string scheme = uri_scheme(uri);
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

    // In-window navigation is kept for the own origin and for about, data and blob URIs; a
    // new-window request never stays, even for the own origin.
    if (!new_window && (shell->is_own_origin(uri) || scheme == "about" || scheme == "data" || scheme == "blob")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Other sites never open inside the window: a link the user followed goes to the
    // system browser, anything else is dropped.
    const bool followed = new_window || webkit_navigation_action_get_navigation_type(action) ==
                                            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                          webkit_navigation_action_is_user_gesture(action);
    // A clicked https link, for example, opens in the system browser and is then ignored here,
    // while a script redirect to http without a user gesture is simply dropped; other schemes are
    // never handed out.
    if (followed && (scheme == "http" || scheme == "https" || scheme == "mailto")) shell->open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean GtkShell::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Judged by the page the view shows now, not by the frame that asked.
    const bool own_page = shell->is_own_origin(webkit_web_view_get_uri(view));
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        // Voice notes: the microphone only, and only for the host's own page.
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // An audio-only request passes; one that also asks for camera or screen is refused whole.
        allow = own_page && webkit_user_media_permission_is_for_audio_device(media) &&
                !webkit_user_media_permission_is_for_video_device(media) &&
                !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) || WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        // Device listing and clipboard access follow the same own-page rule.
        allow = own_page;
    }
    // Notifications go through the host's bridge; everything else is refused.
    if (allow) webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
    return TRUE;
}

void GtkShell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    // Existing files are never overwritten; decide-destination picks a free name in the downloads
    // folder instead.
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* item, const char* suggested, gpointer) -> gboolean {
                         const fs::path folder = downloads_dir();
                         std::error_code error;
                         fs::create_directories(folder, error);
                         // The suggested name is sanitized, then unique_download_name gets an
                         // existence test for that folder to pick a name not yet taken.
                         const std::string name = unique_download_name(
                             sanitize_download_name(suggested ? suggested : ""),
                             [&folder](const std::string& candidate) {
                                 std::error_code ignored;
                                 return fs::exists(folder / candidate, ignored);
                             });
                         webkit_download_set_destination(item, (folder / name).c_str());
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* item, GError* error, gpointer) {
                         // The flag lets the finished handler tell a failed download from a
                         // completed one and skip the notification.
                         g_object_set_data(G_OBJECT(item), "sivra-failed", GINT_TO_POINTER(1));
                         std::fprintf(stderr, "download failed: %s\n", error ? error->message : "unknown error");
                     }),
                     nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* item, gpointer data) {
                         if (g_object_get_data(G_OBJECT(item), "sivra-failed")) return;
                         auto* shell = static_cast<GtkShell*>(data);
                         const char* destination = webkit_download_get_destination(item);
                         const fs::path path = destination ? destination : "";
                         if (shell->test_mode_) TestConsole::announce("download", path.string());
                         // The notification names the saved file and the folder it went to.
                         shell->show_notification("Файл збережено",
                                                  path.filename().string() + " — " + path.parent_path().string());
                     }),
                     self);
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Only test runs announce finished loads.
    if (event == WEBKIT_LOAD_FINISHED && shell->test_mode_) {
        const char* uri = webkit_web_view_get_uri(view);
        TestConsole::announce("loaded", uri ? uri : "");
    }
}

void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    // The page's state is in the persistent profile; reloading brings the client back.
    std::fprintf(stderr, "web process ended; reloading\n");
    webkit_web_view_reload(view);
}

gboolean GtkShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Whether a close hides the window or quits is left to the on_close_requested callback, if one
    // is set.
    if (shell->spec_.on_close_requested) shell->spec_.on_close_requested();
    return TRUE;   // never destroy the window; it only hides
}

gboolean GtkShell::on_configure_event(GtkWidget*, GdkEvent*, gpointer self) {
    // Every move or resize refreshes the restored geometry; returning FALSE lets GTK handle the
    // event too.
    static_cast<GtkShell*>(self)->remember_normal_geometry();
    return FALSE;
}

gboolean GtkShell::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Both flags are rewritten from the new state on each change, and the geometry code uses them
    // to skip maximized or fullscreen sizes.
    shell->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    shell->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

} // namespace sivra::platform::gtk

namespace sivra::platform {

// Throws when GTK cannot open a display, so no shell is created without one.
std::unique_ptr<Shell> create_shell(int, char**) {
    // The host takes no command-line options, so GTK does not see them either.
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    return std::make_unique<gtk::GtkShell>();
}

} // namespace sivra::platform

// The engine's floor for the host benchmark: the smallest WebKitGTK window that shows
// the same client build, loaded from files instead of the compiled bundle.
//
//   sivra_host_bench_floor <path-to-client-dist/index.html> [<probe.js>]
//
// With a probe, the script is run as an async function once the page has loaded and its
// JSON result is printed as "probe <json>" (the benchmark asks the host the same way).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

gchar* probe_source = nullptr;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || !probe_source) return;
    webkit_web_view_call_async_javascript_function(
        view, probe_source, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            gchar* json = value ? jsc_value_to_json(value, 0) : nullptr;
            std::printf("probe %s\n", json ? json : "null");
            std::fflush(stdout);
            g_free(json);
            if (value) g_object_unref(value);
        },
        nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <index.html> [<probe.js>]\n", argv[0]);
        return 2;
    }
    if (argc == 3 && !g_file_get_contents(argv[2], &probe_source, nullptr, nullptr)) return 2;
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

/*
 * Reads test commands line by line from standard input on the GTK main loop and answers on
 * standard output. Each line is split at its first space into a command and an argument. The
 * command then acts on the GtkShell internals through friend access. Every answer is one "test:
 * <tag> <text>" line, and construction announces "console ready". When input ends or fails, the
 * watch is dropped; the host keeps running, but no further commands are accepted.
 */
#include "test_console.hpp"

#include "gtk_shell.hpp"

#include <cstdio>
#include <sstream>

namespace sivra::platform::gtk {

TestConsole::TestConsole(GtkShell& shell) : shell_(shell) {
    channel_ = g_io_channel_unix_new(0);
    // A null encoding makes the channel binary, so lines are read without UTF-8 conversion or
    // validation.
    g_io_channel_set_encoding(channel_, nullptr, nullptr);
    // Watching for HUP as well lets the end of input reach `on_input`, where the watch removes
    // itself.
    watch_id_ = g_io_add_watch(channel_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &TestConsole::on_input, this);
    announce("console", "ready");
}

TestConsole::~TestConsole() {
    // `on_input` zeroes `watch_id_` when it removes itself, so a source that is already gone is
    // not removed a second time.
    if (watch_id_) g_source_remove(watch_id_);
    if (channel_) g_io_channel_unref(channel_);
}

void TestConsole::announce(std::string_view tag, std::string_view text) {
    std::string line = "test: " + std::string(tag) + " ";
    // Line breaks inside the text are flattened so each answer stays a single line: tag "result"
    // with "a\nb" is written as "test: result a b".
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    // The flush makes each answer visible at once, even when stdout is a pipe and would otherwise
    // be block-buffered.
    std::fflush(stdout);
}

gboolean TestConsole::on_input(GIOChannel* channel, GIOCondition condition, gpointer self) {
    auto* console = static_cast<TestConsole*>(self);
    if (condition & G_IO_IN) {
        gchar* line = nullptr;
        gsize length = 0;
        const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
        if (status == G_IO_STATUS_NORMAL && line) {
            std::string text(line, length);
            g_free(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            console->handle(text);
            return G_SOURCE_CONTINUE;
        }
        g_free(line);
        // A read that would block is not end of input, so the watch stays in place.
        if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    }
    console->watch_id_ = 0;
    return G_SOURCE_REMOVE;   // end of input: the console goes quiet, the host keeps running
}

void TestConsole::handle(const std::string& line) {
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    // "resize 800 600" splits into "resize" and "800 600". A line without a space yields an empty
    // argument.
    const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    GtkWindow* window = GTK_WINDOW(shell_.window_);

    if (command == "eval") {
        // The argument is a function body run in the page. Its result arrives later as "result"
        // (the value as JSON, or "null" for undefined) or as "error", possibly after the answers
        // to later commands.
        webkit_web_view_call_async_javascript_function(
            shell_.web_view_, argument.c_str(), static_cast<gssize>(argument.size()), nullptr, nullptr, nullptr,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    announce("error", error ? error->message : "unknown error");
                    g_clear_error(&error);
                    return;
                }
                char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                announce("result", json ? json : "null");
                g_free(json);
                g_object_unref(value);
            },
            nullptr);
    } else if (command == "geometry") {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        std::ostringstream text;
        // The answer is "x y width height visible maximized", for example "100 50 800 600 1 0".
        text << x << ' ' << y << ' ' << width << ' ' << height << ' ' << (gtk_widget_get_visible(shell_.window_) ? 1 : 0)
             << ' ' << (shell_.maximized_ ? 1 : 0);
        announce("geometry", text.str());
    } else if (command == "monitor") {
        const auto monitors = shell_.monitors();
        std::ostringstream text;
        // Only the first monitor is reported; when there are none the answer text is empty.
        if (!monitors.empty()) {
            text << monitors[0].x << ' ' << monitors[0].y << ' ' << monitors[0].width << ' ' << monitors[0].height;
        }
        announce("monitor", text.str());
    } else if (command == "close") {
        // This behaves like the user closing the window, so the shell's delete handler decides
        // what happens. "closed" is announced without waiting for that outcome.
        gtk_window_close(window);
        announce("closed", "");
    } else if (command == "resize") {
        int width = 0, height = 0;
        // A number that fails to parse stays 0.
        std::istringstream(argument) >> width >> height;
        gtk_window_resize(window, width, height);
        announce("resized", "");
    } else if (command == "title") {
        const char* title = gtk_window_get_title(window);
        announce("title", title ? title : "");
    } else if (command == "move") {
        int x = 0, y = 0;
        std::istringstream(argument) >> x >> y;
        gtk_window_move(window, x, y);
        announce("moved", "");
    } else if (command == "click") {
        // A left click delivered to the web view as the windowing system would, so the
        // page sees a real user gesture.
        double x = 0, y = 0;
        std::istringstream(argument) >> x >> y;
        GtkWidget* view = GTK_WIDGET(shell_.web_view_);
        GdkWindow* target = gtk_widget_get_window(view);
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
        // A press followed by a release, at (x, y) relative to the web view's own GdkWindow, with
        // button 1.
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            // The extra reference is needed because `gdk_event_free` unrefs the event's window.
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.button = 1;
            gdk_event_set_device(event, gdk_seat_get_pointer(seat));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        announce("clicked", "");
    } else if (command == "clipboard") {
        // This call spins the main loop until the clipboard answers, so other events are processed
        // while the console waits.
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        announce("clipboard", text ? text : "");
        g_free(text);
    } else if (command == "choose-file") {
        // Answers an open file chooser as a user picking `argument` would.
        GtkWidget* chooser = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            // If several choosers are visible, the last one in the toplevel list is used.
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                chooser = GTK_WIDGET(item->data);
            }
        }
        g_list_free(toplevels);
        if (!chooser) {
            announce("error", "no file chooser is open");
            return;
        }
        // The chooser loads folders asynchronously; answer once the file is selected.
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), argument.c_str());
        gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const bool ready = selected && argument == selected;
        g_free(selected);
        // The test driver is expected to resend "choose-file" until it gets "chosen" instead of
        // this error.
        if (!ready) {
            announce("error", "not selected yet");
            return;
        }
        // Accepting the dialog emits its response just as the Open button would.
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        announce("chosen", argument);
    } else if (command == "iconify") {
        gtk_window_iconify(window);
        announce("iconified", "");
    } else {
        announce("error", "unknown command " + command);
    }
}

} // namespace sivra::platform::gtk

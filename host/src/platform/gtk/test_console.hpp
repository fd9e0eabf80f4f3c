#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace sivra::platform::gtk {

class GtkShell;

// A line protocol on stdin/stdout for the host's integration tests, active only when the
// environment sets SIVRA_HOST_TEST=1 (it also turns on mock capture devices and console
// output). Commands, one per line:
//   eval <js>        run <js> as the body of an async function in the page; answers
//                    "test: result <json>" or "test: error <message>"
//   geometry         "test: geometry <x> <y> <width> <height> <visible> <maximized>"
//   monitor          "test: monitor <x> <y> <width> <height>" (work area of the first monitor)
//   close            ask the main window to close, as its close button does
//   resize <w> <h>   ask for a new inner size
//   move <x> <y>     ask for a new position
//   click <x> <y>    a left click on the web view at page coordinates
//   clipboard        "test: clipboard <text on the clipboard>"
//   choose-file <p>  pick file <p> in the open file chooser ("test: chosen <p>")
//   title            "test: title <window title>"
//   iconify          minimize the main window
// Events are announced as "test: loaded <uri>", "test: download <path>", "test: external <uri>".
class TestConsole {
public:
    explicit TestConsole(GtkShell& shell);
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;
    ~TestConsole();

    static void announce(std::string_view tag, std::string_view text);

private:
    static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer self);
    void handle(const std::string& line);

    GtkShell& shell_;
    GIOChannel* channel_ = nullptr;
    guint watch_id_ = 0;
};

} // namespace sivra::platform::gtk

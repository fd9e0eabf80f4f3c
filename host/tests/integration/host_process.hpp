#pragma once

#include <glib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sivra::testing {

// Runs the main context until `done` returns true or `timeout` passes; returns `done()`.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;   // `done` may consume what it finds, so call it once per round
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
}

// A per-test home: HOME and the XDG folders all point into one temporary folder.
class TestHome {
public:
    TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;
    ~TestHome();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config() const { return root_ / "config"; }
    std::filesystem::path window_state_file() const { return config() / "app.sivra.desktop" / ".window-state.json"; }
    std::filesystem::path autostart_file() const { return config() / "autostart" / "Sivra.desktop"; }
    std::filesystem::path downloads() const { return root_ / "Downloads"; }
    std::map<std::string, std::string> environment() const;

private:
    std::filesystem::path root_;
};

// The real host executable in test mode (SIVRA_HOST_TEST=1), driven through its
// stdin/stdout line protocol.
class HostProcess {
public:
    explicit HostProcess(const TestHome& home, const std::map<std::string, std::string>& extra_environment = {});
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    ~HostProcess();   // kills the process if it still runs

    GPid pid() const { return pid_; }

    // Waits for an output line "test: <tag> ..." and returns the text after the tag.
    std::optional<std::string> wait_for(const std::string& tag, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool wait_loaded() { return wait_for("loaded").has_value(); }

    void send(const std::string& command);
    // Runs `body` as an async function in the page; returns the JSON text of its result,
    // or "error: …".
    std::string eval(const std::string& body);

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool visible = false;
        bool maximized = false;
    };
    Geometry geometry();

    // Waits for the process to end; its exit code, or nullopt on time-out or a signal.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::vector<std::string>& lines() const { return all_lines_; }

private:
    static gboolean on_output(GIOChannel* channel, GIOCondition condition, gpointer self);

    GPid pid_ = 0;
    int stdin_fd_ = -1;
    GIOChannel* stdout_channel_ = nullptr;
    guint stdout_watch_ = 0;
    guint child_watch_ = 0;
    std::deque<std::string> pending_;
    std::vector<std::string> all_lines_;
    bool exited_ = false;
    int wait_status_ = 0;
};

} // namespace sivra::testing

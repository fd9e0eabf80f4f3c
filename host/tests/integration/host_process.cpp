/*
 * Launches the host program as a child process inside a throwaway home folder and drives it over
 * pipes for integration tests. TestHome creates a temporary folder with config, data and cache
 * subfolders and supplies environment variables that point into it. HostProcess merges the current
 * environment with those and any extras, spawns the program, and watches its stdout and its exit
 * through GLib sources on the default main context. Every output line is kept in all_lines_, and
 * lines starting with "test: " are also queued in pending_ without that prefix, where wait_for,
 * eval and geometry look for their answers. These sources run only while the default main context
 * is iterated, which the waiting methods do through pump_until.
 */
#include "host_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace sivra::testing {

TestHome::TestHome() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/sivra-host-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Only these three subfolders are created here.
    for (const char* folder : {"config", "data", "cache"}) std::filesystem::create_directories(root_ / folder);
}

TestHome::~TestHome() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without notice.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> TestHome::environment() const {
    return {
        {"HOME", root_.string()},
        {"XDG_CONFIG_HOME", config().string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"SIVRA_HOST_TEST", "1"},
        // Keep the accessibility bus out of the picture; it is not ours to test.
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
    };
}

HostProcess::HostProcess(const TestHome& home, const std::map<std::string, std::string>& extra_environment) {
    std::map<std::string, std::string> variables;
    // Each entry is split at its first '=', so a value may itself contain '=': "A=b=c" gives name
    // A and value "b=c". Entries with no '=' are dropped.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Later assignments win: the test home overrides inherited values, and extra_environment
    // overrides both.
    for (const auto& [name, value] : home.environment()) variables[name] = value;
    for (const auto& [name, value] : extra_environment) variables[name] = value;
    std::vector<std::string> storage;
    // storage is filled completely before any pointer is taken, because growing it afterwards
    // could move the strings that envp points at.
    for (const auto& [name, value] : variables) storage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& item : storage) envp.push_back(item.data());
    envp.push_back(nullptr);

    std::string program = SIVRA_HOST_EXECUTABLE;
    char* argv[] = {program.data(), nullptr};
    int stdout_fd = -1;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD leaves the child unreaped so the child watch below can collect its status.
    // stdin and stdout are piped, while stderr (nullptr) is inherited.
    if (!g_spawn_async_with_pipes(nullptr, argv, envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
                                  &stdin_fd_, &stdout_fd, nullptr, &error)) {
        const std::string message = error ? error->message : "spawn failed";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    // The channel owns stdout_fd, which is closed when the channel is unreferenced. It uses no
    // encoding, so lines are read as raw bytes with no UTF-8 check.
    stdout_channel_ = g_io_channel_unix_new(stdout_fd);
    g_io_channel_set_close_on_unref(stdout_channel_, TRUE);
    g_io_channel_set_encoding(stdout_channel_, nullptr, nullptr);
    stdout_watch_ = g_io_add_watch(stdout_channel_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &HostProcess::on_output, this);
    // A child watch source ends after it reports the exit once, so the callback zeroes
    // child_watch_ to keep the destructor from removing it a second time.
    child_watch_ = g_child_watch_add(
        pid_,
        [](GPid, gint status, gpointer self) {
            auto* process = static_cast<HostProcess*>(self);
            process->exited_ = true;
            process->wait_status_ = status;
            process->child_watch_ = 0;
        },
        this);
}

HostProcess::~HostProcess() {
    // A child that is still running is killed and given up to five seconds of pumping, so the
    // child watch can record and reap it before the sources and descriptors are released.
    if (!exited_) {
        kill(pid_, SIGKILL);
        pump_until([this] { return exited_; }, std::chrono::seconds(5));
    }
    if (child_watch_) g_source_remove(child_watch_);
    if (stdout_watch_) g_source_remove(stdout_watch_);
    if (stdout_channel_) g_io_channel_unref(stdout_channel_);
    if (stdin_fd_ >= 0) close(stdin_fd_);
    g_spawn_close_pid(pid_);
}

// Reads one line per wake-up and strips trailing CR and LF. For example, "test: loaded\r\n" is
// stored as "test: loaded" in all_lines_ and queued as "loaded" in pending_.
gboolean HostProcess::on_output(GIOChannel* channel, GIOCondition condition, gpointer self) {
    auto* process = static_cast<HostProcess*>(self);
    if (condition & G_IO_IN) {
        gchar* line = nullptr;
        gsize length = 0;
        const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
        if (status == G_IO_STATUS_NORMAL && line) {
            std::string text(line, length);
            g_free(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (g_getenv("SIVRA_HOST_TEST_TRACE")) std::fprintf(stderr, "%.3f host> %s\n", g_get_monotonic_time() / 1e6, text.c_str());
            process->all_lines_.push_back(text);
            // rfind at position 0 is a prefix test, and substr(6) drops the six characters of
            // "test: ".
            if (text.rfind("test: ", 0) == 0) process->pending_.push_back(text.substr(6));
            return G_SOURCE_CONTINUE;
        }
        g_free(line);
        // AGAIN keeps the watch. End of file, an error, or a hang-up with nothing to read falls
        // through and ends the watch.
        if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    }
    // Zero tells wait_for that no more output can arrive, and tells the destructor that the source
    // is already gone.
    process->stdout_watch_ = 0;
    return G_SOURCE_REMOVE;
}

// A tag matches only as a whole first word. With tag "loaded", the line "loaded" yields an empty
// string and "loaded 3" yields "3", but "loadedx" is skipped. The match and every line queued
// before it are erased.
std::optional<std::string> HostProcess::wait_for(const std::string& tag, std::chrono::milliseconds timeout) {
    std::optional<std::string> found;
    pump_until(
        [&] {
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->rfind(tag, 0) == 0 && (it->size() == tag.size() || (*it)[tag.size()] == ' ')) {
                    found = it->size() > tag.size() ? it->substr(tag.size() + 1) : std::string();
                    pending_.erase(pending_.begin(), it + 1);
                    return true;
                }
            }
            // Both conditions are needed so that lines still buffered when the child exits are
            // read before giving up.
            return exited_ && stdout_watch_ == 0;
        },
        timeout);
    return found;
}

void HostProcess::send(const std::string& command) {
    if (g_getenv("SIVRA_HOST_TEST_TRACE")) std::fprintf(stderr, "%.3f test> %s\n", g_get_monotonic_time() / 1e6, command.substr(0, 60).c_str());
    const std::string line = command + "\n";
    std::size_t written = 0;
    // write may accept only part of the line, so it loops. On an error or a zero-byte write, the
    // rest of the command is dropped silently.
    while (written < line.size()) {
        const ssize_t n = write(stdin_fd_, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

// The protocol carries one command per line, so newlines become spaces. The method waits up to 30
// seconds for the first "result " or "error " line and erases it together with everything queued
// before it. Unlike wait_for, it stops as soon as the child has exited.
std::string HostProcess::eval(const std::string& body) {
    std::string one_line = body;
    for (char& c : one_line) {
        if (c == '\n') c = ' ';
    }
    send("eval " + one_line);
    std::optional<std::string> answer;
    std::string kind;
    pump_until(
        [&] {
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                for (const char* tag : {"result ", "error "}) {
                    if (it->rfind(tag, 0) == 0) {
                        kind = tag;
                        // kind keeps its trailing space, so its length strips the tag: "result 42"
                        // gives "42".
                        answer = it->substr(kind.size());
                        pending_.erase(pending_.begin(), it + 1);
                        return true;
                    }
                }
            }
            return exited_;
        },
        std::chrono::seconds(30));
    if (!answer) return "error: no answer";
    return kind == "result " ? *answer : "error: " + *answer;
}

// Expects a reply such as "geometry 10 20 800 600 1 0", read in order as x, y, width, height,
// visible and maximized. Without a reply, every field keeps its zero or false default.
HostProcess::Geometry HostProcess::geometry() {
    send("geometry");
    Geometry geometry;
    if (const auto text = wait_for("geometry")) {
        int visible = 0, maximized = 0;
        std::istringstream(*text) >> geometry.x >> geometry.y >> geometry.width >> geometry.height >> visible >> maximized;
        geometry.visible = visible != 0;
        geometry.maximized = maximized != 0;
    }
    return geometry;
}

std::optional<int> HostProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (!pump_until([this] { return exited_; }, timeout)) return std::nullopt;
    // A child ended by a signal has no exit code, so nullopt is returned, the same as for a
    // time-out.
    if (!WIFEXITED(wait_status_)) return std::nullopt;
    return WEXITSTATUS(wait_status_);
}

} // namespace sivra::testing

/*
 * Runs the relay binary as a child process for tests, on a loopback port the OS picks, with a
 * temporary data directory of its own. start() forks and execs the binary with fixed options plus
 * the caller's, and reads the child's stdout through a pipe to learn the port from its first line.
 * The child's stderr is appended to relay.log in the data directory. stop() and kill() signal and
 * reap the child, and the data directory lasts across restarts until the object is destroyed.
 */
#include "relay_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef SIVRA_RELAY_BIN
// Used when the constructor gets an empty binary path.
#define SIVRA_RELAY_BIN "sivra-relay"
#endif

namespace sivra::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sivra-relay-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern holds the created path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

RelayProcess::RelayProcess(std::vector<std::string> extraArgs, std::string binary)
    : extraArgs_(std::move(extraArgs)), binary_(binary.empty() ? std::string(SIVRA_RELAY_BIN) : std::move(binary)) {
  start();
}

RelayProcess::~RelayProcess() {
  if (pid_ > 0) stop();
  // SIVRA_RELAY_TEST_LOG=1 shows the relay's log after each test (for debugging failures).
  if (const char* show = std::getenv("SIVRA_RELAY_TEST_LOG"); show && *show == '1')
    std::fprintf(stderr, "--- relay log ---\n%s--- end of relay log ---\n", readLog().c_str());
}

namespace {
// Reads one line from `fd` within `seconds`.
std::string readLine(int fd, int seconds) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Reads one byte per read() so nothing past the newline is taken from the pipe, leaving a
  // following line for the next call. On timeout or end of file it returns what it has, possibly
  // empty.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // The wait is at least 1 ms; a timeout or poll error just loops back to the deadline check.
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    char c;
    const auto n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

std::uint16_t portOf(const std::string& line) {
  const auto colon = line.rfind(':');
  if (colon == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}
}  // namespace

void RelayProcess::start() {
  std::vector<std::string> args = {binary_, "--listen", "127.0.0.1:0", "--data-dir", dataDir_.path(),
                                   "--login-rate", "100000", "--lookup-rate", "100000", "--public-host",
                                   "relay.test", "--threads", "2"};
  args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Append mode makes a restart add to the same log file.
  const int logFd = open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv does not search PATH, so binary_ must be a path that exists. If exec fails the child
    // exits with 127, the parent reads an empty line and throws.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closing the parent's copy of the write end lets readLine see end of file once the child exits.
  close(out[1]);
  close(logFd);
  const std::string first = readLine(out[0], 20);
  if (first.rfind("listening on ", 0) != 0) {
    close(out[0]);
    kill();
    throw std::runtime_error("relay did not start: '" + first + "'\n" + readLog());
  }
  port_ = portOf(first);
  bool wantsTls = false;
  // With --tls-listen among the extra arguments, the relay's second line gives the TLS port.
  for (const auto& a : extraArgs_) wantsTls = wantsTls || a == "--tls-listen";
  if (wantsTls) tlsPort_ = portOf(readLine(out[0], 10));
  close(out[0]);
}

int RelayProcess::stop() {
  if (pid_ <= 0) return -1;
  int status = 0;
  // A child that has already exited is reaped without a signal, and its raw wait status is
  // returned.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    std::fprintf(stderr, "relay had already exited (status %d)\n", status);
    pid_ = -1;
    return status;
  }
  ::kill(pid_, SIGTERM);
  // Blocks until the relay exits after SIGTERM; status is the raw waitpid value.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

void RelayProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string RelayProcess::readLog() const {
  std::ifstream in(logPath());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace sivra::testing

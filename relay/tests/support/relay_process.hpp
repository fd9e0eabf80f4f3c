// Starts the built relay binary on an ephemeral loopback port with a private
// data directory, and stops, kills or restarts it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sivra::testing {

// A fresh directory under the system temp dir, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class RelayProcess {
 public:
  // `extraArgs` are appended to the defaults (--listen 127.0.0.1:0, --data-dir, generous log-in rates).
  explicit RelayProcess(std::vector<std::string> extraArgs = {}, std::string binary = {});
  ~RelayProcess();

  // Starts (again) with the same data directory; throws when the first line does not arrive.
  void start();
  // SIGTERM and wait; returns the exit status.
  int stop();
  // SIGKILL and wait.
  void kill();
  void restart() {
    stop();
    start();
  }

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::uint16_t tlsPort() const { return tlsPort_; }
  const std::string& dataDir() const { return dataDir_.path(); }
  std::string dbPath() const { return dataDir_.path() + "/relay.db"; }
  std::string logPath() const { return dataDir_.path() + "/relay.log"; }
  std::string readLog() const;

 private:
  TempDir dataDir_;
  std::vector<std::string> extraArgs_;
  std::string binary_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t tlsPort_ = 0;
};

}  // namespace sivra::testing

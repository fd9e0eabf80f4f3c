// The embedded SQLite backend: WAL with synchronous=FULL, one writer thread that
// commits queued jobs in groups, and a small pool of reader threads that each
// own a connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/store.hpp"

namespace sivra::relay {

class SqliteStore final : public Store {
 public:
  // Opens or creates `path` and its schema. Throws on failure (start-up only).
  SqliteStore(const std::string& path, int readers);
  ~SqliteStore() override;

  void read(ReadJob job, Done done) override;
  void write(WriteJob job, Done done) override;
  void stop() override;

  static constexpr std::size_t kMaxGroup = 256;        // jobs per commit at most
  static constexpr std::size_t kMaxQueued = 50000;     // waiting jobs (reads or writes) at most

 private:
  struct ReadItem {
    ReadJob job;
    Done done;
  };
  struct WriteItem {
    WriteJob job;
    Done done;
  };

  void writerLoop();
  void readerLoop(int index);

  std::string path_;
  std::mutex writeMutex_;
  std::condition_variable writeReady_;
  std::deque<WriteItem> writes_;
  std::mutex readMutex_;
  std::condition_variable readReady_;
  std::deque<ReadItem> reads_;
  bool stopping_ = false;
  std::thread writer_;
  std::vector<std::thread> readers_;
};

}  // namespace sivra::relay

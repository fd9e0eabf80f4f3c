/*
 * Runs store jobs on dedicated threads over SQLite in WAL mode: one writer connection drains the
 * write queue in groups and commits each group once, while each reader thread owns a query-only
 * connection and runs one read job per transaction. read and write may be called from any thread;
 * they append to a queue capped at kMaxQueued under that queue's mutex and wake one waiting
 * thread. stopping_ is written under both mutexes, and workers still run everything already queued
 * before stop joins them.
 */
#include "store/sqlite_store.hpp"

#include <filesystem>

#include "store/sqlite_db.hpp"
#include "store/sqlite_tx.hpp"
#include "util/log.hpp"

namespace sivra::relay {

// Schema setup uses its own connection, closed at the end of this block before any worker opens
// one; if it throws, no thread has started yet.
SqliteStore::SqliteStore(const std::string& path, int readers) : path_(path) {
  {
    // Schema and journal mode are set once, before any thread starts.
    Db db(path_, false);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=FULL");
    SqliteTx::createSchema(db);
  }
  writer_ = std::thread([this] { writerLoop(); });
  for (int i = 0; i < readers; ++i) readers_.emplace_back([this, i] { readerLoop(i); });
}

SqliteStore::~SqliteStore() { stop(); }

void SqliteStore::read(ReadJob job, Done done) {
  bool queued = false;
  {
    std::lock_guard lock(readMutex_);
    if (stopping_) return;
    // With kMaxQueued at 50000, the 50,001st waiting job is refused; done then gets StoreBusy
    // outside the lock, so a done that queues more work cannot deadlock on this mutex.
    queued = reads_.size() < kMaxQueued;
    if (queued) reads_.push_back({std::move(job), std::move(done)});
  }
  if (!queued) {
    if (done) done(std::make_exception_ptr(StoreBusy()));
    return;
  }
  readReady_.notify_one();
}

void SqliteStore::write(WriteJob job, Done done) {
  bool queued = false;
  {
    std::lock_guard lock(writeMutex_);
    if (stopping_) return;
    queued = writes_.size() < kMaxQueued;
    if (queued) writes_.push_back({std::move(job), std::move(done)});
  }
  if (!queued) {
    if (done) done(std::make_exception_ptr(StoreBusy()));
    return;
  }
  writeReady_.notify_one();
}

void SqliteStore::stop() {
  {
    std::scoped_lock lock(readMutex_, writeMutex_);
    // A repeated call, such as the destructor's after an explicit stop, returns here once the
    // writer has been joined.
    if (stopping_ && !writer_.joinable()) return;
    stopping_ = true;
  }
  readReady_.notify_all();
  writeReady_.notify_all();
  if (writer_.joinable()) writer_.join();
  for (auto& t : readers_)
    if (t.joinable()) t.join();
}

// Takes the first queued job and everything else waiting (up to kMaxGroup),
// runs each under its own savepoint in one transaction, commits once, and only
// then reports to every job.
void SqliteStore::writerLoop() {
  std::unique_ptr<Db> db;
  try {
    db = std::make_unique<Db>(path_, false);
    db->exec("PRAGMA synchronous=FULL");
  } catch (const std::exception& e) {
    log::error(std::string("store: writer cannot open database: ") + e.what());
    return;
  }
  SqliteTx tx(*db);
  std::vector<WriteItem> batch;
  std::vector<std::exception_ptr> results;
  for (;;) {
    {
      std::unique_lock lock(writeMutex_);
      writeReady_.wait(lock, [&] { return stopping_ || !writes_.empty(); });
      // Leaves only when the queue is empty, so writes queued before stop still commit.
      if (writes_.empty() && stopping_) break;
      // With 300 waiting, this takes 256 now; the next pass finds the other 44 without waiting.
      while (!writes_.empty() && batch.size() < kMaxGroup) {
        batch.push_back(std::move(writes_.front()));
        writes_.pop_front();
      }
    }
    results.assign(batch.size(), nullptr);
    std::exception_ptr commitError;
    try {
      // IMMEDIATE takes SQLite's write lock before any job runs.
      db->exec("BEGIN IMMEDIATE");
      for (std::size_t i = 0; i < batch.size(); ++i) {
        db->exec("SAVEPOINT job");
        try {
          batch[i].job(tx);
          db->exec("RELEASE job");
        } catch (...) {
          results[i] = std::current_exception();
          // A failed job's changes are undone back to its savepoint and the savepoint released,
          // leaving the outer transaction open for the rest; if these statements themselves throw,
          // the whole group is rolled back.
          db->exec("ROLLBACK TO job");
          db->exec("RELEASE job");
        }
      }
      db->exec("COMMIT");
    } catch (...) {
      commitError = std::current_exception();
      try {
        db->exec("ROLLBACK");
      } catch (...) {
      }
      log::error("store: commit failed");
    }
    // Completions run only after COMMIT or ROLLBACK returned; a commit failure is reported to
    // every job, including those whose own savepoint succeeded.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (!batch[i].done) continue;
      try {
        batch[i].done(commitError ? commitError : results[i]);
      } catch (...) {
        log::error("store: write completion threw");
      }
    }
    batch.clear();
  }
}

void SqliteStore::readerLoop(int index) {
  std::unique_ptr<Db> db;
  try {
    db = std::make_unique<Db>(path_, false);
    db->exec("PRAGMA query_only=1");
  } catch (const std::exception& e) {
    log::error("store: reader " + std::to_string(index) + " cannot open database: " + e.what());
    return;
  }
  SqliteTx tx(*db);
  for (;;) {
    ReadItem item;
    {
      std::unique_lock lock(readMutex_);
      readReady_.wait(lock, [&] { return stopping_ || !reads_.empty(); });
      // Readers also drain their queue before exiting on stop.
      if (reads_.empty()) break;
      item = std::move(reads_.front());
      reads_.pop_front();
    }
    std::exception_ptr error;
    try {
      db->exec("BEGIN");
      item.job(tx);
      db->exec("COMMIT");
    } catch (...) {
      error = std::current_exception();
      try {
        db->exec("ROLLBACK");
      } catch (...) {
      }
    }
    if (item.done) {
      try {
        item.done(error);
      } catch (...) {
        log::error("store: read completion threw");
      }
    }
  }
}

}  // namespace sivra::relay

/*
 * Wraps one SQLite connection with statement binding, stepping and column helpers that throw
 * SqliteError on failure. Db::prepare compiles each SQL pointer once and keeps it in a cache. Each
 * Stmt borrows a cached handle and resets it and clears its bindings when destroyed, so the same
 * statement can be reused by the next caller.
 */
#include "store/sqlite_db.hpp"

namespace sivra::relay {
namespace {
[[noreturn]] void fail(sqlite3* db, const char* what) {
  // db may be null, in which case the message ends with "?".
  throw SqliteError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "?"));
}
}  // namespace

Stmt& Stmt::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Stmt& Stmt::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away straight
  // after binding.
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind(int index, const std::vector<std::uint8_t>& value) {
  sqlite3_bind_blob(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind(int index, const std::optional<std::string>& value) {
  // An empty optional binds SQL NULL.
  return value ? bind(index, *value) : bindNull(index);
}
Stmt& Stmt::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Stmt::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any result other than a row or completion throws, with the connection's error message.
  fail(sqlite3_db_handle(stmt_), "step");
}

// Steps past any result rows and returns the changes made by the connection's latest completed
// statement.
int Stmt::run() {
  while (step()) {
  }
  return sqlite3_changes(sqlite3_db_handle(stmt_));
}

std::string Stmt::text(int column) const {
  const auto* data = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  // A NULL column yields an empty string. The text is fetched before the byte count, so the size
  // matches the returned text.
  return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Stmt::optText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::vector<std::uint8_t> Stmt::blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // A zero-length blob comes back as a null pointer and becomes an empty vector.
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

Db::Db(const std::string& path, bool readOnly) {
  // NOMUTEX turns off SQLite's per-connection locking, which is why a Db must be used by one
  // thread at a time.
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can return a handle even on failure, so it is closed before the throw.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError("open " + path + ": " + message);
  }
  // Waits up to 10 seconds for another connection's lock before returning SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 10000);
  exec("PRAGMA foreign_keys=OFF");
}

Db::~Db() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Db::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "?";
    sqlite3_free(error);
    throw SqliteError(std::string("exec: ") + message);
  }
}

Stmt Db::prepare(const char* sql) {
  // The cache is keyed by pointer, not text, so the same SQL stored at two addresses is prepared
  // twice; string literals hit the cache.
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      fail(db_, "prepare");
    it = cache_.emplace(sql, stmt).first;
  }
  // Every Stmt for the same SQL wraps the same handle, so one must be destroyed before the same
  // statement is prepared again.
  return Stmt(it->second);
}

}  // namespace sivra::relay

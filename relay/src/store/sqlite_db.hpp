// Thin RAII layer over one SQLite connection with a prepared-statement cache.
// A Db is used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace sivra::relay {

struct SqliteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Stmt {
 public:
  explicit Stmt(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Stmt() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, const std::string& value);
  Stmt& bind(int index, const std::vector<std::uint8_t>& value);
  Stmt& bind(int index, const std::optional<std::string>& value);
  Stmt& bindNull(int index);

  // True while a row is available.
  bool step();
  // Runs to completion; returns sqlite3_changes.
  int run();

  std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const;
  std::optional<std::string> optText(int column) const;
  std::vector<std::uint8_t> blob(int column) const;
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  sqlite3_stmt* stmt_;
};

class Db {
 public:
  // Opens (creating) the file; `readOnly` connections never write.
  Db(const std::string& path, bool readOnly);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void exec(const char* sql);
  // A cached prepared statement; reset when the returned Stmt goes away.
  Stmt prepare(const char* sql);
  sqlite3* handle() const { return db_; }
  std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace sivra::relay

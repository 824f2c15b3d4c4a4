// SQLite behind two small classes: a connection that says what failed in the archive's
// words, and a prepared statement kept for reuse. Nothing here knows the archive's tables.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive.h"

namespace kelvor::archive {

// Threading and memory statistics, set once before SQLite starts (see bench/README.md).
void ConfigureSqlite();

class Database {
 public:
  explicit Database(std::string path) : path_(std::move(path)) {}
  ~Database() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* Handle() const { return db_; }
  sqlite3** Slot() { return &db_; }
  const std::string& Path() const { return path_; }

  // "the archive <path> <what>: <SQLite's reason>".
  [[noreturn]] void Fail(const std::string& what) const;
  void Exec(const char* sql, const char* what) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// A prepared statement, reset after each use; bound texts and blobs must outlive Step.
class Statement {
 public:
  Statement(Database& db, const std::string& sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Bind(int index, std::optional<std::int64_t> value) {
    if (value) return Bind(index, *value);
    sqlite3_bind_null(stmt_, index);
    return *this;
  }
  // The value when present, else NULL; for values GCC cannot follow through an optional.
  Statement& BindIf(int index, bool present, std::int64_t value) {
    if (present) return Bind(index, value);
    sqlite3_bind_null(stmt_, index);
    return *this;
  }
  Statement& Bind(int index, std::optional<std::string_view> text) {
    if (!text) {
      sqlite3_bind_null(stmt_, index);
    } else {
      sqlite3_bind_text(stmt_, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    }
    return *this;
  }
  Statement& Bind(int index, std::span<const std::uint8_t> blob) {
    sqlite3_bind_blob(stmt_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    return *this;
  }

  // True while there is a row; false at the end, the statement reset. Throws on an error,
  // the statement reset too.
  bool Step(const char* what = "could not be written");
  void Run() {
    while (Step()) {
    }
  }
  void Reset() { sqlite3_reset(stmt_); }

  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::optional<std::int64_t> OptionalInt(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Int(column);
  }
  const char* Text(int column) const {
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  }
  std::string String(int column) const {
    const char* text = Text(column);
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::span<const std::uint8_t> Blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kelvor::archive

// The SQLite wrapper's few lines that are not one call each.
#include "archive/sqlite_database.h"

namespace kelvor::archive {

void ConfigureSqlite() {
  // A connection is only ever used by one thread at a time, and nobody reads SQLite's
  // memory statistics, so neither needs SQLite's locks. Taken once, before SQLite starts.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

namespace {

[[noreturn]] void Throw(sqlite3* db, std::string message) {
  const int code = db != nullptr ? sqlite3_errcode(db) & 0xFF : SQLITE_NOMEM;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
    throw ArchiveError(ArchiveError::BusyTag{}, message);
  }
  throw ArchiveError(message);
}

}  // namespace

void Database::Fail(const std::string& what) const {
  Throw(db_, "the archive " + path_ + " " + what + ": " +
                 (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
}

Statement::Statement(Database& db, const std::string& sql) : db_(db) {
  if (sqlite3_prepare_v3(db.Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                         nullptr) != SQLITE_OK) {
    db.Fail("could not be read");
  }
}

bool Statement::Step(const char* what) {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) {
    sqlite3_reset(stmt_);
    return false;
  }
  const std::string message =
      "the archive " + db_.Path() + " " + what + ": " + sqlite3_errmsg(db_.Handle());
  // The step's own code: reset would report it again, but a later call might not.
  const int stepCode = code & 0xFF;
  sqlite3_reset(stmt_);
  if (stepCode == SQLITE_BUSY || stepCode == SQLITE_LOCKED) {
    throw ArchiveError(ArchiveError::BusyTag{}, message);
  }
  throw ArchiveError(message);
}

}  // namespace kelvor::archive

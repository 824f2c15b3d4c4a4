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

bool IsBusyCode(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

ArchiveError Failure(std::string message, int code) {
  return IsBusyCode(code) ? ArchiveError::Busy(message) : ArchiveError(message);
}

}  // namespace

void Database::Fail(const std::string& what) const {
  if (db_ == nullptr) throw ArchiveError("the archive " + path_ + " " + what + ": out of memory");
  throw Failure("the archive " + path_ + " " + what + ": " + sqlite3_errmsg(db_),
                sqlite3_extended_errcode(db_));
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
  const std::string message = sqlite3_errmsg(db_.Handle());
  // The step's own code: reset would report it again, but a later call might not.
  sqlite3_reset(stmt_);
  throw Failure("the archive " + db_.Path() + " " + what + ": " + message, code);
}

}  // namespace kelvor::archive

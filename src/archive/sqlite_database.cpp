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

void Database::Fail(const std::string& what) const {
  throw ArchiveError("the archive " + path_ + " " + what + ": " +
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
  const std::string message = sqlite3_errmsg(db_.Handle());
  sqlite3_reset(stmt_);
  throw ArchiveError("the archive " + db_.Path() + " " + what + ": " + message);
}

}  // namespace kelvor::archive

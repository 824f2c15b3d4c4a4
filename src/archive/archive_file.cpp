// Opening the archive's file: the refusals that come before any write, the schema and its
// migrations, and the settings every connection takes.
#include "archive/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/sqlite_archive.h"

namespace kelvor::archive {
namespace {

// One step of the schema: applied in order to every file below its version.
struct Migration {
  int version;
  const char* sql;
};

// Lean rows: a beacon's first reception lives in its own row (most beacons are heard by one
// station), the time is integer milliseconds, and the time text is kept only when it is not
// the "YYYY-MM-DD HH:MM:SS" that the time gives back. frame_index is kept only for untimed
// beacons, the one place the dedup rule reads it. One index by time (and so by arrival
// within a millisecond) serves both ranges and the dedup, which reads the hours around a
// capture's beacons through it; untimed beacons have a small index of their own.
constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE station(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE source(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
                    bytes INTEGER NOT NULL DEFAULT 0, frames INTEGER NOT NULL DEFAULT 0,
                    beacons INTEGER NOT NULL DEFAULT 0, prefix_hash INTEGER NOT NULL DEFAULT 0,
                    added INTEGER NOT NULL DEFAULT 0);
CREATE TABLE beacon(id INTEGER PRIMARY KEY, time_ms INTEGER, hash INTEGER NOT NULL,
                    station_id INTEGER NOT NULL, source_id INTEGER NOT NULL, frame_index INTEGER,
                    time_text TEXT, frame BLOB NOT NULL);
CREATE INDEX beacon_time ON beacon(time_ms);
CREATE INDEX beacon_untimed ON beacon(source_id, frame_index) WHERE time_ms IS NULL;
CREATE TABLE reception(id INTEGER PRIMARY KEY, beacon_id INTEGER NOT NULL, time_ms INTEGER,
                       station_id INTEGER NOT NULL, source_id INTEGER NOT NULL,
                       frame_index INTEGER, time_text TEXT);
CREATE INDEX reception_beacon ON reception(beacon_id);
CREATE TABLE frame(source_id INTEGER NOT NULL, frame_index INTEGER NOT NULL, time_ms INTEGER,
                   station_id INTEGER NOT NULL, time_text TEXT, frame BLOB NOT NULL,
                   PRIMARY KEY(source_id, frame_index)) WITHOUT ROWID;
)sql"},
    // Forwarding: the servers once each, what each accepted as a 16-byte digest (a station
    // keeps years of it), and the requests still waiting. The queue has no index on
    // (url, key): forwarding holds the queue in memory and asks it, and an index would be
    // one more page written with every frame queued.
    {2, R"sql(
CREATE TABLE forward_url(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);
CREATE TABLE forward_sent(url_id INTEGER NOT NULL, digest BLOB NOT NULL,
                          PRIMARY KEY(url_id, digest)) WITHOUT ROWID;
CREATE TABLE forward_queue(id INTEGER PRIMARY KEY, url TEXT NOT NULL, key TEXT NOT NULL,
                           body TEXT NOT NULL);
)sql"},
    // Network imports resume where the last one ended.
    {3, R"sql(
CREATE TABLE import_mark(key TEXT PRIMARY KEY, until_ms INTEGER NOT NULL) WITHOUT ROWID;
)sql"},
};
static_assert(kMigrations[std::size(kMigrations) - 1].version == kSchemaVersion);

// Reads the file's first bytes before SQLite sees it: SQLite would take some files that
// are not databases for empty ones, and a refusal must come before any write.
void RefuseWhatIsNotSqlite(const std::string& path, bool& exists) {
  struct stat info {};
  exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) return;
  if (!S_ISREG(info.st_mode)) throw ArchiveError(Refusal::kNotOurs, path, "is not a file");
  if (info.st_size == 0) return;  // nothing to lose: it becomes the archive
  char header[16] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ArchiveError("the archive " + path + " could not be opened: " + std::strerror(errno));
  in.read(header, sizeof header);
  if (in.gcount() != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) {
    throw ArchiveError(Refusal::kNotOurs, path,
                       "is not a Kelvor1 archive (not an SQLite database)");
  }
}

ArchiveError NewerArchive(const std::string& path, std::int64_t version) {
  return ArchiveError(Refusal::kNewer, path,
                      "was written by a newer Kelvor1 (archive version " + std::to_string(version) +
                          "; this program knows up to " + std::to_string(kSchemaVersion) + ")",
                      "Update the program to use it.");
}

// Decides, by reading alone, whether the file is ours: marked as ours, or a database with
// nothing in it. Anything else belongs to someone else.
void Inspect(Database& db, bool created) {
  if (created) return;
  const std::string& path = db.Path();
  std::int64_t applicationId = 0, version = 0, objects = 0;
  try {
    Statement id(db, "PRAGMA application_id");
    if (id.Step("could not be read")) applicationId = id.Int(0);
    id.Reset();
    Statement user(db, "PRAGMA user_version");
    if (user.Step("could not be read")) version = user.Int(0);
    user.Reset();
    Statement count(db, "SELECT count(*) FROM sqlite_schema");
    if (count.Step("could not be read")) objects = count.Int(0);
    count.Reset();
  } catch (const ArchiveError&) {
    if ((sqlite3_extended_errcode(db.Handle()) & 0xFF) == SQLITE_NOTADB) {
      throw ArchiveError(Refusal::kNotOurs, path,
                         "is not a Kelvor1 archive (not an SQLite database)");
    }
    throw;
  }
  const bool ours = applicationId == kApplicationId;
  if (!ours && (applicationId != 0 || objects > 0 || version != 0)) {
    throw ArchiveError(Refusal::kNotOurs, path,
                       "is another application's SQLite database, not a Kelvor1 archive");
  }
  if (ours && version > kSchemaVersion) throw NewerArchive(path, version);
}

void Migrate(Database& db) {
  // BEGIN IMMEDIATE: two programs opening a new archive at once must not both create it.
  db.Exec("BEGIN IMMEDIATE", "could not be opened");
  try {
    Statement user(db, "PRAGMA user_version");
    std::int64_t version = user.Step("could not be read") ? user.Int(0) : 0;
    user.Reset();
    if (version > kSchemaVersion) {
      throw NewerArchive(db.Path(), version);
    }
    for (const Migration& step : kMigrations) {
      if (step.version <= version) continue;
      db.Exec(step.sql, "could not be set up");
      version = step.version;
    }
    const std::string mark = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                             "; PRAGMA user_version=" + std::to_string(version);
    db.Exec(mark.c_str(), "could not be set up");
    db.Exec("COMMIT", "could not be set up");
  } catch (...) {
    sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// The path as a file: URI's path, every character that could mean something else escaped.
std::string UriPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '/' || c == '.' || c == '_' || c == '-') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

}  // namespace

void OpenArchiveFile(Database& db) {
  ConfigureSqlite();
  const std::string& path = db.Path();
  bool exists = false;
  RefuseWhatIsNotSqlite(path, exists);
  if (!exists) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    // It names the stations and the servers they forward to. SQLite gives its -wal and
    // -shm files the mode of the database, so they follow.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(path.c_str(), db.Slot(), flags, nullptr) != SQLITE_OK) {
    db.Fail("could not be opened");
  }
  sqlite3_extended_result_codes(db.Handle(), 1);
  // Another process adding waits for us and we for it, rather than either failing.
  sqlite3_busy_timeout(db.Handle(), 5000);
  Inspect(db, !exists);
  Migrate(db);
  // Switching to WAL needs the file to itself and SQLite does not wait for that: a second
  // program opening a new archive at the same moment is waited out here.
  for (int attempt = 0;; ++attempt) {
    const int code =
        sqlite3_exec(db.Handle(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) break;
    if ((code & 0xFF) != SQLITE_BUSY && (code & 0xFF) != SQLITE_LOCKED)
      db.Fail("could not be opened");
    if (attempt >= 500) db.Fail("could not be opened");
    sqlite3_sleep(10);
  }
  db.Exec("PRAGMA synchronous=NORMAL", "could not be opened");
  // The dedup index is written in hash order: it must stay in memory for adds to be fast.
  db.Exec("PRAGMA cache_size=-65536", "could not be opened");
  db.Exec("PRAGMA wal_autocheckpoint=16384", "could not be opened");
}

std::optional<std::int64_t> OpenArchiveFileReadOnly(Database& db) {
  ConfigureSqlite();
  const std::string& path = db.Path();
  bool exists = false;
  RefuseWhatIsNotSqlite(path, exists);
  if (!exists) return std::nullopt;
  // A reader of a WAL database makes the -wal and -shm files when they are missing, and
  // cannot remove them again: they would be left beside a read-only archive, or owned by
  // whoever read it. Without a -wal file no program is writing and everything is in the
  // file itself, which is then read as it is; with one, the writer's files serve.
  struct stat info {};
  const bool walThere = ::stat((path + "-wal").c_str(), &info) == 0;
  const std::string name = walThere ? path : "file:" + UriPath(path) + "?immutable=1";
  if (sqlite3_open_v2(name.c_str(), db.Slot(),
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                      nullptr) != SQLITE_OK) {
    db.Fail("could not be opened");
  }
  sqlite3_extended_result_codes(db.Handle(), 1);
  sqlite3_busy_timeout(db.Handle(), 5000);
  Inspect(db, false);
  Statement user(db, "PRAGMA user_version");
  const std::int64_t version = user.Step("could not be read") ? user.Int(0) : 0;
  user.Reset();
  return version;
}

}  // namespace kelvor::archive

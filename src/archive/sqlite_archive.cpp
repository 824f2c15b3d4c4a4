// The SQLite archive: the schema and its migrations, the dedup rule in SQL and C++, the
// refusal to touch a file that is not ours, and forwarding's tables in the same file.
#include "archive/sqlite_archive.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/forward_tables.h"
#include "beacon/beacon_layout.h"
#include "beacon/reception_time.h"
#include "capture/frame_rules.h"
#include "platform/file_paths.h"

namespace kelvor::archive {
namespace {

constexpr std::size_t kBeaconLength = kBeaconFrameLength;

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

// A reception time as stored: milliseconds when the text reads as a time, and the text
// itself only when the milliseconds would not give it back.
struct StoredTime {
  std::optional<std::int64_t> ms;
  std::optional<std::string_view> text;
};

StoredTime StoredTimeOf(const std::string& text) {
  const std::optional<ReceptionTime> parsed = ParseReceptionTime(text);
  // The view is of the caller's text: std::optional(text) would view a copy that dies here.
  if (!parsed) {
    return {std::nullopt, text.empty() ? std::nullopt : std::optional<std::string_view>(text)};
  }
  // The parser takes fixed-width fields only, so these 19 characters are the canonical text.
  const bool canonical = text.size() == 19 && text[10] == ' ';
  return {parsed->ms, canonical ? std::nullopt : std::optional<std::string_view>(text)};
}

std::string TimeTextOf(std::optional<std::int64_t> ms, const char* text) {
  if (text != nullptr) return text;
  if (!ms) return {};
  std::int64_t seconds = *ms / 1000;
  if (*ms % 1000 < 0) --seconds;
  return UtcTimeText(seconds);
}

std::int64_t BeaconHash(std::span<const std::uint8_t> frame) {
  // 31 bits: SQLite stores the value in four bytes, and a collision only costs a compare.
  return static_cast<std::int64_t>(ContentHash(frame.subspan(1)) >> 33);
}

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

  [[noreturn]] void Fail(const std::string& what) const {
    throw ArchiveError("the archive " + path_ + " " + what + ": " +
                       (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
  }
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
  Statement(Database& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v3(db.Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK) {
      db.Fail("could not be read");
    }
  }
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
  bool Step(const char* what = "could not be written") {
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

class SqliteArchive final : public Archive {
 public:
  explicit SqliteArchive(const std::string& path) : db_(path) {}

  void Open();
  // Opens the file for reading alone, after the same refusals; its schema version, or
  // nothing when no file is there.
  std::optional<std::int64_t> OpenReadOnly();
  Database& Db() { return db_; }

  Outcome Add(std::span<const std::uint8_t> frame, const Origin& origin) override;
  void Begin() override;
  void Commit() override;
  void Rollback() noexcept override;
  SourceState Source(const std::string& source) override;
  void SetSource(const std::string& source, const SourceState& state) override;
  void ForEach(const Range& range, const std::function<void(const RangeBeacon&)>& each) override;
  std::uint64_t Count(const Range& range) override;
  std::optional<Range> LastPass(const std::optional<std::string>& station) override;
  std::vector<std::string> Stations() override;
  std::optional<std::int64_t> ImportedUntil(const std::string& key) override;
  void SetImportedUntil(const std::string& key, std::int64_t ms) override;

 private:
  // The station's id, or nothing when the archive never heard of it.
  std::optional<std::int64_t> StationId(const std::string& name);
  void Inspect(bool created);
  void Migrate();
  void Prepare();
  std::int64_t IdOf(Statement& find, Statement& insert,
                    std::unordered_map<std::string, std::int64_t>& cache, const std::string& name);
  Outcome AddBeacon(std::span<const std::uint8_t> frame, const Origin& origin);
  Outcome AddFrame(std::span<const std::uint8_t> frame, const Origin& origin);

  Database db_;
  bool inTransaction_ = false;
  std::unordered_map<std::string, std::int64_t> stations_;
  std::unordered_map<std::string, std::int64_t> sources_;
  std::unique_ptr<Statement> findStation_, insertStation_, findSource_, insertSource_, readSource_,
      writeSource_, readWindow_, readFrame_, findUntimed_, insertBeacon_, findReception_,
      insertReception_, moveFirst_, takeFirst_, insertFrame_, dataVersion_, readMark_, writeMark_;

  // The timed beacons near the latest one added, by hash, so that a capture's beacons are
  // matched in memory rather than by a search of the archive each: adding is mostly this.
  struct Known {
    std::int64_t id;
    std::int64_t ms;
    std::int64_t station;
    std::int64_t source;
  };
  struct Match {
    std::int64_t id;
    std::optional<std::int64_t> ms;
    std::int64_t station;
    std::int64_t source;
  };
  void ReadWindowAround(std::int64_t ms);
  bool SameBytes(std::int64_t id, std::span<const std::uint8_t> frame);
  std::optional<Match> FindTimed(std::int64_t hash, std::int64_t ms,
                                 std::span<const std::uint8_t> frame);
  std::optional<Match> FindUntimed(std::int64_t source, std::int64_t index,
                                   std::span<const std::uint8_t> frame);
  std::int64_t DataVersion();
  std::unordered_multimap<std::int64_t, Known> window_;
  std::int64_t windowFrom_ = 0, windowTo_ = -1;  // empty while from > to
  std::int64_t windowVersion_ = -1;              // data_version when it was read
};

void SqliteArchive::Open() {
  const std::string& path = db_.Path();
  bool exists = false;
  RefuseWhatIsNotSqlite(path, exists);
  if (!exists) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(path.c_str(), db_.Slot(), flags, nullptr) != SQLITE_OK) {
    db_.Fail("could not be opened");
  }
  sqlite3_extended_result_codes(db_.Handle(), 1);
  // Another process adding waits for us and we for it, rather than either failing.
  sqlite3_busy_timeout(db_.Handle(), 5000);
  Inspect(!exists);
  Migrate();
  // Switching to WAL needs the file to itself and SQLite does not wait for that: a second
  // program opening a new archive at the same moment is waited out here.
  for (int attempt = 0;; ++attempt) {
    const int code =
        sqlite3_exec(db_.Handle(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) break;
    if ((code & 0xFF) != SQLITE_BUSY && (code & 0xFF) != SQLITE_LOCKED)
      db_.Fail("could not be opened");
    if (attempt >= 500) db_.Fail("could not be opened");
    sqlite3_sleep(10);
  }
  db_.Exec("PRAGMA synchronous=NORMAL", "could not be opened");
  // The dedup index is written in hash order: it must stay in memory for adds to be fast.
  db_.Exec("PRAGMA cache_size=-65536", "could not be opened");
  db_.Exec("PRAGMA wal_autocheckpoint=16384", "could not be opened");
  Prepare();
}

std::optional<std::int64_t> SqliteArchive::OpenReadOnly() {
  const std::string& path = db_.Path();
  bool exists = false;
  RefuseWhatIsNotSqlite(path, exists);
  if (!exists) return std::nullopt;
  if (sqlite3_open_v2(path.c_str(), db_.Slot(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    db_.Fail("could not be opened");
  }
  sqlite3_extended_result_codes(db_.Handle(), 1);
  sqlite3_busy_timeout(db_.Handle(), 5000);
  Inspect(false);
  Statement user(db_, "PRAGMA user_version");
  const std::int64_t version = user.Step("could not be read") ? user.Int(0) : 0;
  user.Reset();
  return version;
}

// Decides, by reading alone, whether the file is ours: marked as ours, or a database with
// nothing in it. Anything else belongs to someone else.
void SqliteArchive::Inspect(bool created) {
  if (created) return;
  const std::string& path = db_.Path();
  std::int64_t applicationId = 0, version = 0, objects = 0;
  try {
    Statement id(db_, "PRAGMA application_id");
    if (id.Step("could not be read")) applicationId = id.Int(0);
    id.Reset();
    Statement user(db_, "PRAGMA user_version");
    if (user.Step("could not be read")) version = user.Int(0);
    user.Reset();
    Statement count(db_, "SELECT count(*) FROM sqlite_schema");
    if (count.Step("could not be read")) objects = count.Int(0);
    count.Reset();
  } catch (const ArchiveError&) {
    if ((sqlite3_extended_errcode(db_.Handle()) & 0xFF) == SQLITE_NOTADB) {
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

void SqliteArchive::Migrate() {
  // BEGIN IMMEDIATE: two programs opening a new archive at once must not both create it.
  db_.Exec("BEGIN IMMEDIATE", "could not be opened");
  try {
    Statement user(db_, "PRAGMA user_version");
    std::int64_t version = user.Step("could not be read") ? user.Int(0) : 0;
    user.Reset();
    if (version > kSchemaVersion) {
      throw NewerArchive(db_.Path(), version);
    }
    for (const Migration& step : kMigrations) {
      if (step.version <= version) continue;
      db_.Exec(step.sql, "could not be set up");
      version = step.version;
    }
    const std::string mark = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                             "; PRAGMA user_version=" + std::to_string(version);
    db_.Exec(mark.c_str(), "could not be set up");
    db_.Exec("COMMIT", "could not be set up");
  } catch (...) {
    sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteArchive::Prepare() {
  auto make = [this](const char* sql) { return std::make_unique<Statement>(db_, sql); };
  findStation_ = make("SELECT id FROM station WHERE name = ?1");
  insertStation_ = make("INSERT INTO station(name) VALUES (?1)");
  findSource_ = make("SELECT id FROM source WHERE name = ?1");
  insertSource_ = make("INSERT INTO source(name) VALUES (?1)");
  readSource_ =
      make("SELECT bytes, frames, beacons, prefix_hash FROM source WHERE name = ?1 AND added = 1");
  writeSource_ = make(
      "INSERT INTO source(name, bytes, frames, beacons, prefix_hash, added) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 1) ON CONFLICT(name) DO UPDATE SET bytes = ?2, "
      "frames = ?3, beacons = ?4, prefix_hash = ?5, added = 1");
  readWindow_ = make(
      "SELECT hash, id, time_ms, station_id, source_id FROM beacon "
      "WHERE time_ms BETWEEN ?1 AND ?2");
  readFrame_ = make("SELECT frame FROM beacon WHERE id = ?1");
  findUntimed_ = make(
      "SELECT id, station_id, frame FROM beacon "
      "WHERE time_ms IS NULL AND source_id = ?1 AND frame_index = ?2");
  dataVersion_ = make("PRAGMA data_version");
  readMark_ = make("SELECT until_ms FROM import_mark WHERE key = ?1");
  writeMark_ = make(
      "INSERT INTO import_mark(key, until_ms) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET until_ms = ?2");
  insertBeacon_ = make(
      "INSERT INTO beacon(time_ms, hash, station_id, source_id, frame_index, time_text, frame) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  findReception_ = make(
      "SELECT 1 FROM reception WHERE beacon_id = ?1 AND station_id = ?2 AND source_id = ?3 "
      "AND time_ms IS ?4");
  insertReception_ = make(
      "INSERT INTO reception(beacon_id, time_ms, station_id, source_id, frame_index, time_text) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  // An earlier reception takes the beacon's own row; the one it held becomes a reception.
  moveFirst_ = make(
      "INSERT INTO reception(beacon_id, time_ms, station_id, source_id, frame_index, time_text) "
      "SELECT id, time_ms, station_id, source_id, frame_index, time_text FROM beacon "
      "WHERE id = ?1");
  takeFirst_ = make(
      "UPDATE beacon SET time_ms = ?1, station_id = ?2, source_id = ?3, frame_index = ?4, "
      "time_text = ?5 WHERE id = ?6");
  insertFrame_ = make(
      "INSERT OR REPLACE INTO frame(source_id, frame_index, time_ms, station_id, time_text, "
      "frame) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
}

std::int64_t SqliteArchive::IdOf(Statement& find, Statement& insert,
                                 std::unordered_map<std::string, std::int64_t>& cache,
                                 const std::string& name) {
  if (const auto known = cache.find(name); known != cache.end()) return known->second;
  std::int64_t id = 0;
  find.Bind(1, std::optional<std::string_view>(name));
  if (find.Step("could not be read")) {
    id = find.Int(0);
    find.Reset();
  } else {
    insert.Bind(1, std::optional<std::string_view>(name)).Run();
    id = sqlite3_last_insert_rowid(db_.Handle());
  }
  cache.emplace(name, id);
  return id;
}

// Adds outside Begin/Commit run in a transaction of their own.
class OwnTransaction {
 public:
  OwnTransaction(Archive& archive, bool inTransaction) : archive_(archive), own_(!inTransaction) {
    if (own_) archive_.Begin();
  }
  ~OwnTransaction() {
    if (own_ && !done_) archive_.Rollback();
  }
  void Done() {
    if (own_) archive_.Commit();
    done_ = true;
  }

 private:
  Archive& archive_;
  bool own_;
  bool done_ = false;
};

Outcome SqliteArchive::Add(std::span<const std::uint8_t> frame, const Origin& origin) {
  OwnTransaction transaction(*this, inTransaction_);
  const Outcome outcome =
      frame.size() == kBeaconLength ? AddBeacon(frame, origin) : AddFrame(frame, origin);
  transaction.Done();
  return outcome;
}

Outcome SqliteArchive::AddBeacon(std::span<const std::uint8_t> frame, const Origin& origin) {
  const std::int64_t hash = BeaconHash(frame);
  const std::int64_t station = IdOf(*findStation_, *insertStation_, stations_, origin.station);
  const std::int64_t source = IdOf(*findSource_, *insertSource_, sources_, origin.source);
  const StoredTime time = StoredTimeOf(origin.timeText);
  const auto index = static_cast<std::int64_t>(origin.frameIndex);
  // Only an untimed beacon is told apart by its place in the source.
  const bool indexKept = !time.ms;

  const std::optional<Match> match =
      time.ms ? FindTimed(hash, *time.ms, frame) : FindUntimed(source, index, frame);
  if (!match) {
    insertBeacon_->Bind(1, time.ms)
        .Bind(2, hash)
        .Bind(3, station)
        .Bind(4, source)
        .BindIf(5, indexKept, index)
        .Bind(6, time.text)
        .Bind(7, frame)
        .Run();
    if (time.ms) {
      window_.emplace(hash,
                      Known{sqlite3_last_insert_rowid(db_.Handle()), *time.ms, station, source});
    }
    return Outcome::kNewBeacon;
  }

  if (match->station == station && match->source == source && match->ms == time.ms) {
    return Outcome::kKnown;
  }
  findReception_->Bind(1, match->id).Bind(2, station).Bind(3, source).Bind(4, time.ms);
  if (findReception_->Step("could not be read")) {
    findReception_->Reset();
    return Outcome::kKnown;
  }
  if (time.ms && match->ms && *time.ms < *match->ms) {
    moveFirst_->Bind(1, match->id).Run();
    takeFirst_->Bind(1, time.ms)
        .Bind(2, station)
        .Bind(3, source)
        .BindIf(4, indexKept, index)
        .Bind(5, time.text)
        .Bind(6, match->id)
        .Run();
    for (auto [at, end] = window_.equal_range(hash); at != end; ++at) {
      if (at->second.id == match->id) at->second = Known{match->id, *time.ms, station, source};
    }
  } else {
    insertReception_->Bind(1, match->id)
        .Bind(2, time.ms)
        .Bind(3, station)
        .Bind(4, source)
        .BindIf(5, indexKept, index)
        .Bind(6, time.text)
        .Run();
  }
  return Outcome::kNewReception;
}

Outcome SqliteArchive::AddFrame(std::span<const std::uint8_t> frame, const Origin& origin) {
  const std::int64_t station = IdOf(*findStation_, *insertStation_, stations_, origin.station);
  const std::int64_t source = IdOf(*findSource_, *insertSource_, sources_, origin.source);
  const StoredTime time = StoredTimeOf(origin.timeText);
  insertFrame_->Bind(1, source)
      .Bind(2, static_cast<std::int64_t>(origin.frameIndex))
      .Bind(3, time.ms)
      .Bind(4, station)
      .Bind(5, time.text)
      .Bind(6, frame)
      .Run();
  return Outcome::kFrame;
}

void SqliteArchive::Begin() {
  db_.Exec("BEGIN IMMEDIATE", "could not be written");
  inTransaction_ = true;
  // Another program may have added since the window was read.
  if (DataVersion() != windowVersion_) {
    window_.clear();
    windowFrom_ = 0;
    windowTo_ = -1;
  }
}

std::int64_t SqliteArchive::DataVersion() {
  const std::int64_t version = dataVersion_->Step("could not be read") ? dataVersion_->Int(0) : 0;
  dataVersion_->Reset();
  return version;
}

// Reads every timed beacon within hours of ms: a capture's next beacons, in time order as
// recordings are, then find their matches here without asking the archive again.
void SqliteArchive::ReadWindowAround(std::int64_t ms) {
  constexpr std::int64_t kReach = 6 * 3600 * 1000;
  window_.clear();
  windowFrom_ = ms - kReach;
  windowTo_ = ms + kReach;
  readWindow_->Bind(1, windowFrom_).Bind(2, windowTo_);
  while (readWindow_->Step("could not be read")) {
    window_.emplace(readWindow_->Int(0), Known{readWindow_->Int(1), readWindow_->Int(2),
                                               readWindow_->Int(3), readWindow_->Int(4)});
  }
  windowVersion_ = DataVersion();
}

bool SqliteArchive::SameBytes(std::int64_t id, std::span<const std::uint8_t> frame) {
  readFrame_->Bind(1, id);
  bool same = false;
  if (readFrame_->Step("could not be read")) {
    const std::span<const std::uint8_t> bytes = readFrame_->Blob(0);
    same = bytes.size() == kBeaconLength &&
           std::memcmp(bytes.data() + 1, frame.data() + 1, kBeaconLength - 1) == 0;
    readFrame_->Reset();
  }
  return same;
}

// The earliest-added archived beacon with these bytes within kSameBeaconWithinMs of ms.
std::optional<SqliteArchive::Match> SqliteArchive::FindTimed(std::int64_t hash, std::int64_t ms,
                                                             std::span<const std::uint8_t> frame) {
  if (ms - kSameBeaconWithinMs < windowFrom_ || ms + kSameBeaconWithinMs > windowTo_) {
    ReadWindowAround(ms);
  }
  std::vector<Known> near;
  for (auto [at, end] = window_.equal_range(hash); at != end; ++at) {
    const std::int64_t apart = at->second.ms > ms ? at->second.ms - ms : ms - at->second.ms;
    if (apart <= kSameBeaconWithinMs) near.push_back(at->second);
  }
  std::sort(near.begin(), near.end(), [](const Known& a, const Known& b) { return a.id < b.id; });
  for (const Known& known : near) {
    if (SameBytes(known.id, frame)) return Match{known.id, known.ms, known.station, known.source};
  }
  return std::nullopt;
}

std::optional<SqliteArchive::Match> SqliteArchive::FindUntimed(
    std::int64_t source, std::int64_t index, std::span<const std::uint8_t> frame) {
  findUntimed_->Bind(1, source).Bind(2, index);
  while (findUntimed_->Step("could not be read")) {
    const std::span<const std::uint8_t> bytes = findUntimed_->Blob(2);
    if (bytes.size() == kBeaconLength &&
        std::memcmp(bytes.data() + 1, frame.data() + 1, kBeaconLength - 1) == 0) {
      const Match match{findUntimed_->Int(0), std::nullopt, findUntimed_->Int(1), source};
      findUntimed_->Reset();
      return match;
    }
  }
  return std::nullopt;
}

void SqliteArchive::Commit() {
  if (sqlite3_exec(db_.Handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db_.Handle());
    Rollback();
    throw ArchiveError("the archive " + db_.Path() + " could not be written: " + message);
  }
  inTransaction_ = false;
}

void SqliteArchive::Rollback() noexcept {
  if (sqlite3_get_autocommit(db_.Handle()) == 0) {
    sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  inTransaction_ = false;
  // Rows made in the transaction are gone, and with them the ids remembered for them.
  stations_.clear();
  sources_.clear();
  window_.clear();
  windowFrom_ = 0;
  windowTo_ = -1;
}

SourceState SqliteArchive::Source(const std::string& source) {
  SourceState state;
  readSource_->Bind(1, std::optional<std::string_view>(source));
  if (readSource_->Step("could not be read")) {
    state.known = true;
    state.bytes = static_cast<std::uint64_t>(readSource_->Int(0));
    state.frames = static_cast<std::uint64_t>(readSource_->Int(1));
    state.beacons = static_cast<std::uint64_t>(readSource_->Int(2));
    state.prefixHash = static_cast<std::uint64_t>(readSource_->Int(3));
    readSource_->Reset();
  }
  return state;
}

void SqliteArchive::SetSource(const std::string& source, const SourceState& state) {
  OwnTransaction transaction(*this, inTransaction_);
  writeSource_->Bind(1, std::optional<std::string_view>(source))
      .Bind(2, static_cast<std::int64_t>(state.bytes))
      .Bind(3, static_cast<std::int64_t>(state.frames))
      .Bind(4, static_cast<std::int64_t>(state.beacons))
      .Bind(5, static_cast<std::int64_t>(state.prefixHash))
      .Run();
  transaction.Done();
}

void SqliteArchive::ForEach(const Range& range,
                            const std::function<void(const RangeBeacon&)>& each) {
  const std::string select =
      "SELECT b.frame, b.time_ms, b.time_text, s.name FROM beacon b "
      "JOIN station s ON s.id = b.station_id WHERE ";
  const std::string byStation =
      range.station ? " AND (b.station_id = ?3 OR EXISTS (SELECT 1 FROM reception r "
                      "WHERE r.beacon_id = b.id AND r.station_id = ?3))"
                    : "";
  std::int64_t station = -1;
  if (range.station) {
    findStation_->Bind(1, std::optional<std::string_view>(*range.station));
    if (!findStation_->Step("could not be read")) return;  // a station never heard of
    station = findStation_->Int(0);
    findStation_->Reset();
  }
  std::vector<std::string> queries;
  if (range.all) {
    queries.push_back(select + "b.time_ms IS NOT NULL" + byStation + " ORDER BY b.time_ms, b.id");
    queries.push_back(select + "b.time_ms IS NULL" + byStation + " ORDER BY b.id");
  } else {
    queries.push_back(select + "b.time_ms >= ?1 AND b.time_ms < ?2" + byStation +
                      " ORDER BY b.time_ms, b.id");
  }
  RangeBeacon beacon;
  for (const std::string& sql : queries) {
    Statement query(db_, sql);
    if (!range.all) {
      query.Bind(1, range.fromMs.value_or(std::numeric_limits<std::int64_t>::min()));
      query.Bind(2, range.toMs.value_or(std::numeric_limits<std::int64_t>::max()));
    }
    if (range.station) query.Bind(3, station);
    while (query.Step("could not be read")) {
      beacon.frame = query.Blob(0);
      beacon.timeText = TimeTextOf(query.OptionalInt(1), query.Text(2));
      beacon.station = range.station ? *range.station : std::string(query.Text(3));
      each(beacon);
    }
  }
}

std::optional<std::int64_t> SqliteArchive::StationId(const std::string& name) {
  findStation_->Bind(1, std::optional<std::string_view>(name));
  if (!findStation_->Step("could not be read")) return std::nullopt;
  const std::int64_t id = findStation_->Int(0);
  findStation_->Reset();
  return id;
}

// A beacon counts for a station that received it first or later on.
constexpr const char* kHeardBy =
    " AND (b.station_id = ?3 OR EXISTS (SELECT 1 FROM reception r WHERE r.beacon_id = b.id "
    "AND r.station_id = ?3))";

std::uint64_t SqliteArchive::Count(const Range& range) {
  std::optional<std::int64_t> station;
  if (range.station && !(station = StationId(*range.station))) return 0;
  std::string sql = "SELECT count(*) FROM beacon b WHERE ";
  sql += range.all ? "1" : "b.time_ms >= ?1 AND b.time_ms < ?2";
  if (station) sql += kHeardBy;
  Statement query(db_, sql);
  if (!range.all) {
    query.Bind(1, range.fromMs.value_or(std::numeric_limits<std::int64_t>::min()));
    query.Bind(2, range.toMs.value_or(std::numeric_limits<std::int64_t>::max()));
  }
  if (station) query.Bind(3, *station);
  std::uint64_t count = 0;
  if (query.Step("could not be read")) count = static_cast<std::uint64_t>(query.Int(0));
  query.Reset();
  return count;
}

std::optional<Range> SqliteArchive::LastPass(const std::optional<std::string>& stationName) {
  std::optional<std::int64_t> station;
  if (stationName && !(station = StationId(*stationName))) return std::nullopt;
  // Backwards on the time index from the newest beacon: only the pass itself is read.
  std::string sql = "SELECT b.time_ms FROM beacon b WHERE b.time_ms IS NOT NULL";
  if (station) sql += kHeardBy;
  sql += " ORDER BY b.time_ms DESC";
  Statement query(db_, sql);
  if (station) query.Bind(3, *station);
  std::optional<std::int64_t> newest, earliest;
  while (query.Step("could not be read")) {
    const std::int64_t ms = query.Int(0);
    if (earliest && *earliest - ms > kPassGapMs) break;
    if (!newest) newest = ms;
    earliest = ms;
  }
  query.Reset();
  if (!newest) return std::nullopt;
  Range pass;
  pass.fromMs = earliest;
  pass.toMs = *newest + 1;
  pass.station = stationName;
  return pass;
}

std::vector<std::string> SqliteArchive::Stations() {
  Statement query(db_, "SELECT name FROM station WHERE name <> '' ORDER BY name");
  std::vector<std::string> names;
  while (query.Step("could not be read")) names.emplace_back(query.Text(0));
  return names;
}

std::optional<std::int64_t> SqliteArchive::ImportedUntil(const std::string& key) {
  readMark_->Bind(1, std::optional<std::string_view>(key));
  if (!readMark_->Step("could not be read")) return std::nullopt;
  const std::int64_t ms = readMark_->Int(0);
  readMark_->Reset();
  return ms;
}

void SqliteArchive::SetImportedUntil(const std::string& key, std::int64_t ms) {
  OwnTransaction transaction(*this, inTransaction_);
  writeMark_->Bind(1, std::optional<std::string_view>(key)).Bind(2, ms).Run();
  transaction.Done();
}

// The digest as stored: forwards then backwards, most significant byte first.
std::array<std::uint8_t, 16> DigestBytes(const SentRow& row) {
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(row.forwards >> (56 - 8 * i));
    bytes[static_cast<std::size_t>(8 + i)] =
        static_cast<std::uint8_t>(row.backwards >> (56 - 8 * i));
  }
  return bytes;
}

class SqliteForwardTables final : public ForwardTables {
 public:
  explicit SqliteForwardTables(const std::string& path) : archive_(path) {}

  void Open() {
    archive_.Open();
    writable_ = true;
    hasTables_ = true;
    Prepare();
  }
  bool OpenReadOnly() {
    const std::optional<std::int64_t> version = archive_.OpenReadOnly();
    hasTables_ = version && *version >= 2;
    return version.has_value();
  }

  void ForEachSent(const std::function<void(const SentRow&)>& each) override {
    if (!hasTables_) return;
    Statement query(Db(),
                    "SELECT u.url, s.digest FROM forward_sent s "
                    "JOIN forward_url u ON u.id = s.url_id");
    SentRow row;
    while (query.Step("could not be read")) {
      row.url = query.String(0);
      const std::span<const std::uint8_t> digest = query.Blob(1);
      if (digest.size() != 16) continue;  // not a digest this program wrote
      row.forwards = 0;
      row.backwards = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        row.forwards = (row.forwards << 8) | digest[i];
        row.backwards = (row.backwards << 8) | digest[8 + i];
      }
      each(row);
    }
  }

  std::vector<QueuedRow> Queue() override {
    std::vector<QueuedRow> rows;
    if (!hasTables_) return rows;
    Statement query(Db(), "SELECT id, url, key, body FROM forward_queue ORDER BY id");
    while (query.Step("could not be read")) {
      rows.push_back({static_cast<std::uint64_t>(query.Int(0)), query.String(1), query.String(2),
                      query.String(3)});
    }
    return rows;
  }

  void Enqueue(std::span<const QueuedRow> rows) override {
    InTransaction(Sync::kNormal, [&] {
      for (const QueuedRow& row : rows) Insert(row);
    });
  }

  void Dequeue(std::uint64_t id) override {
    InTransaction(Sync::kNormal, [&] { Delete(id); });
  }

  void Accept(const SentRow& sent, std::uint64_t id) override {
    InTransaction(Sync::kNormal, [&] {
      Remember(sent);
      Delete(id);
    });
  }

  void Import(const std::vector<SentRow>& sent, const std::vector<QueuedRow>& queue) override {
    // Full: the old files are renamed once this returns, and must not outlive what replaced
    // them.
    InTransaction(Sync::kFull, [&] {
      for (const SentRow& row : sent) Remember(row);
      std::unordered_set<std::string> held;  // url + '\n' + key
      std::uint64_t next = 1;
      for (const QueuedRow& row : Queue()) {
        held.insert(row.url + '\n' + row.key);
        next = row.id + 1;
      }
      for (const QueuedRow& row : queue) {
        if (!held.insert(row.url + '\n' + row.key).second) continue;
        QueuedRow numbered = row;
        numbered.id = next++;
        Insert(numbered);
      }
    });
  }

 private:
  // How a transaction reaches the disk. Everything runs at NORMAL in WAL: a crash of the
  // program loses nothing committed, a power loss may take the last transactions but never
  // the file's consistency. For an acceptance that means a power cut can send its frame a
  // second time, as the unsynced journal files of earlier versions could; syncing each one
  // costs about 5 ms of the window's event loop per answer (far more on an SD card) while
  // a backlog drains. Only the import waits for the disk, as the old files are renamed next.
  enum class Sync { kNormal, kFull };

  Database& Db() { return archive_.Db(); }

  // Each statement is prepared once: preparing costs more than running these small ones.
  // Every use binds every parameter, so what an earlier row left bound is never read.
  void Prepare() {
    auto make = [this](const char* sql) { return std::make_unique<Statement>(Db(), sql); };
    begin_ = make("BEGIN IMMEDIATE");
    commit_ = make("COMMIT");
    insertQueued_ = make("INSERT INTO forward_queue(id, url, key, body) VALUES (?1, ?2, ?3, ?4)");
    deleteQueued_ = make("DELETE FROM forward_queue WHERE id = ?1");
    findUrl_ = make("SELECT id FROM forward_url WHERE url = ?1");
    insertUrl_ = make("INSERT INTO forward_url(url) VALUES (?1)");
    insertSent_ = make("INSERT OR IGNORE INTO forward_sent(url_id, digest) VALUES (?1, ?2)");
  }

  // All of body or, whatever fails, none of it.
  template <typename Body>
  void InTransaction(Sync sync, const Body& body) {
    if (!writable_) throw ArchiveError("the archive " + Db().Path() + " is open for reading only");
    // The level is the connection's and cannot change inside a transaction. Never a kept
    // statement: SQLite sets it while preparing the pragma, not when it runs.
    if (sync != sync_) {
      Db().Exec(sync == Sync::kFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL",
                "could not be written");
      sync_ = sync;
    }
    begin_->Run();
    try {
      body();
      commit_->Run();
    } catch (...) {
      if (sqlite3_get_autocommit(Db().Handle()) == 0) {
        sqlite3_exec(Db().Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
      // A URL added in the transaction left with it.
      urlIds_.clear();
      throw;
    }
  }

  void Insert(const QueuedRow& row) {
    insertQueued_->Bind(1, static_cast<std::int64_t>(row.id))
        .Bind(2, std::optional<std::string_view>(row.url))
        .Bind(3, std::optional<std::string_view>(row.key))
        .Bind(4, std::optional<std::string_view>(row.body))
        .Run();
  }

  void Delete(std::uint64_t id) { deleteQueued_->Bind(1, static_cast<std::int64_t>(id)).Run(); }

  std::int64_t UrlId(const std::string& url) {
    if (const auto known = urlIds_.find(url); known != urlIds_.end()) return known->second;
    std::int64_t id = 0;
    findUrl_->Bind(1, std::optional<std::string_view>(url));
    if (findUrl_->Step("could not be read")) {
      id = findUrl_->Int(0);
      findUrl_->Reset();
    } else {
      insertUrl_->Bind(1, std::optional<std::string_view>(url)).Run();
      id = sqlite3_last_insert_rowid(Db().Handle());
    }
    urlIds_.emplace(url, id);
    return id;
  }

  void Remember(const SentRow& row) {
    const std::int64_t url = UrlId(row.url);
    const std::array<std::uint8_t, 16> digest = DigestBytes(row);
    insertSent_->Bind(1, url).Bind(2, std::span<const std::uint8_t>(digest)).Run();
  }

  SqliteArchive archive_;
  bool writable_ = false;
  bool hasTables_ = false;
  Sync sync_ = Sync::kNormal;  // what the archive's Open set
  std::unordered_map<std::string, std::int64_t> urlIds_;
  std::unique_ptr<Statement> begin_, commit_, insertQueued_, deleteQueued_, findUrl_, insertUrl_,
      insertSent_;
};

// A connection is only ever used by one thread at a time, and nobody reads SQLite's
// memory statistics: without their locks an add spends a tenth less time. These settings
// are taken once, before SQLite starts.
void ConfigureSqlite() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

std::string DefaultArchivePath() {
  const std::string folder = UserDataFolder();
  return (folder.empty() ? std::string(".") : folder) + "/" + std::string(kArchiveFileName);
}

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path) {
  ConfigureSqlite();
  auto archive = std::make_unique<SqliteArchive>(path);
  archive->Open();
  return archive;
}

std::unique_ptr<ForwardTables> OpenForwardTables(const std::string& path) {
  ConfigureSqlite();
  auto tables = std::make_unique<SqliteForwardTables>(path);
  tables->Open();
  return tables;
}

std::unique_ptr<ForwardTables> ReadForwardTables(const std::string& path) {
  ConfigureSqlite();
  auto tables = std::make_unique<SqliteForwardTables>(path);
  if (!tables->OpenReadOnly()) return nullptr;
  return tables;
}

}  // namespace kelvor::archive

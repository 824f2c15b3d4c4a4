// The beacon archive in SQLite: the dedup rule in SQL and C++, ranges, passes and stations.
#include "archive/sqlite_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/sqlite_database.h"
#include "beacon/beacon_layout.h"
#include "beacon/reception_time.h"
#include "capture/frame_rules.h"
#include "platform/file_paths.h"

namespace kelvor::archive {
namespace {

// Frames of exactly this length go to AddBeacon and are deduplicated; any other length, shorter or
// longer, is kept as a plain frame by AddFrame.
constexpr std::size_t kBeaconLength = beacon::kBeaconFrameLength;

// A reception time as stored: milliseconds when the text reads as a time, and the text
// itself only when the milliseconds would not give it back.
struct StoredTime {
  std::optional<std::int64_t> ms;
  // A view into the text StoredTimeOf was given, so a StoredTime must not outlive that string;
  // AddBeacon and AddFrame use it only within the call, while origin.timeText is alive.
  std::optional<std::string_view> text;
};

// An empty text gives neither part, so both columns are NULL and TimeTextOf later returns "". A
// text the parser rejects keeps only its text. A parsed text that is not 19 characters or lacks
// the space at index 10 keeps both its milliseconds and its text.
StoredTime StoredTimeOf(const std::string& text) {
  const std::optional<beacon::ReceptionTime> parsed = beacon::ParseReceptionTime(text);
  // The view is of the caller's text: std::optional(text) would view a copy that dies here.
  if (!parsed) {
    return {std::nullopt, text.empty() ? std::nullopt : std::optional<std::string_view>(text)};
  }
  // The parser takes fixed-width fields only, so these 19 characters are the canonical text.
  const bool canonical = text.size() == 19 && text[10] == ' ';
  return {parsed->ms, canonical ? std::nullopt : std::optional<std::string_view>(text)};
}

// The text whole: a time text may hold any byte, NUL included.
std::string TimeTextOf(std::optional<std::int64_t> ms, const Statement& row, int textColumn) {
  if (!row.IsNull(textColumn)) return row.String(textColumn);
  if (!ms) return {};
  std::int64_t seconds = *ms / 1000;
  if (*ms % 1000 < 0) --seconds;
  return capture::UtcTimeText(seconds);
}

// A beacon counts for a station (?3, any case) that received it first or later on.
constexpr const char* kHeardBy =
    " AND (b.station_id IN (SELECT id FROM station WHERE name = ?3 COLLATE NOCASE) OR EXISTS "
    "(SELECT 1 FROM reception r WHERE r.beacon_id = b.id AND r.station_id IN "
    "(SELECT id FROM station WHERE name = ?3 COLLATE NOCASE)))";

// Hashes every byte but the first, as SameBytes and FindUntimed compare from byte 1, so frames
// differing only in their first byte count as one beacon. Shifting right by 33 leaves 31 bits, so
// the value is never negative.
std::int64_t BeaconHash(std::span<const std::uint8_t> frame) {
  // 31 bits: SQLite stores the value in four bytes, and a collision only costs a compare.
  return static_cast<std::int64_t>(ContentHash(frame.subspan(1)) >> 33);
}

// Keeps one Database connection and a set of prepared statements reused through Bind, Step and
// Reset. Timed beacons are deduplicated against window_, a cache of the archive read in hours-wide
// slices. Begin, Commit and Rollback keep that cache consistent with what other connections
// commit.
class SqliteArchive final : public Archive {
 public:
  // Only the connection is made here; Open or OpenForReading must be called before any other
  // member, since the statements are null until then.
  explicit SqliteArchive(const std::string& path) : db_(path) {}

  void Open();
  // False when no file is at the path.
  bool OpenForReading();
  // How many times ReadWindowAround ran, given out by DedupWindowReads.
  std::uint64_t WindowReads() const { return windowReads_; }

  Outcome Add(std::span<const std::uint8_t> frame, const Origin& origin) override;
  void Begin() override;
  void Commit() override;
  void Rollback() noexcept override;
  SourceState Source(const std::string& source) override;
  void SetSource(const std::string& source, const SourceState& state) override;
  std::uint64_t NextPlace(const std::string& source) override;
  void SetReceivedUpTo(const std::string& source, std::uint64_t end) override;
  void ForEach(const Range& range, const std::function<void(const RangeBeacon&)>& each) override;
  std::uint64_t Count(const Range& range) override;
  std::optional<Range> LastPass(const std::optional<std::string>& station) override;
  std::vector<std::string> Stations() override;
  std::optional<std::int64_t> ImportedUntil(const std::string& key) override;
  void SetImportedUntil(const std::string& key, std::int64_t ms) override;

 private:
  // Whether the archive heard of the station, whatever the letters' case.
  bool StationKnown(const std::string& name);
  void Prepare();
  void Writable() const;
  std::int64_t IdOf(Statement& find, Statement& insert,
                    std::unordered_map<std::string, std::int64_t>& cache, const std::string& name);
  Outcome AddBeacon(std::span<const std::uint8_t> frame, const Origin& origin);
  Outcome AddFrame(std::span<const std::uint8_t> frame, const Origin& origin);

  Database db_;
  // True between Begin and Commit or Rollback; while it is set, OwnTransaction leaves the
  // transaction to the caller.
  bool inTransaction_ = false;
  // Name to row id, filled by IdOf. Rollback clears this and sources_, since ids inserted in a
  // rolled-back transaction no longer exist.
  std::unordered_map<std::string, std::int64_t> stations_;
  std::unordered_map<std::string, std::int64_t> sources_;
  std::unique_ptr<Statement> findStation_, insertStation_, findSource_, insertSource_, readSource_,
      writeSource_, readWindow_, readFrame_, findUntimed_, insertBeacon_, findReception_,
      insertReception_, moveFirst_, takeFirst_, insertFrame_, readFrameAt_, lastFramePlace_,
      lastUntimedPlace_, readReceived_, writeReceived_, dataVersion_, lastRows_, readMark_,
      writeMark_, stationKnown_;
  // Only Open sets this; an archive opened by OpenForReading makes Writable throw on every change.
  bool writable_ = false;

  // The timed beacons near the latest one added, by hash, so that a capture's beacons are
  // matched in memory rather than by a search of the archive each: adding is mostly this.
  struct Known {
    std::int64_t id;
    std::int64_t ms;
    std::int64_t station;
    std::int64_t source;
  };
  // Like Known, but ms is empty when FindUntimed matched an untimed beacon.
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
  // The newest beacon and reception: adds only ever append to both tables (an earlier
  // reception moves a beacon's time and appends the one it replaces), so while these stay
  // the same no program changed what the window holds.
  std::pair<std::int64_t, std::int64_t> LastRows();
  void ForgetWindow();
  // Keyed by BeaconHash; a multimap because 31-bit hashes collide, and because one frame can be
  // archived again at times too far apart to match.
  std::unordered_multimap<std::int64_t, Known> window_;
  // After ForgetWindow, from 0 and to -1 make FindTimed's bounds test true for any ms, so the next
  // timed lookup rereads.
  std::int64_t windowFrom_ = 0, windowTo_ = -1;               // empty while from > to
  std::int64_t windowVersion_ = -1;                           // data_version when last checked
  // Compared with LastRows in Begin: while they match, the commits since were not adds to beacon
  // or reception, and the window stays.
  std::pair<std::int64_t, std::int64_t> windowRows_{-1, -1};  // LastRows as of our last commit
  std::uint64_t windowReads_ = 0;
};

void SqliteArchive::Open() {
  OpenArchiveFile(db_);
  writable_ = true;
  Prepare();
}

// Prepares only stationKnown_ and, from schema 3 on, readMark_. ForEach, Count, LastPass and
// Stations build their statements when called. Every other statement stays null, which is why each
// writing member calls Writable first.
bool SqliteArchive::OpenForReading() {
  const std::optional<std::int64_t> version = OpenArchiveFileReadOnly(db_);
  if (!version) return false;
  // Only what reads: an archive of an older schema reads as well, as far as it goes.
  stationKnown_ = std::make_unique<Statement>(
      db_, "SELECT 1 FROM station WHERE name = ?1 COLLATE NOCASE LIMIT 1");
  if (*version >= 3) {
    readMark_ = std::make_unique<Statement>(db_, "SELECT until_ms FROM import_mark WHERE key = ?1");
  }
  return true;
}

void SqliteArchive::Writable() const {
  if (!writable_) throw ArchiveError("the archive " + db_.Path() + " is open for reading only");
}

// Each statement is prepared once on db_ and reused for the life of the archive.
void SqliteArchive::Prepare() {
  auto make = [this](const char* sql) { return std::make_unique<Statement>(db_, sql); };
  findStation_ = make("SELECT id FROM station WHERE name = ?1");
  stationKnown_ = make("SELECT 1 FROM station WHERE name = ?1 COLLATE NOCASE LIMIT 1");
  insertStation_ = make("INSERT INTO station(name) VALUES (?1)");
  findSource_ = make("SELECT id FROM source WHERE name = ?1");
  insertSource_ = make("INSERT INTO source(name) VALUES (?1)");
  // Only sources SetSource marked as added read as known.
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
  lastRows_ = make("SELECT (SELECT max(id) FROM beacon), (SELECT max(id) FROM reception)");
  // Columns 1 to 3 are comparisons made in SQL; IS counts two NULLs as equal, so two untimed
  // frames, or two canonical texts, compare as the same.
  readFrameAt_ = make(
      "SELECT frame, time_ms IS ?3, station_id = ?4, time_text IS ?5 FROM frame "
      "WHERE source_id = ?1 AND frame_index = ?2");
  lastFramePlace_ = make("SELECT max(frame_index) FROM frame WHERE source_id = ?1");
  lastUntimedPlace_ =
      make("SELECT max(frame_index) FROM beacon WHERE time_ms IS NULL AND source_id = ?1");
  readReceived_ = make("SELECT frames FROM source WHERE name = ?1");
  // max never lowers the count, and a source SetSource marked as added is left alone.
  writeReceived_ = make("UPDATE source SET frames = max(frames, ?2) WHERE name = ?1 AND added = 0");
  readMark_ = make("SELECT until_ms FROM import_mark WHERE key = ?1");
  writeMark_ = make(
      "INSERT INTO import_mark(key, until_ms) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET until_ms = ?2");
  insertBeacon_ = make(
      "INSERT INTO beacon(time_ms, hash, station_id, source_id, frame_index, time_text, frame) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  // IS rather than = so that two untimed receptions of a beacon match each other.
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
  // Never OR REPLACE: nothing archived is ever replaced.
  insertFrame_ = make(
      "INSERT INTO frame(source_id, frame_index, time_ms, station_id, time_text, frame) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING");
}

// Looks in cache first, then in the table, and inserts the name only when neither has it. The new
// row's id is the connection's last insert rowid. Either way the id is cached, so each name costs
// at most one query per connection until a Rollback.
std::int64_t SqliteArchive::IdOf(Statement& find, Statement& insert,
                                 std::unordered_map<std::string, std::int64_t>& cache,
                                 const std::string& name) {
  if (const auto known = cache.find(name); known != cache.end()) return known->second;
  std::int64_t id = 0;
  find.Bind(1, std::optional<std::string_view>(name));
  // A found row leaves the statement on that row, so it is reset before the next Bind.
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
  // Begins only when the caller has no transaction open; inside Begin and Commit the caller's
  // transaction covers the change.
  OwnTransaction(Archive& archive, bool inTransaction) : archive_(archive), own_(!inTransaction) {
    if (own_) archive_.Begin();
  }
  // An exception that leaves before Done rolls back the transaction this guard began.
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

// Chooses by frame length alone: a 145-byte frame is a beacon to deduplicate, any other frame is
// stored by its place in the source.
Outcome SqliteArchive::Add(std::span<const std::uint8_t> frame, const Origin& origin) {
  Writable();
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

  // A timed beacon is looked up by hash in the window near its time. An untimed one has no time to
  // match on, so only the same source and place identify it.
  const std::optional<Match> match =
      time.ms ? FindTimed(hash, *time.ms, frame) : FindUntimed(source, index, frame);
  if (!match) {
    // BindIf writes frame_index for an untimed beacon only, the one case where the place is what
    // identifies it.
    insertBeacon_->Bind(1, time.ms)
        .Bind(2, hash)
        .Bind(3, station)
        .Bind(4, source)
        .BindIf(5, indexKept, index)
        .Bind(6, time.text)
        .Bind(7, frame)
        .Run();
    // Only timed beacons enter the window; FindUntimed never consults it.
    if (time.ms) {
      window_.emplace(hash,
                      Known{sqlite3_last_insert_rowid(db_.Handle()), *time.ms, station, source});
    }
    return Outcome::kNewBeacon;
  }

  // The same station, source and time as the beacon's own row: this reception is already the
  // beacon's first.
  if (match->station == station && match->source == source && match->ms == time.ms) {
    return Outcome::kKnown;
  }
  // Already archived as one of the beacon's later receptions.
  findReception_->Bind(1, match->id).Bind(2, station).Bind(3, source).Bind(4, time.ms);
  if (findReception_->Step("could not be read")) {
    findReception_->Reset();
    return Outcome::kKnown;
  }
  // An earlier reception becomes the beacon's own. Example: archived at 1000 ms, now heard at 400
  // ms: moveFirst_ copies the 1000 ms row into reception, then takeFirst_ puts 400 ms and the new
  // station and source on the beacon. Both changes run in the one transaction.
  if (time.ms && match->ms && *time.ms < *match->ms) {
    moveFirst_->Bind(1, match->id).Run();
    takeFirst_->Bind(1, time.ms)
        .Bind(2, station)
        .Bind(3, source)
        .BindIf(4, indexKept, index)
        .Bind(5, time.text)
        .Bind(6, match->id)
        .Run();
    // The window entry for that beacon gets its new time, station and source, so the next frame of
    // this capture matches against the row as it now is.
    for (auto [at, end] = window_.equal_range(hash); at != end; ++at) {
      if (at->second.id == match->id) at->second = Known{match->id, *time.ms, station, source};
    }
  } else {
    // A later, equal-time or untimed reception is appended; the beacon keeps its first.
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

// Non-beacon frames are keyed by source and place. ON CONFLICT DO NOTHING makes an insert into a
// taken place change nothing, and sqlite3_changes tells whether the row went in.
Outcome SqliteArchive::AddFrame(std::span<const std::uint8_t> frame, const Origin& origin) {
  const std::int64_t station = IdOf(*findStation_, *insertStation_, stations_, origin.station);
  const std::int64_t source = IdOf(*findSource_, *insertSource_, sources_, origin.source);
  const StoredTime time = StoredTimeOf(origin.timeText);
  auto place = static_cast<std::int64_t>(origin.frameIndex);
  const auto insert = [&] {
    insertFrame_->Bind(1, source)
        .Bind(2, place)
        .Bind(3, time.ms)
        .Bind(4, station)
        .Bind(5, time.text)
        .Bind(6, frame)
        .Run();
    return sqlite3_changes(db_.Handle()) > 0;
  };
  if (insert()) return Outcome::kFrame;
  // The place is taken. By this very frame: it is known. By another (a capture rewritten
  // in place, a reception that counted from an earlier start): both are kept, this one
  // after the source's last place.
  readFrameAt_->Bind(1, source).Bind(2, place).Bind(3, time.ms).Bind(4, station).Bind(5, time.text);
  bool same = false;
  if (readFrameAt_->Step("could not be read")) {
    const std::span<const std::uint8_t> bytes = readFrameAt_->Blob(0);
    // Only identical bytes with the same time, station and time text count as this frame added
    // again.
    same = bytes.size() == frame.size() &&
           (frame.empty() || std::memcmp(bytes.data(), frame.data(), frame.size()) == 0) &&
           readFrameAt_->Int(1) != 0 && readFrameAt_->Int(2) != 0 && readFrameAt_->Int(3) != 0;
    readFrameAt_->Reset();
  }
  if (same) return Outcome::kFrame;
  lastFramePlace_->Bind(1, source);
  // Example: place 5 is held by another frame and the source's highest place is 9, so this one is
  // stored at 10.
  place = lastFramePlace_->Step("could not be read") ? lastFramePlace_->Int(0) + 1 : place + 1;
  lastFramePlace_->Reset();
  insert();
  return Outcome::kFrame;
}

// IMMEDIATE takes the write lock now, so no other connection can add until Commit, and the window
// checked below stays valid for the whole transaction.
void SqliteArchive::Begin() {
  Writable();
  db_.Exec("BEGIN IMMEDIATE", "could not be written");
  inTransaction_ = true;
  // Another connection committed since: another program's adds change what the window
  // holds, forwarding's commits to its own tables in the same file do not, and re-reading
  // hours of beacons after each of those would cost the archive most of its time.
  if (const std::int64_t version = DataVersion(); version != windowVersion_) {
    windowVersion_ = version;
    // The beacon and reception ids Commit recorded still being the newest means the other commit
    // was not an add, so the window is kept.
    if (LastRows() != windowRows_) ForgetWindow();
  }
}

// The highest id in beacon and in reception, both read in one statement.
std::pair<std::int64_t, std::int64_t> SqliteArchive::LastRows() {
  std::pair<std::int64_t, std::int64_t> rows{0, 0};
  if (lastRows_->Step("could not be read")) rows = {lastRows_->Int(0), lastRows_->Int(1)};
  lastRows_->Reset();
  return rows;
}

void SqliteArchive::ForgetWindow() {
  window_.clear();
  windowFrom_ = 0;
  windowTo_ = -1;
}

std::int64_t SqliteArchive::DataVersion() {
  const std::int64_t version = dataVersion_->Step("could not be read") ? dataVersion_->Int(0) : 0;
  dataVersion_->Reset();
  return version;
}

// Reads every timed beacon within hours of ms: a capture's next beacons, in time order as
// recordings are, then find their matches here without asking the archive again.
void SqliteArchive::ReadWindowAround(std::int64_t ms) {
  // Six hours either side of ms, so a capture's beacons, in time order, keep finding their matches
  // in one read until they move past its edge.
  constexpr std::int64_t kReach = 6 * 3600 * 1000;
  window_.clear();
  windowFrom_ = ms - kReach;
  windowTo_ = ms + kReach;
  ++windowReads_;
  readWindow_->Bind(1, windowFrom_).Bind(2, windowTo_);
  while (readWindow_->Step("could not be read")) {
    window_.emplace(readWindow_->Int(0), Known{readWindow_->Int(1), readWindow_->Int(2),
                                               readWindow_->Int(3), readWindow_->Int(4)});
  }
  // Recording the version and rows as of this read keeps the next Begin from throwing away the
  // window just read.
  windowVersion_ = DataVersion();
  windowRows_ = LastRows();
}

// Bytes from index 1 on, the same span BeaconHash covers; the hash only narrows the candidates,
// and this settles them.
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
  // Rereads only when a match could lie outside what the window holds, that is, when ms plus or
  // minus kSameBeaconWithinMs leaves the window.
  if (ms - kSameBeaconWithinMs < windowFrom_ || ms + kSameBeaconWithinMs > windowTo_) {
    ReadWindowAround(ms);
  }
  std::vector<Known> near;
  for (auto [at, end] = window_.equal_range(hash); at != end; ++at) {
    // The absolute distance, written without a subtraction that could go negative.
    const std::int64_t apart = at->second.ms > ms ? at->second.ms - ms : ms - at->second.ms;
    if (apart <= kSameBeaconWithinMs) near.push_back(at->second);
  }
  // By row id, so the earliest-added match wins whatever order the multimap holds its entries in.
  std::sort(near.begin(), near.end(), [](const Known& a, const Known& b) { return a.id < b.id; });
  for (const Known& known : near) {
    // The first candidate with equal bytes wins; candidates that differ are hash collisions and
    // are passed over.
    if (SameBytes(known.id, frame)) return Match{known.id, known.ms, known.station, known.source};
  }
  return std::nullopt;
}

std::optional<SqliteArchive::Match> SqliteArchive::FindUntimed(
    std::int64_t source, std::int64_t index, std::span<const std::uint8_t> frame) {
  findUntimed_->Bind(1, source).Bind(2, index);
  // Several untimed beacons may share a source and place, so each is compared until one has the
  // same bytes.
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
  // What this transaction leaves, read while no other program can add: the mark the next
  // Begin compares against.
  const std::pair<std::int64_t, std::int64_t> rows = LastRows();
  // db_.Fail throws for the failed COMMIT; Rollback ends the transaction and clears the caches
  // before that error goes on to the caller.
  if (sqlite3_exec(db_.Handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    try {
      db_.Fail("could not be written");
    } catch (...) {
      Rollback();
      throw;
    }
  }
  inTransaction_ = false;
  // Our own adds become the mark, so the next Begin keeps the window unless someone else added
  // since.
  windowRows_ = rows;
}

// ROLLBACK only when SQLite still holds a transaction open; noexcept because the destructor of
// OwnTransaction and Commit's failure path call it.
void SqliteArchive::Rollback() noexcept {
  if (sqlite3_get_autocommit(db_.Handle()) == 0) {
    sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  inTransaction_ = false;
  // Rows made in the transaction are gone, and with them the ids remembered for them.
  stations_.clear();
  sources_.clear();
  ForgetWindow();
  // Together with the empty window, the next Begin that sees another connection's commit rereads
  // from scratch.
  windowRows_ = {-1, -1};
}

// When the source was never marked added, known stays false and every count is zero.
SourceState SqliteArchive::Source(const std::string& source) {
  Writable();
  SourceState state;
  readSource_->Bind(1, std::optional<std::string_view>(source));
  if (readSource_->Step("could not be read")) {
    state.known = true;
    state.bytes = static_cast<std::uint64_t>(readSource_->Int(0));
    state.frames = static_cast<std::uint64_t>(readSource_->Int(1));
    state.beacons = static_cast<std::uint64_t>(readSource_->Int(2));
    // The hash was stored as the same 64 bits cast to a signed integer, so casting back gives the
    // value SetSource wrote.
    state.prefixHash = static_cast<std::uint64_t>(readSource_->Int(3));
    readSource_->Reset();
  }
  return state;
}

void SqliteArchive::SetSource(const std::string& source, const SourceState& state) {
  Writable();
  OwnTransaction transaction(*this, inTransaction_);
  writeSource_->Bind(1, std::optional<std::string_view>(source))
      .Bind(2, static_cast<std::int64_t>(state.bytes))
      .Bind(3, static_cast<std::int64_t>(state.frames))
      .Bind(4, static_cast<std::int64_t>(state.beacons))
      .Bind(5, static_cast<std::int64_t>(state.prefixHash))
      .Run();
  transaction.Done();
}

// The next place is the larger of the frames count the source records and one past the highest
// place in the frame table or among its untimed beacons. Example: a recorded count of 100 with
// frames stored up to place 120 gives 121. IdOf may insert the source row.
std::uint64_t SqliteArchive::NextPlace(const std::string& source) {
  Writable();
  std::int64_t next = 0;
  readReceived_->Bind(1, std::optional<std::string_view>(source));
  if (readReceived_->Step("could not be read")) {
    next = readReceived_->Int(0);
    readReceived_->Reset();
  }
  // Places an earlier version kept without counting them.
  const std::int64_t id = IdOf(*findSource_, *insertSource_, sources_, source);
  for (Statement* last : {lastFramePlace_.get(), lastUntimedPlace_.get()}) {
    last->Bind(1, id);
    if (last->Step("could not be read")) {
      if (!last->IsNull(0)) next = std::max(next, last->Int(0) + 1);
      last->Reset();
    }
  }
  // A negative count read from the table is clamped to zero.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(next, 0));
}

void SqliteArchive::SetReceivedUpTo(const std::string& source, std::uint64_t end) {
  Writable();
  OwnTransaction transaction(*this, inTransaction_);
  // Makes sure the source row exists, since writeReceived_ only updates rows.
  IdOf(*findSource_, *insertSource_, sources_, source);
  writeReceived_->Bind(1, std::optional<std::string_view>(source))
      .Bind(2, static_cast<std::int64_t>(end))
      .Run();
  transaction.Done();
}

// Nothing for a station the archive never heard of. The whole archive gives its timed beacons in
// time order, then its untimed ones in the order they were added. A bounded range is half-open,
// from fromMs up to but not including toMs, and leaves untimed beacons out.
void SqliteArchive::ForEach(const Range& range,
                            const std::function<void(const RangeBeacon&)>& each) {
  const std::string select =
      "SELECT b.frame, b.time_ms, b.time_text, s.name FROM beacon b "
      "JOIN station s ON s.id = b.station_id WHERE ";
  const std::string byStation = range.station ? kHeardBy : "";
  if (range.station && !StationKnown(*range.station)) return;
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
    // Built and prepared for each call, as its text depends on the range.
    Statement query(db_, sql);
    if (!range.all) {
      // An open end becomes the extreme int64, so the comparison always passes on that side.
      query.Bind(1, range.fromMs.value_or(std::numeric_limits<std::int64_t>::min()));
      query.Bind(2, range.toMs.value_or(std::numeric_limits<std::int64_t>::max()));
    }
    if (range.station) query.Bind(3, std::optional<std::string_view>(*range.station));
    while (query.Step("could not be read")) {
      beacon.frame = query.Blob(0);
      beacon.timeText = TimeTextOf(query.OptionalInt(1), query, 2);
      // With a station asked for, every beacon carries that name as given, even one another
      // station received first and that station heard later.
      beacon.station = range.station ? *range.station : std::string(query.Text(3));
      each(beacon);
    }
  }
}

bool SqliteArchive::StationKnown(const std::string& name) {
  stationKnown_->Bind(1, std::optional<std::string_view>(name));
  // A found row leaves the statement on it, hence the reset; a NULL row stops nothing.
  if (!stationKnown_->Step("could not be read")) return false;
  stationKnown_->Reset();
  return true;
}

// The whole archive counts untimed beacons too; a bounded range counts timed ones in the same
// half-open interval ForEach uses.
std::uint64_t SqliteArchive::Count(const Range& range) {
  if (range.station && !StationKnown(*range.station)) return 0;
  const std::optional<std::string>& station = range.station;
  std::string sql = "SELECT count(*) FROM beacon b WHERE ";
  sql += range.all ? "1" : "b.time_ms >= ?1 AND b.time_ms < ?2";
  if (station) sql += kHeardBy;
  Statement query(db_, sql);
  if (!range.all) {
    query.Bind(1, range.fromMs.value_or(std::numeric_limits<std::int64_t>::min()));
    query.Bind(2, range.toMs.value_or(std::numeric_limits<std::int64_t>::max()));
  }
  if (station) query.Bind(3, std::optional<std::string_view>(*station));
  std::uint64_t count = 0;
  if (query.Step("could not be read")) count = static_cast<std::uint64_t>(query.Int(0));
  query.Reset();
  return count;
}

// Walks times from the newest down and stops at the first gap between neighbours above kPassGapMs.
// Example: times 1000, 900 and 500 with a gap limit of 300: 1000 to 900 is 100, 900 to 500 is 400,
// so the pass runs from 900 to 1001. toMs is the newest plus one because ranges exclude their end.
std::optional<Range> SqliteArchive::LastPass(const std::optional<std::string>& stationName) {
  if (stationName && !StationKnown(*stationName)) return std::nullopt;
  const std::optional<std::string>& station = stationName;
  // Backwards on the time index from the newest beacon: only the pass itself is read.
  std::string sql = "SELECT b.time_ms FROM beacon b WHERE b.time_ms IS NOT NULL";
  if (station) sql += kHeardBy;
  sql += " ORDER BY b.time_ms DESC";
  Statement query(db_, sql);
  if (station) query.Bind(3, std::optional<std::string_view>(*station));
  std::optional<std::int64_t> newest, earliest;
  while (query.Step("could not be read")) {
    const std::int64_t ms = query.Int(0);
    if (earliest && *earliest - ms > platform::kPassGapMs) break;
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
  // Leaves out the empty name, the one stored for beacons no station was named for.
  Statement query(db_, "SELECT name FROM station WHERE name <> '' ORDER BY name");
  std::vector<std::string> names;
  while (query.Step("could not be read")) names.emplace_back(query.Text(0));
  return names;
}

std::optional<std::int64_t> SqliteArchive::ImportedUntil(const std::string& key) {
  // Schemas before 3 have no import_mark table, so OpenForReading left readMark_ null and no mark
  // is known.
  if (!readMark_) return std::nullopt;  // an archive from before the imports, read alone
  readMark_->Bind(1, std::optional<std::string_view>(key));
  if (!readMark_->Step("could not be read")) return std::nullopt;
  const std::int64_t ms = readMark_->Int(0);
  readMark_->Reset();
  return ms;
}

void SqliteArchive::SetImportedUntil(const std::string& key, std::int64_t ms) {
  Writable();
  OwnTransaction transaction(*this, inTransaction_);
  writeMark_->Bind(1, std::optional<std::string_view>(key)).Bind(2, ms).Run();
  transaction.Done();
}

}  // namespace

// The current folder when the platform gives no user data folder.
std::string DefaultArchivePath() {
  const std::string folder = platform::UserDataFolder();
  return (folder.empty() ? std::string(".") : folder) + "/" + std::string(kArchiveFileName);
}

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path) {
  auto archive = std::make_unique<SqliteArchive>(path);
  archive->Open();
  return archive;
}

// Throws instead of returning nothing, so a caller always gets an archive that exists.
std::unique_ptr<Archive> ReadSqliteArchive(const std::string& path) {
  auto archive = std::make_unique<SqliteArchive>(path);
  if (!archive->OpenForReading()) throw ArchiveError("no archive at " + path);
  return archive;
}

// Compares device and inode rather than path text, so another name for the same file counts, and
// stat follows symbolic links. The suffixes also catch SQLite's WAL, shared-memory and journal
// files beside the archive.
bool IsArchiveFile(const std::string& path, const std::string& archivePath) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return false;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    struct stat archive {};
    if (::stat((archivePath + suffix).c_str(), &archive) == 0 && archive.st_dev == file.st_dev &&
        archive.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

// Zero for any Archive that is not this SQLite one.
std::uint64_t DedupWindowReads(const Archive& archive) {
  const auto* sqlite = dynamic_cast<const SqliteArchive*>(&archive);
  return sqlite != nullptr ? sqlite->WindowReads() : 0;
}

}  // namespace kelvor::archive

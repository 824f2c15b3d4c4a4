// Forwarding's tables in the archive's file: the servers, what each accepted, the queue.
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/forward_tables.h"
#include "archive/sqlite_database.h"

namespace kelvor::archive {
namespace {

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
  explicit SqliteForwardTables(const std::string& path) : db_(path) {}

  void Open() {
    OpenArchiveFile(db_);
    writable_ = true;
    hasTables_ = true;
    Prepare();
  }
  bool OpenReadOnly() {
    const std::optional<std::int64_t> version = OpenArchiveFileReadOnly(db_);
    hasTables_ = version && *version >= 2;
    return version.has_value();
  }

  void SetBusyWait(std::chrono::milliseconds wait) override {
    sqlite3_busy_timeout(Db().Handle(), static_cast<int>(wait.count()));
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
  // would hold the window's event loop for the WAL's fsync on every answer while a backlog
  // drains (bench/README.md, "An acceptance"). Only the import waits for the disk, as the
  // old files are renamed next.
  enum class Sync { kNormal, kFull };

  Database& Db() { return db_; }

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

  Database db_;
  bool writable_ = false;
  bool hasTables_ = false;
  Sync sync_ = Sync::kNormal;  // what the archive's Open set
  std::unordered_map<std::string, std::int64_t> urlIds_;
  std::unique_ptr<Statement> begin_, commit_, insertQueued_, deleteQueued_, findUrl_, insertUrl_,
      insertSent_;
};

}  // namespace

std::unique_ptr<ForwardTables> OpenForwardTables(const std::string& path) {
  auto tables = std::make_unique<SqliteForwardTables>(path);
  tables->Open();
  return tables;
}

std::unique_ptr<ForwardTables> ReadForwardTables(const std::string& path) {
  auto tables = std::make_unique<SqliteForwardTables>(path);
  if (!tables->OpenReadOnly()) return nullptr;
  return tables;
}

}  // namespace kelvor::archive

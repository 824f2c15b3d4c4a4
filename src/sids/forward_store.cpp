// The sent memory and the pending queue in the archive's database, and the import of the
// journal files an earlier version kept them in.
#include "sids/forward_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/forward_tables.h"
#include "archive/sqlite_archive.h"
#include "sids/folder_lock.h"
#include "sids/legacy_journal.h"

namespace kelvor::sids {

namespace {

std::string HeldKey(const std::string& url, const std::string& key) { return url + '\n' + key; }

}  // namespace

std::string FrameKey(std::string_view timestamp, std::string_view frameHex) {
  std::string key(timestamp);
  key += '\t';
  key += frameHex;
  return key;
}

Digest DigestOf(std::string_view text) {
  constexpr std::uint64_t kPrime = 1099511628211u;
  Digest digest{14695981039346656037u, 0x6c62272e07bb0142u};
  for (char c : text) {
    digest.forwards = (digest.forwards ^ static_cast<unsigned char>(c)) * kPrime;
  }
  for (auto c = text.rbegin(); c != text.rend(); ++c) {
    digest.backwards = (digest.backwards ^ static_cast<unsigned char>(*c)) * kPrime;
  }
  return digest;
}

std::string DigestHex(const Digest& digest) {
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(digest.forwards),
                static_cast<unsigned long long>(digest.backwards));
  return hex;
}

namespace {

// How the sent memory tells a (url, key) pair: the same text an earlier version's line held.
Digest SentDigest(const std::string& url, const Digest& keyDigest) {
  return DigestOf(url + '\t' + DigestHex(keyDigest));
}

std::string DamagedNotice(std::string_view file, int damaged) {
  return std::string(file) + ": " + std::to_string(damaged) + " damaged line" +
         (damaged == 1 ? "" : "s") + " skipped";
}

// Why forwarding stops when the database's path holds a file the archive will not touch. A
// file the archive cannot use for any other reason (a full disk, no permission) says so in
// the archive's own words, as the old files' read errors did.
std::string CannotKeep(const std::filesystem::path& database, const archive::ArchiveError& error) {
  if (error.Refused() == archive::Refusal::kNone) return error.what();
  return database.string() + " " + error.FileIs() +
         ", and forwarding keeps its queue and what each server accepted in that file: nothing "
         "is sent, so no frame goes out twice. The file was left unchanged; " +
         (error.Refused() == archive::Refusal::kNewer
              ? "forward with the newer program, or update this one."
              : "move it away to forward again.");
}

bool Present(const std::filesystem::path& path) {
  std::error_code code;
  return std::filesystem::symlink_status(path, code).type() !=
         std::filesystem::file_type::not_found;
}

// The database and the WAL files SQLite makes beside it take its mode: the user's alone,
// as they name the servers a station sends to.
bool MakePrivate(const std::filesystem::path& database, std::string& error) {
  const int fd = open(database.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) {
    error = database.string() + " cannot be written: " + std::strerror(errno);
    return false;
  }
  close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    (void)chmod((database.string() + suffix).c_str(), kPrivateFileMode);
  }
  return true;
}

}  // namespace

ForwardStore::ForwardStore(const std::filesystem::path& dataFolder, bool persist)
    : persist_(persist) {
  if (!persist_) {
    ReadOnly(dataFolder);
    return;
  }
  const std::filesystem::path database = dataFolder / archive::kArchiveFileName;
  std::error_code code;
  std::filesystem::create_directories(dataFolder, code);
  if (code) {
    loadError_ = dataFolder.string() + ": " + code.message();
    return;
  }
  const bool existed = Present(database);
  try {
    // An empty file is what the archive takes for a new database; one that is there already
    // is looked at by the archive first and made private only once it is known to be ours.
    if (!existed && !MakePrivate(database, loadError_)) return;
    tables_ = archive::OpenForwardTables(database.string());
    if (existed) MakePrivate(database, loadError_);
  } catch (const archive::ArchiveError& error) {
    loadError_ = CannotKeep(database, error);
    loadBusy_ = error.IsBusy();
    return;
  }
  Import(dataFolder);
  if (!loadError_.empty()) return;
  try {
    tables_->ForEachSent([this](const archive::SentRow& row) {
      sent_.insert(SentDigest(row.url, Digest{row.forwards, row.backwards}));
    });
    for (archive::QueuedRow& row : tables_->Queue()) {
      Keep(PendingRequest{row.id, std::move(row.url), std::move(row.key), std::move(row.body)});
    }
  } catch (const archive::ArchiveError& error) {
    loadError_ = error.what();
    loadBusy_ = error.IsBusy();
  }
  tables_->SetBusyWait(kDatabaseBusyWait);
}

ForwardStore::~ForwardStore() {
  // What still waits gets the archive's full wait once more; what cannot be written then
  // is lost to the database only (a later run may send those frames again).
  if (unwritten_.empty() || !tables_) return;
  std::string error;
  tables_->SetBusyWait(std::chrono::seconds(5));
  WriteWaiting(error);
}

void ForwardStore::Import(const std::filesystem::path& dataFolder) {
  const std::filesystem::path sentFile = dataFolder / kSentFileName;
  const std::filesystem::path queueFile = dataFolder / kQueueFileName;
  const bool sentThere = Present(sentFile);
  const bool queueThere = Present(queueFile);
  if (!sentThere && !queueThere) return;
  // A sent memory that cannot be read could let every frame in it go out again.
  const SentJournal sent = sentThere ? ReadSentJournal(sentFile) : SentJournal{};
  if (!sent.error.empty()) {
    loadError_ = sent.error;
    return;
  }
  QueueJournal queue = queueThere ? ReadQueueJournal(queueFile) : QueueJournal{};
  const bool queueRead = queueThere && queue.error.empty();
  if (!queue.error.empty()) queueProblem_ = queue.error;

  std::vector<archive::SentRow> sentRows;
  sentRows.reserve(sent.entries.size());
  for (const auto& [url, digest] : sent.entries) {
    sentRows.push_back({url, digest.forwards, digest.backwards});
  }
  std::vector<archive::QueuedRow> queueRows;
  for (auto& [id, request] : queue.requests) {
    queueRows.push_back({id, request.url, request.key, request.body});
  }
  try {
    tables_->Import(sentRows, queueRows);
  } catch (const archive::ArchiveError& error) {
    loadError_ = error.what();
    loadBusy_ = error.IsBusy();
    return;
  }
  // Imported: the files stay as a record, under a name no version reads again. A password
  // an earlier version wrote is taken out first.
  std::string error;
  const auto retire = [&](const std::filesystem::path& file, bool withUserInfo,
                          const std::vector<std::string>& clean) {
    if (withUserInfo && !Journal(file).Rewrite(clean, error)) queueProblem_ = error;
    std::error_code code;
    std::filesystem::path imported = file;
    imported += kImportedSuffix;
    std::filesystem::rename(file, imported, code);
    // Brought in a second time, the same files change nothing.
    if (code) queueProblem_ = file.string() + " was imported but not renamed: " + code.message();
  };
  if (sentThere) {
    std::vector<std::string> clean;
    if (sent.withUserInfo) {
      for (const auto& [url, digest] : sent.entries)
        clean.push_back(url + '\t' + DigestHex(digest));
    }
    retire(sentFile, sent.withUserInfo, clean);
    if (sent.damaged > 0) notices_.push_back(DamagedNotice(kSentFileName, sent.damaged));
  }
  if (queueRead) {
    std::vector<std::string> clean;
    if (queue.withUserInfo) {
      for (const auto& [id, request] : queue.requests) clean.push_back(QueueAddRecord(request));
    }
    retire(queueFile, queue.withUserInfo, clean);
    if (queue.damaged > 0) notices_.push_back(DamagedNotice(kQueueFileName, queue.damaged));
  }
}

void ForwardStore::ReadOnly(const std::filesystem::path& dataFolder) {
  const std::filesystem::path database = dataFolder / archive::kArchiveFileName;
  try {
    if (auto tables = archive::ReadForwardTables(database.string())) {
      tables->ForEachSent([this](const archive::SentRow& row) {
        sent_.insert(SentDigest(row.url, Digest{row.forwards, row.backwards}));
      });
    }
  } catch (const archive::ArchiveError& error) {
    loadError_ = CannotKeep(database, error);
    return;
  }
  // Files a real run has not brought in yet count as well.
  const std::filesystem::path sentFile = dataFolder / kSentFileName;
  if (!Present(sentFile)) return;
  const SentJournal sent = ReadSentJournal(sentFile);
  loadError_ = sent.error;
  for (const auto& [url, digest] : sent.entries) sent_.insert(SentDigest(url, digest));
}

void ForwardStore::Keep(PendingRequest request) {
  if (request.id >= nextId_) nextId_ = request.id + 1;
  held_.insert(HeldKey(request.url, request.key));
  const std::uint64_t id = request.id;
  requests_[id] = std::move(request);
}

bool ForwardStore::Sent(const std::string& url, const std::string& key) const {
  return sent_.contains(SentDigest(url, DigestOf(key)));
}

bool ForwardStore::Holds(const std::string& url, const std::string& key) const {
  return held_.contains(HeldKey(url, key));
}

const PendingRequest* ForwardStore::Find(std::uint64_t id) const {
  const auto found = requests_.find(id);
  return found == requests_.end() ? nullptr : &found->second;
}

bool ForwardStore::Add(std::span<PendingRequest> requests, std::string& error) {
  std::vector<archive::QueuedRow> rows;
  rows.reserve(requests.size());
  for (PendingRequest& request : requests) {
    request.id = nextId_;
    Keep(request);
    if (persist_ && tables_) rows.push_back({request.id, request.url, request.key, request.body});
  }
  if (rows.empty()) return true;
  return Write([this, rows = std::move(rows)] { tables_->Enqueue(rows); }, error);
}

bool ForwardStore::Remove(std::uint64_t id, std::string& error) {
  const auto found = requests_.find(id);
  if (found == requests_.end()) return true;
  held_.erase(HeldKey(found->second.url, found->second.key));
  requests_.erase(found);
  if (!persist_ || !tables_) return true;
  return Write([this, id] { tables_->Dequeue(id); }, error);
}

bool ForwardStore::Accept(std::uint64_t id, std::string& error) {
  const auto found = requests_.find(id);
  if (found == requests_.end()) return true;
  const Digest keyDigest = DigestOf(found->second.key);
  sent_.insert(SentDigest(found->second.url, keyDigest));
  const archive::SentRow row{found->second.url, keyDigest.forwards, keyDigest.backwards};
  held_.erase(HeldKey(found->second.url, found->second.key));
  requests_.erase(found);
  if (!persist_ || !tables_) return true;
  return Write([this, row, id] { tables_->Accept(row, id); }, error);
}

bool ForwardStore::Write(std::function<void()> change, std::string& error) {
  const bool waiting = !unwritten_.empty();
  unwritten_.push_back(std::move(change));
  // Behind a holder, each try costs the busy wait: only WriteWaiting's caller tries again.
  return waiting || WriteWaiting(error);
}

bool ForwardStore::WriteWaiting(std::string& error, bool tryAgain) {
  if (tryAgain && tables_) tables_->SetBusyWait(std::chrono::milliseconds{0});
  const bool ok = WriteInOrder(error);
  if (tryAgain && tables_) tables_->SetBusyWait(kDatabaseBusyWait);
  return ok;
}

bool ForwardStore::WriteInOrder(std::string& error) {
  bool ok = true;
  while (!unwritten_.empty()) {
    try {
      unwritten_.front()();
    } catch (const archive::ArchiveError& failure) {
      if (failure.IsBusy()) {
        waitingFor_ = failure.what();
        return ok;
      }
      if (ok) error = failure.what();
      ok = false;
    }
    unwritten_.pop_front();
  }
  waitingFor_.clear();
  return ok;
}

}  // namespace kelvor::sids

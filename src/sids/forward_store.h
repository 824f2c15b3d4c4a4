// What forwarding keeps in the user's data folder: which frames each URL has accepted
// (so none is sent twice, across runs) and the requests still waiting to be sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sids/sids.h"

namespace kelvor::archive {
class ForwardTables;
}

namespace kelvor::sids {

// A frame as forwarding tells it apart: its SiDS timestamp and its hex, joined by a tab.
std::string FrameKey(std::string_view timestamp, std::string_view frameHex);

// 128 bits that tell records apart: two FNV-1a passes, forwards and backwards.
struct Digest {
  std::uint64_t forwards = 0;
  std::uint64_t backwards = 0;
  bool operator==(const Digest&) const = default;
};
Digest DigestOf(std::string_view text);
// The digest as 32 lower-case hex digits, as the sent memory's lines hold it.
std::string DigestHex(const Digest& digest);

// The files an earlier version kept in the data folder, read once to bring them into the
// database. The database itself is the archive's file, so forwarding and the archive share
// one file a station backs up.
inline constexpr std::string_view kSentFileName = "forward-sent.txt";
inline constexpr std::string_view kQueueFileName = "forward-queue.txt";
inline constexpr std::string_view kImportedSuffix = ".imported";
// How long one change waits for another program holding the database before it waits in
// memory instead: the window's event loop makes these changes and must not freeze.
inline constexpr std::chrono::milliseconds kDatabaseBusyWait{100};

struct PendingRequest {
  std::uint64_t id = 0;
  std::string url;  // in the queue without user information; as configured when sent
  std::string key;  // FrameKey of the frame
  std::string body;
};

// What forwarding keeps: which frames each URL has accepted (so none is sent twice, across
// runs) and the requests still waiting, in the order they were submitted. Both live in
// the database and, for the answers, in memory: the sent memory as one digest per (url,
// key), the queue whole. A URL is its server: callers name it without user information
// (UrlWithoutUserInfo), and whoever sends maps it back to the configured URL.
class ForwardStore {
 public:
  // The database in dataFolder. With persist it is created when missing, and journal files
  // an earlier version left beside it are brought in, in one transaction, then renamed to
  // <name>.imported. Without persist (dry runs) the database and any such files are read,
  // never written, and the queue starts empty: what real runs left waiting is theirs.
  ForwardStore(const std::filesystem::path& dataFolder, bool persist);
  ~ForwardStore();
  ForwardStore(const ForwardStore&) = delete;
  ForwardStore& operator=(const ForwardStore&) = delete;

  bool Sent(const std::string& url, const std::string& key) const;
  std::size_t SentSize() const { return sent_.size(); }
  bool Holds(const std::string& url, const std::string& key) const;
  const PendingRequest* Find(std::uint64_t id) const;
  const std::map<std::uint64_t, PendingRequest>& Requests() const { return requests_; }

  // Each returns false with error when the database could not take the change; memory
  // takes it all the same, so this run goes on as if it had been written.
  // Add assigns request.id; request.url is without user information.
  // Requests added together (one frame for several URLs) are written together.
  bool Add(std::span<PendingRequest> requests, std::string& error);
  bool Add(PendingRequest& request, std::string& error) {
    return Add(std::span<PendingRequest>(&request, 1), error);
  }
  // Out of the queue, not sent (refused, or sent before).
  bool Remove(std::uint64_t id, std::string& error);
  // Its URL accepted request id: remembered as sent and out of the queue in one
  // transaction, so a crash cannot leave it waiting to go out a second time.
  bool Accept(std::uint64_t id, std::string& error);

  // While another program holds the database, changes wait here in their order (memory
  // has them already) and are written by WriteWaiting before any later one: a holder
  // costs a wait, never a change.
  bool Waiting() const { return !unwritten_.empty(); }
  // Why changes wait: the archive's words ("... database is locked").
  const std::string& WaitingFor() const { return waitingFor_; }
  // Writes what waits, in order, until the database is held again. False with error when
  // it refused a change for another reason (that change is dropped, as any change that
  // fails is). A try again does not wait for the holder at all: it is made on the event
  // loop, again and again while the holder keeps the database.
  bool WriteWaiting(std::string& error, bool tryAgain = false);

  // Why neither the sent memory nor the queue can be kept; nothing may be sent then.
  const std::string& LoadError() const { return loadError_; }
  // The load failed only because another program held the database: worth a new try.
  bool LoadBusy() const { return loadBusy_; }
  // Why an earlier version's queue could not be brought in (it stays where it is).
  const std::string& QueueProblem() const { return queueProblem_; }
  // Damaged lines the import skipped, one text per file; each handed out once.
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

 private:
  struct DigestHash {
    std::size_t operator()(const Digest& d) const { return d.forwards ^ (d.backwards << 1); }
  };
  void Import(const std::filesystem::path& dataFolder);
  void ReadOnly(const std::filesystem::path& dataFolder);
  void Remember(const std::string& url, const Digest& keyDigest);
  void Keep(PendingRequest request);
  bool WriteInOrder(std::string& error);
  // change stored, or waiting behind the changes that already wait.
  bool Write(std::function<void()> change, std::string& error);

  bool persist_;
  std::unique_ptr<archive::ForwardTables> tables_;
  std::unordered_set<Digest, DigestHash> sent_;  // DigestOf(url TAB hex of the key's digest)
  std::map<std::uint64_t, PendingRequest> requests_;
  std::unordered_set<std::string> held_;  // url + '\n' + key
  std::uint64_t nextId_ = 1;
  std::string loadError_;
  bool loadBusy_ = false;
  std::string queueProblem_;
  std::vector<std::string> notices_;
  std::deque<std::function<void()>> unwritten_;
  std::string waitingFor_;
};

}  // namespace kelvor::sids

// The forwarding rules without any network: which frames become requests for which URLs,
// what a server's answer does to them, and when a URL may be tried again. The Qt
// forwarder asks it what to send and tells it what came back. Every call costs about
// the logarithm of the queue's length, never the length itself: a station may come back
// to a queue of days.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sids/folder_lock.h"
#include "sids/forward_store.h"
#include "sids/sids.h"

namespace kelvor::sids {

using Clock = std::chrono::steady_clock;

// Growing pauses after failures in a row: first, twice that, ... never more than longest.
struct Backoff {
  std::chrono::milliseconds first{std::chrono::seconds(5)};
  std::chrono::milliseconds longest{std::chrono::minutes(10)};

  std::chrono::milliseconds Pause(int failuresInARow) const;
};

struct ForwardCounts {
  std::size_t forwarded = 0;  // accepted by a server (or written, in a dry run) this run
  std::size_t queued = 0;     // waiting for a configured URL, in flight included
  std::size_t refused = 0;    // refused by a server this run
};

// "forwarded N, queued M, refused K", for the status line.
std::string CountsText(const ForwardCounts& counts);

// A server's answer text for the status line and the log: one line, runs of white space
// and control characters (C0, DEL, C1) as one space, bytes that are not UTF-8 as "?", at
// most limit bytes (then "...").
std::string ShortenedAnswer(std::string_view text, std::size_t limit = 160);

// The lock inside dataFolder, beside the database that keeps the sent memory and the
// queue. The lock file keeps its old name: earlier versions took the same lock for the
// queue alone.
inline constexpr std::string_view kQueueLockName = "forward-queue.lock";

// One data folder, one forwarder: a program that finds the folder's lock held forwards
// nothing until it gets the lock (the window tries again now and then; kelvor1-decode
// gives up). Submitted frames wait in memory meanwhile, at most this many (the oldest go).
inline constexpr std::size_t kFramesHeldWhileLocked = 20'000;

class ForwardEngine {
 public:
  struct Options {
    std::filesystem::path dataFolder;
    Backoff backoff;
    std::string version;
    // false: read what earlier runs remembered, write nothing, take no lock (dry runs).
    bool persist = true;
    // Requests one URL may have open at once.
    int inFlightPerUrl = 4;
  };

  ForwardEngine(ForwardSettings settings, Options options);

  // Queues the frame (KISS type byte at offset 0) for every URL that has not yet accepted
  // it, unless its reception time is unknown. Returns how many requests were queued.
  // Without the lock the frame is held in memory instead and 0 is returned.
  int Submit(std::span<const std::uint8_t> frame, std::string_view rxTimeText);

  // The requests to start now; they stay queued, marked in flight, until an answer. A
  // queued request its URL has already accepted (brought in from an earlier version's
  // files, which a crash could leave so) is dropped here, unsent and uncounted.
  std::vector<PendingRequest> TakeDue(Clock::time_point now);
  void Succeeded(std::uint64_t id);
  void Refused(std::uint64_t id, const std::string& reason);
  // A network error or an answer that asks to try later: back into the queue, the URL
  // paused for a growing time or, when the server said how long (atLeast, its
  // Retry-After), for that time, after which it sends as many at once as before.
  void Failed(std::uint64_t id, const std::string& reason, Clock::time_point now,
              std::chrono::milliseconds atLeast = std::chrono::milliseconds{0});

  // When TakeDue may next have something, if anything is waiting and not in flight.
  std::optional<Clock::time_point> NextDue(Clock::time_point now) const;

  // Another program holds the database: what changed waits in memory, in order, and no
  // request starts until it is written (so an acceptance is stored before more go out).
  // Forwarding has not stopped; RetryWrites writes it once the holder lets go.
  bool Waiting() const { return store_ && store_->Waiting(); }
  // "waiting for the database: <the archive's words>", empty while not waiting.
  std::string WaitingFor() const;
  // Writes what waits. True when nothing waits any more.
  bool RetryWrites();

  // Another program holds the data folder's lock, or held the database past its wait
  // when it was read at start; frames are held in memory until TryLock succeeds.
  bool LockBusy() const { return lockBusy_; }
  // Takes the lock if it has come free, then reads the sent memory and the queue and
  // queues the frames held meanwhile. True when this engine now forwards.
  bool TryLock();
  // Why nothing is sent: "forwarding is already running (process N)", or the sent memory
  // and the queue cannot be read or written ("forwarding stopped: ..."); empty while
  // forwarding.
  const std::string& NotForwarding() const { return notForwarding_; }
  // What bringing in an earlier version's files found that the user should hear of once
  // (damaged lines).
  // Each is handed out once.
  std::vector<std::string> TakeNotices();

  ForwardCounts Counts() const;
  // The newest refusal ("<url>: HTTP 400 ...") and the newest disk or network trouble,
  // the URL as UrlForDisplay shows it.
  const std::string& LastRefusal() const { return lastRefusal_; }
  const std::string& LastProblem() const { return lastProblem_; }
  const ForwardSettings& Settings() const { return settings_; }
  // Queue entries and URL states looked at so far: the work behind the answers, for
  // checking that it grows with the requests and not with the queue's length.
  std::uint64_t Steps() const { return steps_; }

 private:
  struct UrlState {
    std::string url;                  // as configured, user information included
    std::string identity;             // UrlWithoutUserInfo(url): how the files name it
    std::set<std::uint64_t> waiting;  // queued and not in flight, oldest (smallest id) first
    int inFlight = 0;
    int failuresInARow = 0;
    Clock::time_point pausedUntil{};
    bool pauseTold = false;  // the pause is the server's Retry-After, not our backoff
    std::optional<Clock::time_point> dueAt;  // its entry in due_, if any
  };
  struct HeldFrame {
    std::vector<std::uint8_t> frame;
    std::string rxTime;
  };

  void Open();
  // Puts the URL into due_ when it could start a request (at its pause's end), else out.
  void Reschedule(std::size_t url);
  bool CanStart(const UrlState& url) const;
  void Finish(std::uint64_t id, bool remember);
  void Stop(const std::string& reason);
  void Note(bool ok, const std::string& error);

  ForwardSettings settings_;
  Options options_;
  std::unique_ptr<FileLock> lock_;
  bool lockBusy_ = false;
  std::unique_ptr<ForwardStore> store_;
  std::vector<UrlState> urls_;  // the configured URLs, one per server
  std::unordered_map<std::string, std::size_t> byIdentity_;
  // URLs that can start a request, by when: the earliest is the next due time.
  std::set<std::pair<Clock::time_point, std::size_t>> due_;
  std::map<std::uint64_t, std::size_t> inFlight_;  // id -> url
  std::deque<HeldFrame> held_;
  std::size_t forwarded_ = 0;
  std::size_t refused_ = 0;
  std::uint64_t steps_ = 0;
  std::string notForwarding_;
  std::vector<std::string> notices_;
  std::string lastRefusal_;
  std::string lastProblem_;
};

}  // namespace kelvor::sids

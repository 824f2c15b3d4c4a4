// The forwarding rules without any network: which frames become requests for which URLs,
// what a server's answer does to them, and when a URL may be tried again. The Qt
// forwarder asks it what to send and tells it what came back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sids/forward_store.h"
#include "sids/journal.h"
#include "sids/sids.h"

namespace kelvor::forward {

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

// The sent memory and the queue inside dataFolder.
inline constexpr std::string_view kSentFileName = "forward-sent.txt";
inline constexpr std::string_view kQueueFileName = "forward-queue.txt";
inline constexpr std::string_view kQueueLockName = "forward-queue.lock";

class ForwardEngine {
 public:
  struct Options {
    std::filesystem::path dataFolder;
    Backoff backoff;
    std::string version;
    // false: read what earlier runs remembered, write nothing (dry runs).
    bool persist = true;
    // Requests one URL may have open at once.
    int inFlightPerUrl = 4;
  };

  // The queue on disk belongs to one program at a time: while another one (the window,
  // kelvor1-decode) holds it, this engine keeps its queue in memory and says so.
  ForwardEngine(ForwardSettings settings, Options options);

  // Queues the frame (KISS type byte at offset 0) for every URL that has not yet accepted
  // it, unless its reception time is unknown. Returns how many requests were queued.
  int Submit(std::span<const std::uint8_t> frame, std::string_view rxTimeText);

  // The requests to start now; they stay queued, marked in flight, until an answer.
  std::vector<PendingRequest> TakeDue(Clock::time_point now);
  void Succeeded(std::uint64_t id);
  void Refused(std::uint64_t id, const std::string& reason);
  // A network error or an answer that asks to try later: back into the queue, the URL
  // paused for a growing time, and at least atLeast (a server's Retry-After).
  void Failed(std::uint64_t id, const std::string& reason, Clock::time_point now,
              std::chrono::milliseconds atLeast = std::chrono::milliseconds{0});

  // When TakeDue may next have something, if anything is waiting and not in flight.
  std::optional<Clock::time_point> NextDue(Clock::time_point now) const;

  ForwardCounts Counts() const;
  std::size_t InFlight() const { return inFlight_.size(); }
  // The newest refusal ("<url>: HTTP 400 ...") and the newest disk or network trouble,
  // the URL as UrlForDisplay shows it.
  const std::string& LastRefusal() const { return lastRefusal_; }
  const std::string& LastProblem() const { return lastProblem_; }
  const ForwardSettings& Settings() const { return settings_; }

 private:
  struct UrlState {
    int inFlight = 0;
    int failuresInARow = 0;
    Clock::time_point pausedUntil{};
  };

  // Without the lock for a reason other than another holder, writes go ahead and report
  // their own errors.
  bool QueueHeld() const { return queueLock_ && !queueLock_->Busy(); }
  // Requests queued for a URL that is no longer configured wait on disk, unsent and
  // uncounted, until it is configured again.
  bool Configured(const std::string& url) const;
  void Finish(std::uint64_t id, bool remember);
  void Note(bool ok, const std::string& error);

  ForwardSettings settings_;
  Options options_;
  std::unique_ptr<FileLock> queueLock_;
  SentMemory sent_;
  PendingQueue queue_;
  std::map<std::uint64_t, std::string> inFlight_;  // id -> url
  std::map<std::string, UrlState> urls_;
  std::size_t forwarded_ = 0;
  std::size_t refused_ = 0;
  std::string lastRefusal_;
  std::string lastProblem_;
};

}  // namespace kelvor::forward

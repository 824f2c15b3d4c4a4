// Frames received live, into the archive on a thread of its own: the receiving thread only
// queues them, and they land in one transaction per interval, so a slow or locked archive
// never holds up reception and a failing one never stops it. While another program holds
// the archive (a database browser, a backup, a VACUUM) the frames wait in memory, up to
// kQueueLimit of them, and go in once it lets go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"

namespace kelvor::archive {

struct ArchiveWriterCounts {
  std::uint64_t archived = 0;    // frames committed to the archive
  std::uint64_t newBeacons = 0;  // of them, beacons it did not have
  std::uint64_t lost = 0;        // frames the archive could not take (see Error)
  std::uint64_t waiting = 0;     // frames held while another program holds the archive
};

class ArchiveWriter {
 public:
  // Frames waiting beyond this many are not archived: a stalled archive must not take
  // the program's memory (the recording still holds them). About 40 MB, an hour and more
  // of the busiest reception.
  static constexpr std::size_t kQueueLimit = 200000;

  // The archive at path is opened on the writer thread; a failure to open is an Error
  // like any other, and it is tried again with the next frames.
  explicit ArchiveWriter(std::string path,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(200));
  // Commits what is still queued, then ends the thread.
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Queues a copy of the frame; never waits for the archive.
  void Add(std::span<const std::uint8_t> frame, const Origin& origin);
  // A frame of a live reception, in the recording's order, with the reception time the
  // batch's rules give it by then, named by station and source. A frame that only sets the
  // time is not kept, as an add of the recording keeps none, but it counts for the places
  // of those after it, so that both agree on them; places go on after those an earlier
  // reception of the same source used. A beacon that reads as a time frame is archived at
  // the time before it, as an add of the recording does: its bytes are no time.
  void AddReceived(std::span<const std::uint8_t> frame, const std::string& rxTime,
                   bool peerTimestamps);
  std::string station;
  std::string source;

  // Waits until every frame queued so far is committed or lost: frames held for a busy
  // archive get one more try (SQLite's busy timeout of 5 s), then are lost with the reason.
  void Flush();

  // Called whenever Error() changes: frames were lost, began to wait for the archive, or
  // went in after waiting. On the writer's thread (on the receiving one when the queue is
  // full), so it must be quick and must not wait for either (hand the news on, or print it).
  void SetOnError(std::function<void()> onError);

  ArchiveWriterCounts Counts() const;
  // Why frames are waiting, or were lost (the latest reason); empty while every frame
  // went in.
  std::string Error() const;

 private:
  struct Pending {
    std::vector<std::uint8_t> frame;
    Origin origin;
    bool received = false;  // from AddReceived: its place counts from the reception's start
    bool placed = false;    // that place is the archive's now
  };
  void Queue(Pending pending);
  enum class Result { kWritten, kBusy, kFailed };
  void Run();
  // One transaction of the frames taken; on failure failure_ says why.
  Result Write(std::vector<Pending>& batch, std::uint64_t received, std::uint64_t& added);
  void Tell();

  const std::string path_;
  const std::chrono::milliseconds interval_;
  std::uint64_t receivedIndex_ = 0;   // AddReceived's next place; the caller's thread alone
  std::string realTime_;              // AddReceived's time before a beacon set its own
  bool beaconTimed_ = false;          // a beacon set the batch's time since the last time frame
  std::unique_ptr<Archive> archive_;  // the writer thread's alone, as are the three below
  std::optional<std::uint64_t> firstPlace_;  // where this reception's places start
  std::string failure_;
  std::string lostReason_;  // under mutex_, as below
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::deque<Pending> queue_;
  std::vector<Pending> held_;       // taken, and waiting for the archive to be free
  std::size_t inWrite_ = 0;         // frames in the write under way
  std::uint64_t received_ = 0;      // AddReceived's places handed out, time frames included
  std::uint64_t queued_ = 0;        // frames ever queued (lost at the limit included)
  std::uint64_t settledCount_ = 0;  // of them, committed or lost
  bool flushWanted_ = false;
  ArchiveWriterCounts counts_;
  std::string error_;
  std::function<void()> onError_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelvor::archive

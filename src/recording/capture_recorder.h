// Appends received frames to a capture file on a writer thread of its own, with a time frame
// before every beacon so the recording loads back with the times shown live.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "recording/rx_time.h"

namespace kelvor::recording {

class CaptureRecorder {
 public:
  struct Options {
    WallClock clock = SystemNow;
    // While frames keep arriving, a sync at most this often; a frame after a quiet spell is
    // synced at once. Every sync covers all that was written before it.
    std::chrono::milliseconds syncInterval{50};
    // Frames waiting for the disk past this many bytes are not kept, but counted as not
    // recorded: a stalled disk must not take the program's memory with it.
    std::size_t maxPendingBytes = std::size_t{64} << 20;
    // Makes the file's data durable; fdatasync unless a test counts or stalls it. Returns 0
    // or an errno value.
    std::function<int(int fd)> sync;
  };

  struct Result {
    // The frame's place in the recording's order, from 1. Progress tells when it is durable.
    std::uint64_t sequence = 0;
    // The time frame put before the frame (unescaped), empty when none was needed. A
    // reader of the recording meets it just before the frame, so a live view that wants
    // the recording's state processes it first.
    std::vector<std::uint8_t> timeFrame;
    std::string rxTime;  // a beacon's reception time (its arrival second); empty otherwise
  };

  // Frames after the previous run's last, through `through`, all had the same fate.
  struct Run {
    std::uint64_t through = 0;
    bool durable = false;
  };

  struct Progress {
    std::uint64_t durable = 0;  // frames synced to the disk, all told
    std::uint64_t failed = 0;   // frames not recorded, all told
    std::string lastError;      // why the last frame that failed was not recorded
    std::vector<Run> runs;      // the fates settled since the last TakeProgress, in order
  };

  // Checks at once, without creating anything, that path can be a recording: an existing
  // regular file, or a missing one in an existing folder. The file itself is made when
  // the first frame arrives, so a reception that never receives leaves nothing behind.
  // Returns null with error set when the path cannot be one.
  static std::unique_ptr<CaptureRecorder> Open(const std::string& path, std::string& error,
                                               Options options);
  static std::unique_ptr<CaptureRecorder> Open(const std::string& path, std::string& error,
                                               WallClock clock = SystemNow);
  // Close()s.
  ~CaptureRecorder();
  CaptureRecorder(const CaptureRecorder&) = delete;
  CaptureRecorder& operator=(const CaptureRecorder&) = delete;

  // Queues one frame as received (escapes undone), after a time frame when it is a beacon
  // and the file does not already give it its second, and returns without waiting for the
  // disk. A frame the writer fails to append is taken back off the file's end, so the next
  // still starts clean; it is counted in Progress with the reason.
  Result Record(std::span<const std::uint8_t> frame);

  // Called on the writer thread whenever Progress has news; it must only hand the news to
  // its own thread (post, signal). Null stops the calls; once set so, no call is running.
  void SetNotify(std::function<void()> notify);
  // The totals and the runs settled since the last call.
  Progress TakeProgress();
  // Writes and syncs every frame queued, then ends the writer and closes the file, waiting
  // for the disk. A Record after it starts them again.
  void Close();

  const std::string& Path() const { return path_; }

 private:
  struct Entry {
    std::uint64_t sequence = 0;
    bool dropped = false;  // not kept: too much was waiting for the disk
    std::string rxTime;    // a beacon's arrival second, empty for other frames
    std::vector<std::uint8_t> frame;
  };

  CaptureRecorder(std::string path, Options options);
  void WriterLoop();
  void WriteBatch(std::vector<Entry>& batch);
  bool EnsureOpen(std::string& error);
  bool RepairTail(std::string& error);
  void SyncNow();
  void Settle(std::uint64_t through, bool durable, const std::string& error);
  void Notify();
  void StartWriter();

  std::string path_;
  Options options_;

  // The caller's side: the reception times a reader of everything queued would hold.
  RxTimeTracker tracker_;
  std::uint64_t sequence_ = 0;

  // Shared between the caller and the writer.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> pending_;
  std::size_t pendingBytes_ = 0;
  bool stop_ = false;
  Progress progress_;
  std::mutex notifyMutex_;  // held while notify_ runs, so SetNotify(nullptr) can wait it out
  std::function<void()> notify_;

  // The writer's side.
  int fd_ = -1;
  std::uint64_t size_ = 0;     // the file's length after the last whole frame written
  bool tailBroken_ = false;    // a failed write's cut could not be taken back yet
  RxTimeTracker fileTracker_;  // what a reader of the file as written would hold
  std::vector<std::uint8_t> out_;
  std::vector<std::uint64_t> ends_;   // each entry's end in out_
  std::uint64_t writtenThrough_ = 0;  // the last frame written, synced or not
  std::uint64_t syncedThrough_ = 0;   // the last frame settled
  std::chrono::steady_clock::time_point lastSync_{};

  std::thread writer_;
};

// A frame as the capture format stores it: FEND, the bytes with FEND and FESC escaped, FEND.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

}  // namespace kelvor::recording

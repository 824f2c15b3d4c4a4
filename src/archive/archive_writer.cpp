// ArchiveWriter: a queue the receiving thread fills and a thread that empties it into the
// archive once per interval.
#include "archive/archive_writer.h"

#include <utility>

#include "archive/capture_add.h"
#include "archive/sqlite_archive.h"
#include "beacon/beacon_layout.h"
#include "capture/frame_rules.h"

namespace kelvor::archive {

// thread_ is declared last, so every other member is ready before Run starts on the new thread.
ArchiveWriter::ArchiveWriter(std::string path, std::chrono::milliseconds interval)
    : path_(std::move(path)), interval_(interval), thread_([this] { Run(); }) {}

// Run sees stopping_ and makes one last pass over what is queued or held. On that pass a busy
// archive loses the frames rather than holding them, so join always returns.
ArchiveWriter::~ArchiveWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ArchiveWriter::Add(std::span<const std::uint8_t> frame, const Origin& origin) {
  Queue({std::vector<std::uint8_t>(frame.begin(), frame.end()), origin});
}

// The limit counts queued, held and in-write frames together. A frame refused at the limit counts
// as settled, so Flush never waits for it. The callback is told only while lostReason_ is still
// empty.
void ArchiveWriter::Queue(Pending pending) {
  bool told = false;
  {
    const std::lock_guard lock(mutex_);
    ++queued_;
    // AddReceived has already advanced receivedIndex_, so this includes the frame itself. For
    // example, the third received frame has index 2 and sets received_ to 3.
    if (pending.received) received_ = receivedIndex_;
    if (queue_.size() + held_.size() + inWrite_ >= kQueueLimit) {
      ++counts_.lost;
      ++settledCount_;
      if (lostReason_.empty()) {
        lostReason_ = "the archive " + path_ + " is behind; frames were not archived";
        error_ = lostReason_;
        told = true;
      }
    } else {
      queue_.push_back(std::move(pending));
    }
  }
  if (told) Tell();
}

void ArchiveWriter::AddReceived(std::span<const std::uint8_t> frame, const std::string& rxTime,
                                bool peerTimestamps) {
  // The place is taken before anything is decided, so time frames use up places too and stay in
  // step with an add of the recording.
  const std::uint64_t index = receivedIndex_++;
  constexpr std::size_t kBeaconLength = beacon::kBeaconFrameLength;
  const bool beacon = frame.size() == kBeaconLength;
  const bool setsTime = capture::IsTimeFrame(frame) ||
                        (peerTimestamps && capture::PeerTimestampText(frame).has_value());
  // A non-beacon time frame is never queued. It advances received_ so that SetReceivedUpTo still
  // covers its place.
  if (setsTime && !beacon) {
    realTime_ = rxTime;
    beaconTimed_ = false;
    const std::lock_guard lock(mutex_);
    received_ = receivedIndex_;
    return;
  }
  // realTime_ is left alone here, so this beacon and the frames after it keep the earlier time
  // until a non-beacon time frame arrives.
  if (setsTime) {
    beaconTimed_ = true;
  } else if (!beaconTimed_) {
    realTime_ = rxTime;
  }
  Queue({std::vector<std::uint8_t>(frame.begin(), frame.end()),
         {realTime_, station, source, index},
         true});
}

void ArchiveWriter::Flush() {
  std::unique_lock lock(mutex_);
  // Only frames queued before this call are waited for. flushWanted_ stops Run from holding a busy
  // batch, so held frames settle as lost.
  const std::uint64_t target = queued_;
  flushWanted_ = true;
  wake_.notify_all();
  settled_.wait(lock, [&] { return settledCount_ >= target; });
}

void ArchiveWriter::SetOnError(std::function<void()> onError) {
  const std::lock_guard lock(mutex_);
  onError_ = std::move(onError);
}

ArchiveWriterCounts ArchiveWriter::Counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

std::string ArchiveWriter::Error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

// The callback is copied under the lock and called outside it, so it may call Error or Counts
// without deadlocking on mutex_.
void ArchiveWriter::Tell() {
  std::function<void()> tell;
  {
    const std::lock_guard lock(mutex_);
    tell = onError_;
  }
  if (tell) tell();
}

void ArchiveWriter::Run() {
  std::vector<Pending> batch;
  for (;;) {
    bool last = false;
    bool flush = false;
    std::uint64_t received = 0;
    {
      std::unique_lock lock(mutex_);
      // Frames gather for an interval: one commit (one sync) for all of them.
      wake_.wait_for(lock, interval_, [&] { return stopping_ || flushWanted_; });
      last = stopping_;
      flush = flushWanted_;
      flushWanted_ = false;
      // What waited for the archive goes first, in the order it came.
      batch = std::move(held_);
      held_.clear();
      batch.reserve(batch.size() + queue_.size());
      for (Pending& pending : queue_) batch.push_back(std::move(pending));
      queue_.clear();
      // inWrite_ keeps the batch counted against kQueueLimit while Write runs outside the lock.
      inWrite_ = batch.size();
      // received_ is read together with the batch, so the received-up-to mark matches the frames
      // being written.
      received = received_;
    }
    if (!batch.empty()) {
      std::uint64_t added = 0;
      const Result result = Write(batch, received, added);
      bool told = false;
      {
        const std::lock_guard lock(mutex_);
        inWrite_ = 0;
        const bool wasWaiting = counts_.waiting > 0;
        if (result == Result::kWritten) {
          settledCount_ += batch.size();
          counts_.archived += batch.size();
          counts_.newBeacons += added;
          counts_.waiting = 0;
          // After a wait ends, error_ falls back to lostReason_, which is empty unless frames were
          // lost before.
          if (wasWaiting) {
            error_ = lostReason_;
            told = true;
          }
        } else if (result == Result::kBusy && !last && !flush) {
          // Kept, to be tried again after the next interval, however long the holder takes.
          counts_.waiting = batch.size() + queue_.size();
          held_ = std::move(batch);
          error_ = "the archive " + path_ + " is held by another program; " +
                   GroupedDigits(counts_.waiting) + " frames wait to be archived (at most " +
                   GroupedDigits(kQueueLimit) + " are kept)";
          told = !wasWaiting;
        } else {
          settledCount_ += batch.size();
          counts_.lost += batch.size();
          counts_.waiting = 0;
          lostReason_ = failure_;
          error_ = lostReason_;
          told = true;
        }
      }
      batch.clear();
      if (told) Tell();
    }
    // This notify runs on every pass, so Flush wakes after each write, held batch or empty pass.
    settled_.notify_all();
    if (last) return;
  }
}

ArchiveWriter::Result ArchiveWriter::Write(std::vector<Pending>& batch, std::uint64_t received,
                                           std::uint64_t& added) {
  bool busy = false;
  try {
    if (!archive_) archive_ = OpenSqliteArchive(path_);
    archive_->Begin();
    try {
      const std::string* receivedSource = nullptr;
      for (Pending& pending : batch) {
        if (pending.received) {
          // firstPlace_ comes once from the archive and survives reopening. For example, if
          // NextPlace gives 1000, a received frame with index 5 is stored at 1005.
          if (!firstPlace_) firstPlace_ = archive_->NextPlace(pending.origin.source);
          // placed stops a held batch that is tried again from adding the offset twice.
          if (!pending.placed) pending.origin.frameIndex += *firstPlace_;
          pending.placed = true;
          receivedSource = &pending.origin.source;
        }
        if (archive_->Add(pending.frame, pending.origin) == Outcome::kNewBeacon) ++added;
      }
      if (receivedSource != nullptr)
        archive_->SetReceivedUpTo(*receivedSource, *firstPlace_ + received);
      archive_->Commit();
      return Result::kWritten;
    } catch (...) {
      archive_->Rollback();
      throw;
    }
  } catch (const ArchiveError& error) {
    failure_ = error.what();
    busy = error.IsBusy();
  } catch (const std::exception& error) {
    failure_ = std::string("the archive ") + path_ + " could not be written: " + error.what();
  }
  added = 0;
  // Opened anew next time: a full disk may have been cleared, a lock released.
  archive_.reset();
  return busy ? Result::kBusy : Result::kFailed;
}

}  // namespace kelvor::archive

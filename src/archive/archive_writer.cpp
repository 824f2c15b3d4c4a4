// ArchiveWriter: a queue the receiving thread fills and a thread that empties it into the
// archive once per interval.
#include "archive/archive_writer.h"

#include <utility>

#include "archive/sqlite_archive.h"
#include "beacon/beacon_layout.h"
#include "capture/frame_rules.h"

namespace kelvor::archive {

ArchiveWriter::ArchiveWriter(std::string path, std::chrono::milliseconds interval)
    : path_(std::move(path)), interval_(interval), thread_([this] { Run(); }) {}

ArchiveWriter::~ArchiveWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ArchiveWriter::Add(std::span<const std::uint8_t> frame, const Origin& origin) {
  {
    const std::lock_guard lock(mutex_);
    ++queued_;
    if (queue_.size() >= kQueueLimit) {
      ++counts_.lost;
      ++settledCount_;
      if (error_.empty()) error_ = "the archive " + path_ + " is behind; frames were not archived";
      return;
    }
    queue_.push_back({std::vector<std::uint8_t>(frame.begin(), frame.end()), origin});
  }
}

void ArchiveWriter::AddReceived(std::span<const std::uint8_t> frame, const std::string& rxTime,
                                bool peerTimestamps) {
  const std::uint64_t index = receivedIndex_++;
  constexpr std::size_t kBeaconLength = kBeaconFrameLength;
  if (frame.size() != kBeaconLength &&
      (IsTimeFrame(frame) || (peerTimestamps && PeerTimestampText(frame).has_value()))) {
    return;
  }
  Add(frame, {rxTime, station, source, index});
}

void ArchiveWriter::Flush() {
  std::unique_lock lock(mutex_);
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

void ArchiveWriter::Run() {
  std::vector<Pending> batch;
  for (;;) {
    bool last = false;
    {
      std::unique_lock lock(mutex_);
      // Frames gather for an interval: one commit (one sync) for all of them.
      wake_.wait_for(lock, interval_, [&] { return stopping_ || flushWanted_; });
      last = stopping_;
      flushWanted_ = false;
      batch.clear();
      batch.reserve(queue_.size());
      for (Pending& pending : queue_) batch.push_back(std::move(pending));
      queue_.clear();
    }
    if (!batch.empty()) {
      std::uint64_t added = 0;
      const bool written = Write(batch, added);
      const std::lock_guard lock(mutex_);
      settledCount_ += batch.size();
      if (written) {
        counts_.archived += batch.size();
        counts_.newBeacons += added;
      } else {
        counts_.lost += batch.size();
      }
    }
    settled_.notify_all();
    if (last) return;
  }
}

bool ArchiveWriter::Write(const std::vector<Pending>& batch, std::uint64_t& added) {
  std::string failure;
  try {
    if (!archive_) archive_ = OpenSqliteArchive(path_);
    archive_->Begin();
    try {
      for (const Pending& pending : batch) {
        if (archive_->Add(pending.frame, pending.origin) == Outcome::kNewBeacon) ++added;
      }
      archive_->Commit();
      return true;
    } catch (...) {
      archive_->Rollback();
      throw;
    }
  } catch (const ArchiveError& error) {
    failure = error.what();
  } catch (const std::exception& error) {
    failure = std::string("the archive ") + path_ + " could not be written: " + error.what();
  }
  // Opened anew next time: a full disk may have been cleared, a lock released.
  archive_.reset();
  const std::lock_guard lock(mutex_);
  error_ = std::move(failure);
  if (onError_) onError_();
  return false;
}

}  // namespace kelvor::archive

// Forwarding's queue and the frames each server accepted, in the archive's database: a
// server's acceptance is remembered and its request leaves the queue in one transaction,
// so no crash can leave a frame that is both waiting and sent, or neither.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace kelvor::archive {

// What a server accepted: its URL (never with user information) and a 128-bit digest of
// the frame, which is all a station needs to keep for years of frames.
struct SentRow {
  std::string url;
  std::uint64_t forwards = 0;
  std::uint64_t backwards = 0;
};

// A request waiting to be sent. A (url, key) is queued at most once: Enqueue takes the
// caller's word for it (forwarding asks its queue in memory), Import checks.
struct QueuedRow {
  std::uint64_t id = 0;
  std::string url;
  std::string key;
  std::string body;
};

// Every failure throws ArchiveError and leaves the tables as they were.
class ForwardTables {
 public:
  virtual ~ForwardTables() = default;

  virtual void ForEachSent(const std::function<void(const SentRow&)>& each) = 0;
  // The queue in the order of its ids.
  virtual std::vector<QueuedRow> Queue() = 0;

  // The rows in one transaction: a frame queued for several URLs costs one commit.
  virtual void Enqueue(std::span<const QueuedRow> rows) = 0;
  void Enqueue(const QueuedRow& row) { Enqueue(std::span<const QueuedRow>(&row, 1)); }
  virtual void Dequeue(std::uint64_t id) = 0;
  // The server accepted request id: remembered as sent and out of the queue, together.
  virtual void Accept(const SentRow& sent, std::uint64_t id) = 0;
  // How long a change waits for another connection holding the database before it throws
  // an ArchiveError that IsBusy(); the archive's own wait when never set.
  virtual void SetBusyWait(std::chrono::milliseconds wait) = 0;
  // Everything an earlier version kept in files, in one transaction. What is already
  // there stays as it is, so bringing the same files in twice changes nothing; the queued
  // rows take new ids after the ones there, in their order.
  virtual void Import(const std::vector<SentRow>& sent, const std::vector<QueuedRow>& queue) = 0;
};

// The tables in the archive at path, created with it (and its folder) when nothing is
// there. The same refusals as OpenSqliteArchive: a file that is not our archive is left
// exactly as it was.
std::unique_ptr<ForwardTables> OpenForwardTables(const std::string& path);

// For reading alone: never creates, migrates or writes anything. Nothing when no file is
// at path; an archive older than the tables reads as empty. Writes throw.
std::unique_ptr<ForwardTables> ReadForwardTables(const std::string& path);

}  // namespace kelvor::archive

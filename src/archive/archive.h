// The beacon archive's contract: every frame a station has, by reception time, each beacon
// once however many stations heard it. SQLite stands behind it today; a team's server
// database could stand beside it without the callers changing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/passes.h"

namespace kelvor::archive {

// Why a file at the archive's path was left alone: it is not an archive of ours, or one a
// newer program wrote.
enum class Refusal { kNone, kNotOurs, kNewer };

// What went wrong, in words for the user; the archive is as it was before the failed step.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A refused file: "<path> <fileIs>; it was left unchanged." and the advice. The archive
  // has other users than --archive (forwarding keeps its queue there), so fileIs alone
  // lets each say what the refusal means for it.
  ArchiveError(Refusal refusal, const std::string& path, std::string fileIs,
               const std::string& advice = {})
      : std::runtime_error(path + " " + fileIs + "; it was left unchanged." +
                           (advice.empty() ? "" : " " + advice)),
        refusal_(refusal),
        fileIs_(std::move(fileIs)) {}

  Refusal Refused() const { return refusal_; }
  const std::string& FileIs() const { return fileIs_; }

  // Another program held the archive past the busy timeout: the same step may well
  // succeed later, unlike a refusal or a full disk.
  static ArchiveError Busy(const std::string& message) {
    ArchiveError error(message);
    error.busy_ = true;
    return error;
  }
  bool IsBusy() const { return busy_; }

 private:
  Refusal refusal_ = Refusal::kNone;
  std::string fileIs_;
  bool busy_ = false;
};

// Two receptions of the same beacon bytes at most this far apart are one beacon.
inline constexpr std::int64_t kSameBeaconWithinMs = 10 * 60 * 1000;

// Where and when a frame was received.
struct Origin {
  std::string timeText;          // the reception-time text its time frame held; empty: none
  std::string station;           // own callsign live, the observer for network frames, or empty
  std::string source;            // the capture's absolute path, "satnogs", ...
  std::uint64_t frameIndex = 0;  // the frame's place in its source, from 0
};

enum class Outcome {
  kNewBeacon,     // a beacon the archive did not have
  kNewReception,  // a beacon it had, received once more (another station, another time)
  kKnown,         // this very reception was already there
  kFrame,         // a frame that is not a beacon, kept (or already kept) as it is
};

// How much of a source is in the archive, so a recording that grew adds only its new part.
struct SourceState {
  bool known = false;
  std::uint64_t bytes = 0;       // the source's length when last added
  std::uint64_t frames = 0;      // its frames then (time frames included)
  std::uint64_t beacons = 0;     // its beacon frames then
  std::uint64_t prefixHash = 0;  // ContentHash of those bytes
};

// A beacon as a range gives it: its earliest reception.
struct RangeBeacon {
  std::span<const std::uint8_t> frame;  // the whole 145-byte frame, type byte included
  std::string timeText;                 // as its time frame held it; empty when untimed
  std::string station;
};

// Beacons whose reception time t is from <= t < to (either end open when unset); with all,
// every beacon, the untimed ones after the rest. A station narrows it to what it received.
struct Range {
  bool all = false;
  std::optional<std::int64_t> fromMs;
  std::optional<std::int64_t> toMs;
  std::optional<std::string> station;
};

class Archive {
 public:
  virtual ~Archive() = default;

  // One frame, as it arrived: a 145-byte beacon is matched against the beacons archived
  // (see kSameBeaconWithinMs), any other frame is kept as a frame. Runs in the transaction
  // Begin opened, or in one of its own.
  virtual Outcome Add(std::span<const std::uint8_t> frame, const Origin& origin) = 0;

  // Adds between Begin and Commit land together or, after Rollback or a crash, not at all.
  // Begin waits for another writer (up to the busy timeout) rather than failing mid-way.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;

  virtual SourceState Source(const std::string& source) = 0;
  virtual void SetSource(const std::string& source, const SourceState& state) = 0;

  // Where a live reception of source numbers its frames from: past every place earlier
  // receptions (or an add of the same recording) used, so that none lands on another's.
  virtual std::uint64_t NextPlace(const std::string& source) = 0;
  // A live reception of source has passed places up to, not including, end. Between Begin
  // and Commit; the count an add of the whole recording keeps is left alone.
  virtual void SetReceivedUpTo(const std::string& source, std::uint64_t end) = 0;

  // Every beacon of the range in order of reception time, then of arrival. A station
  // matches whatever the letters' case.
  virtual void ForEach(const Range& range, const std::function<void(const RangeBeacon&)>& each) = 0;
  // How many beacons ForEach would give for the range, without reading them.
  virtual std::uint64_t Count(const Range& range) = 0;
  // The newest pass: the latest timed beacons back to the first gap of more than
  // kPassGapMs (of the station's beacons, when given), as a range that holds exactly them.
  // Nothing when there is no timed beacon.
  virtual std::optional<Range> LastPass(const std::optional<std::string>& station = {}) = 0;
  // The stations that received something, by name; the unnamed one (captures) left out.
  virtual std::vector<std::string> Stations() = 0;

  // How far an import from a network database has come, under a key naming what was
  // imported from where: the newest reception time (ms) up to which everything asked for
  // is in. Set between Begin and Commit, it lands with the frames it speaks for.
  virtual std::optional<std::int64_t> ImportedUntil(const std::string& key) = 0;
  virtual void SetImportedUntil(const std::string& key, std::int64_t ms) = 0;
};

// A 64-bit hash of bytes, for telling whether a file's start is still what was added.
std::uint64_t ContentHash(std::span<const std::uint8_t> bytes, std::uint64_t seed = 0);

}  // namespace kelvor::archive

// A batch's health, counted by the reader itself as its frames go by: what each capture
// held, what the reader dropped or cut, repeated beacons and the passes its times make.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "beacon/beacon_layout.h"
#include "capture/capture_file.h"
#include "platform/passes.h"

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::health {

struct CaptureHealth {
  std::string name;         // the capture's path; "batch" for the whole
  std::string error;        // why the capture could not be opened or read to its end
  int captures = 1;         // how many captures this stands for
  std::uint64_t bytes = 0;  // bytes read
  std::uint64_t frames = 0;
  std::uint64_t beacons = 0;
  // Frames that set the reception time by their text (a beacon that holds "201" is one
  // too), and peer timestamps (9 bytes, type 9) whether or not they counted as times.
  std::uint64_t timeFrames = 0;
  std::uint64_t peerTimestampFrames = 0;
  std::map<std::size_t, std::uint64_t> otherFrames;  // neither of those, by length
  std::uint64_t bytesOutsideFrames = 0;
  std::uint64_t cutFrames = 0;         // captures whose last frame the file's end cut off
  std::size_t cutFrameLength = 0;      // that frame's length, escapes undone (the last one)
  std::uint64_t duplicateBeacons = 0;  // the same 145 bytes as an earlier beacon
  std::uint64_t beaconsBeforeFirstTime = 0;
  std::optional<std::int64_t> firstTimeMs;  // readable reception times, in reading order
  std::optional<std::int64_t> lastTimeMs;
  std::uint64_t passes = 0;       // runs of times with no gap over kPassGapMs
  std::int64_t longestGapMs = 0;  // between two times read one after the other

  std::uint64_t OtherFrameCount() const;
  // The most common lengths of the other frames, most common first (shorter on a tie).
  std::vector<std::pair<std::size_t, std::uint64_t>> CommonOtherLengths(std::size_t most) const;
};

struct BatchHealth {
  std::vector<CaptureHealth> captures;
  CaptureHealth total;
};

// The reader's counts, taken frame by frame. The batch load starts a batch and each
// capture; the frame intake reports every frame. Repeated beacons are found in the store
// the beacons went to, which must keep the batch's frames until Result() is asked.
// The hash that tells beacons apart for the duplicate count; a collision only costs a
// comparison of the bytes. The default is the standard library's hash of the 145 bytes.
using BeaconHash = std::uint64_t (*)(const std::uint8_t* frame);
std::uint64_t HashBeaconBytes(const std::uint8_t* frame);

class HealthTally {
 public:
  enum class FrameKind : std::uint8_t { kOther, kTime, kPeerTimestamp, kPeerTimestampTime };

  explicit HealthTally(BeaconHash hash = HashBeaconBytes);
  ~HealthTally();
  HealthTally(const HealthTally&) = delete;
  HealthTally& operator=(const HealthTally&) = delete;

  void StartBatch(const beacon::BeaconStore& store);
  void StartCapture(const std::string& name);
  // One frame: its kind and the time text it set (for kTime and kPeerTimestampTime). A
  // capture's beacons stand together in the store, where Result() finds them. Inline, with
  // one call for a time: a recording is beacons and time frames by turns, and this runs on
  // the thread that sets the reader's pace.
  void CountFrame(std::span<const std::uint8_t> frame, FrameKind kind, std::string_view timeText) {
    constexpr auto kBeaconLength = static_cast<std::size_t>(beacon::kBeaconFrameLength);
    ++current_.frames;
    lastFrameLength_ = frame.size();
    if (kind == FrameKind::kTime) {
      ++current_.timeFrames;
      CountTime(timeText);
    } else if (kind != FrameKind::kOther || frame.size() != kBeaconLength) {
      CountPeerOrOtherFrame(frame.size(), kind, timeText);
      return;
    }
    // A beacon, or a time frame of a beacon's length (one that holds "201").
    if (frame.size() == kBeaconLength) {
      ++current_.beacons;
      current_.beaconsBeforeFirstTime += timeSeen_ ? 0 : 1;
    }
  }
  void EndCapture(const capture::FileReadResult& result);

  // The duplicates are counted here, from the store, and only once: a load that nobody asks
  // about pays nothing for them. The store must still hold the batch (no Reset since).
  const BatchHealth& Result() const;

 private:
  class Duplicates;
  void CountPeerOrOtherFrame(std::size_t length, FrameKind kind, std::string_view timeText);
  void CountTime(std::string_view text);

  const beacon::BeaconStore* store_ = nullptr;
  std::uint64_t storeBatch_ = 0;
  mutable BatchHealth batch_;  // its duplicate counts wait for Result()
  mutable std::size_t settledCaptures_ = 0;
  std::vector<int> firstPositions_;  // each capture's beacons in the store
  std::vector<int> lastPositions_;
  int firstPosition_ = 1;
  CaptureHealth current_;
  bool timeSeen_ = false;  // in the current capture
  bool batchTimeSeen_ = false;
  std::size_t lastFrameLength_ = 0;
  char day_[10] = {};  // "YYYY-MM-DD" of the last time read in full, which starts at dayMs_
  std::int64_t dayMs_ = 0;
  bool dayKnown_ = false;
  std::array<std::uint64_t, 1024> shortOthers_{};  // other frames by length, the usual ones
  std::unique_ptr<Duplicates> duplicates_;
};

}  // namespace kelvor::health

// Reads one KISS capture file into the beacon store and refreshes the view when done.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "beacon/beacon_decoder.h"
#include "beacon/beacon_store.h"
#include "capture/recent_log.h"

namespace kelvor {

// The program state the reader writes; it lives for the whole run and no batch resets it.
struct CaptureState {
  FrameBuffer frameBuffer{};
  std::string lastRxTime;  // bytes of the most recent time frame, from offset 1
  RxTimeLog rxTimeList;    // one entry per time frame met
  FrameLog frameLog;       // one entry per frame read
};

// What the reader calls on the window once a file is done (and the busy pointer around it).
class ReaderHost {
 public:
  virtual ~ReaderHost() = default;
  virtual void SetBusyPointer(bool busy) = 0;
  virtual void ChooseChannel(int index) = 0;
  virtual void SetChannelMarked(int index, bool marked) = 0;
  virtual void PositionChanged() = 0;
};

// Optional taps for tools that want every frame, not only the most recent ones kept.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual void OnFrame(std::span<const std::uint8_t> frame) = 0;
  virtual void OnRxTime(const std::string& rxTime) = 0;
};

struct ReadResult {
  bool opened = false;
  // Why the file could not be opened (opened false) or why reading stopped before its end
  // (opened true), for the caller to show; empty when the whole file was read.
  std::string error;
};

// Two upper-case hex digits (10 gives "0A", 192 gives "C0").
std::string HexByte(std::uint8_t value);

// Reads path from its first byte to its last in large blocks, processes every frame as it
// ends (FrameBuffer, reception time, logs, the store for 145 bytes) and then, for every
// file that could be opened, refreshes the view: busy pointer off, ChooseChannel(3),
// Option1(3) marked, PositionChanged. A path that is missing, unreadable, a folder or
// anything but a regular file is not opened: the pointer goes back to normal, nothing
// is refreshed, and the result says why. A read error in the middle of the file ends the
// file there; the frame being collected at that moment is dropped unprocessed (it was cut
// by the error, and a cut frame could pass for a beacon), and the view is refreshed as
// after any opened file, with the error in the result.
ReadResult ReadCaptureFile(const std::string& path, CaptureState& state, BeaconStore& store,
                           ReaderHost& host, FrameObserver* observer = nullptr);

}  // namespace kelvor

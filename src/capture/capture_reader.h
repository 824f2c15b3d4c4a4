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
  std::string lastRxTime;          // bytes of the most recent time frame, from offset 1
  RxTimeLog rxTimeList;            // one entry per time frame met
  FrameLog frameLog;               // one entry per frame read
};

// What the reader calls on the window once a file is done (and the busy pointer around it).
class ReaderHost {
 public:
  virtual ~ReaderHost() = default;
  virtual void SetBusyPointer(bool busy) = 0;
  virtual void Option1_Click(int index) = 0;
  virtual void SetOptionMarked(int index, bool marked) = 0;
  virtual void HScroll1_Change() = 0;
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
  std::string error;  // why the file could not be opened or read, for the caller to show
};

std::string HexByte(std::uint8_t value);

ReadResult ReadCaptureFile(const std::string& path, CaptureState& state, BeaconStore& store,
                           ReaderHost& host, FrameObserver* observer = nullptr);

}  // namespace kelvor

// Appends received frames to a capture file, each made durable before the next, with a
// time frame before every beacon so the recording loads back with the times shown live.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "recording/rx_time.h"

namespace kelvor::live {

class CaptureRecorder {
 public:
  struct Result {
    bool written = false;  // on disk and synced; false: error says why
    std::string error;
    // The time frame put before the frame (unescaped), empty when none was needed. A
    // reader of the recording meets it just before the frame, so a live view that wants
    // the recording's state processes it first.
    std::vector<std::uint8_t> timeFrame;
    std::string rxTime;  // a beacon's reception time (its arrival second); empty otherwise
  };

  // Opens path for appending, creating it (0666 less umask) when missing; never truncates.
  // Returns null with error set when it cannot be opened or is not a regular file.
  static std::unique_ptr<CaptureRecorder> Open(const std::string& path, std::string& error,
                                               WallClock clock = SystemNow);
  ~CaptureRecorder();
  CaptureRecorder(const CaptureRecorder&) = delete;
  CaptureRecorder& operator=(const CaptureRecorder&) = delete;

  // Appends one frame as received (escapes undone), after a time frame when it is a beacon
  // and the file does not already give it its second. Returns once the bytes are durable.
  // A failed write is taken back off the file's end, so the next frame still starts clean.
  Result Record(std::span<const std::uint8_t> frame);

  const std::string& Path() const { return path_; }
  std::uint64_t FramesWritten() const { return framesWritten_; }

 private:
  CaptureRecorder(int fd, std::string path, WallClock clock, std::uint64_t size, bool tailOpen);
  bool WriteDurably(std::string& error);

  int fd_;
  std::string path_;
  WallClock clock_;
  std::uint64_t size_;  // the file's length after the last good write
  // The file ends inside a frame or in bytes between frames (a crash cut its last write):
  // the next write begins with a FEND of its own so its first frame is not swallowed.
  bool tailOpen_;
  RxTimeTracker tracker_;
  std::vector<std::uint8_t> out_;
  std::uint64_t framesWritten_ = 0;
};

// A frame as the capture format stores it: FEND, the bytes with FEND and FESC escaped, FEND.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

}  // namespace kelvor::live

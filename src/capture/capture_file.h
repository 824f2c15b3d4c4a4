// A capture file as a frame source: read from its first byte to its last and cut into
// KISS frames, with no idea of what the frames mean.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kelvor::capture {

// Receives every frame of a source in order, escapes undone. A file, a socket or a serial
// line hand their frames to the same sink.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void OnFrame(std::span<const std::uint8_t> frame) = 0;
};

struct FileReadResult {
  bool opened = false;
  // Why the file could not be opened (opened false) or why reading stopped before its end
  // (opened true); empty when the whole file was read.
  std::string error;
  // What the framer saw on the way, for the capture's health.
  std::uint64_t bytes = 0;               // bytes read
  std::uint64_t bytesOutsideFrames = 0;  // dropped between frames
  bool cutFrame = false;                 // the last frame was cut off by the file's end
};

// Reads path in large blocks and hands every frame to sink as it ends; a frame cut off by
// the file's end counts with the bytes that are there. A path that is missing, unreadable, a
// folder or anything but a regular file is not opened. A read error in the middle ends the
// file there, and the frame being collected at that moment is dropped: it was cut by the
// error, not by the file's end, and a cut frame could pass for a beacon that never was.
// progress, when given, hears after every block how many bytes are read and how large the
// file was when it opened, so a window can show how far a long read has come. A large file
// is read and cut into frames on a second thread, a few blocks ahead; sink and progress are
// still called on the caller's thread alone, in file order.
using ReadProgress = std::function<void(std::uint64_t bytesRead, std::uint64_t fileSize)>;
FileReadResult ReadFrames(const std::string& path, FrameSink& sink,
                          const ReadProgress& progress = nullptr);

}  // namespace kelvor::capture

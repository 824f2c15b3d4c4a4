// A capture file into the archive: read by the batch's rules (time frames, and peer
// timestamps when asked), in transactions of bounded size, only its new part when it is a
// recording that grew since it was last added.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive.h"
#include "capture/capture_file.h"

namespace kelvor::archive {

struct CaptureAddOptions {
  bool peerTimestamps = false;
  std::string station;  // empty for captures: nobody says who received them
  // Rows per transaction: a crash loses at most the one in progress, and the next add of
  // the same capture completes it.
  std::uint64_t rowsPerTransaction = 50000;
  // Told how far the capture's read has come, on the adding thread.
  capture::ReadProgress progress;
};

struct CaptureCounts {
  std::uint64_t frames = 0;   // every frame of the capture, time frames included
  std::uint64_t beacons = 0;  // its 145-byte frames
  std::uint64_t added = 0;    // beacons the archive did not have

  bool operator==(const CaptureCounts&) const = default;
};

// Adds path, named in the archive by its absolute form. Throws ArchiveError when the
// capture cannot be read or the archive written; the transaction in progress is rolled
// back and the capture is not marked as added, so adding it again completes it.
CaptureCounts AddCapture(Archive& archive, const std::string& path,
                         const CaptureAddOptions& options = {});

// 1204 as "1,204".
std::string GroupedDigits(std::uint64_t value);

// "pass17.kss: 1,204 frames, 1,180 beacons, 1,003 new"
std::string CaptureCountsText(const std::string& name, const CaptureCounts& counts);

}  // namespace kelvor::archive

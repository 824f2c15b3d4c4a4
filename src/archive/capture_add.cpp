// AddCapture: the capture reader's frames, stamped with the reception time a batch would
// give them, handed to the archive.
#include "archive/capture_add.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "beacon/beacon_layout.h"
#include "capture/capture_file.h"
#include "capture/frame_rules.h"
#include "platform/file_handle.h"

namespace kelvor::archive {
namespace {

constexpr std::size_t kBeaconLength = beacon::kBeaconFrameLength;
constexpr std::size_t kHashBlock = std::size_t{1} << 20;

// ContentHash of the file's first length bytes, chained block by block.
std::uint64_t HashOfStart(int fd, std::uint64_t length, const std::string& path) {
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kHashBlock);
  std::uint64_t hash = 0;
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHashBlock, length - at));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd, block.get() + got, want - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ArchiveError(path + " could not be read: " + std::strerror(errno));
      if (n == 0) return ~hash;  // shorter than length: cannot be the same start
      got += static_cast<std::size_t>(n);
    }
    hash = ContentHash(std::span(block.get(), want), hash);
    at += want;
  }
  return hash;
}

class ArchiveSink final : public capture::FrameSink {
 public:
  ArchiveSink(Archive& archive, const CaptureAddOptions& options, std::string source,
              std::uint64_t skip)
      : archive_(archive), options_(options), skip_(skip) {
    origin_.station = options.station;
    origin_.source = std::move(source);
  }

  void OnFrame(std::span<const std::uint8_t> frame) override {
    // The reception time as FrameIntake takes it, but for a beacon holding "201": the batch
    // takes it as a time as well, yet its bytes are no reception time, so it and the frames
    // after it keep the time before it. Stored as its own time it would fall out of the
    // time order and out of the dedup, and a range would write its bytes back as a time.
    const bool beacon = frame.size() == kBeaconLength;
    bool setsTime = false;
    std::optional<std::string> peerTime;
    if (options_.peerTimestamps && (peerTime = capture::PeerTimestampText(frame))) {
      origin_.timeText = std::move(*peerTime);
      setsTime = true;
    } else if (capture::IsTimeFrame(frame)) {
      if (!beacon) {
        origin_.timeText.assign(reinterpret_cast<const char*>(frame.data()) + 1, frame.size() - 1);
      }
      setsTime = true;
    }
    const std::uint64_t index = counts.frames++;
    if (beacon) ++counts.beacons;
    if (index < skip_ || (setsTime && !beacon)) return;
    origin_.frameIndex = index;
    if (archive_.Add(frame, origin_) == Outcome::kNewBeacon) ++counts.added;
    if (++rows_ >= options_.rowsPerTransaction) {
      archive_.Commit();
      archive_.Begin();
      rows_ = 0;
    }
  }

  CaptureCounts counts;

 private:
  Archive& archive_;
  const CaptureAddOptions& options_;
  std::uint64_t skip_;
  Origin origin_;
  std::uint64_t rows_ = 0;
};

}  // namespace

CaptureCounts AddCapture(Archive& archive, const std::string& path,
                         const CaptureAddOptions& options) {
  const std::string source = std::filesystem::absolute(path).lexically_normal().string();
  platform::FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) {
    throw ArchiveError("cannot open " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw ArchiveError("cannot open " + path + ": not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);

  // A recording only ever grows at its end: when the part added before is unchanged, its
  // frames are passed over, all but the last, which the file's end may have cut.
  const SourceState before = archive.Source(source);
  std::uint64_t skip = 0;
  if (before.known && size >= before.bytes &&
      HashOfStart(file.Get(), before.bytes, path) == before.prefixHash) {
    if (size == before.bytes) return {before.frames, before.beacons, 0};
    skip = before.frames > 0 ? before.frames - 1 : 0;
  }

  ArchiveSink sink(archive, options, source, skip);
  archive.Begin();
  try {
    const capture::FileReadResult read = capture::ReadFrames(path, sink, options.progress);
    if (!read.opened || !read.error.empty()) {
      throw ArchiveError(
          (read.opened ? path + " could not be read to its end: " : "cannot open " + path + ": ") +
          read.error);
    }
    // What was read is what the hash covers: a recording growing meanwhile adds the rest
    // next time, its last frame checked again.
    SourceState after;
    after.known = true;
    after.bytes = size;
    after.frames = sink.counts.frames;
    after.beacons = sink.counts.beacons;
    after.prefixHash = HashOfStart(file.Get(), size, path);
    archive.SetSource(source, after);
    archive.Commit();
  } catch (...) {
    archive.Rollback();
    throw;
  }
  return sink.counts;
}

std::string GroupedDigits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string CaptureCountsText(const std::string& name, const CaptureCounts& counts) {
  return name + ": " + GroupedDigits(counts.frames) + " frames, " + GroupedDigits(counts.beacons) +
         " beacons, " + GroupedDigits(counts.added) + " new";
}

}  // namespace kelvor::archive

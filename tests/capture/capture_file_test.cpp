// A capture file as a frame source: the sink sees exactly the frames the framer makes of the
// same bytes, however the reads cut them, and a file that is not a capture is not opened.
#include "capture/capture_file.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "capture/kiss_framer.h"
#include "data/capture_builder.h"

namespace kelvor::capture {
namespace {

using testdata::Bytes;

struct CollectingSink : FrameSink {
  void OnFrame(std::span<const std::uint8_t> frame) override {
    frames.emplace_back(frame.begin(), frame.end());
  }
  std::vector<Bytes> frames;
};

std::vector<Bytes> FramerFrames(Bytes bytes, std::size_t blockSize) {
  CollectingSink sink;
  auto deliver = [&](std::span<const std::uint8_t> frame) { sink.OnFrame(frame); };
  KissFramer framer;
  for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
    framer.Feed(std::span(bytes.data() + at, std::min(blockSize, bytes.size() - at)), deliver);
  }
  framer.Finish(deliver);
  return sink.frames;
}

// A recording's layout: a time frame before every beacon, escapes inside both, junk between.
Bytes Recording(int beacons) {
  const Bytes junk{0x41, 0x42, 0xC0};
  Bytes bytes;
  for (int i = 0; i < beacons; ++i) {
    Bytes beacon(145, static_cast<std::uint8_t>(i));
    beacon[0] = 0;
    beacon[10] = 0xC0;
    beacon[11] = 0xDB;
    Bytes time =
        testdata::BytesOf(std::string_view("\xC0\x00"
                                           "2016-12-13 01:42:00\xC0",
                                           22));
    time[19] = static_cast<std::uint8_t>('0' + i % 6);
    time[20] = static_cast<std::uint8_t>('0' + i % 10);
    bytes.insert(bytes.end(), time.begin(), time.end());
    const Bytes kiss = testdata::KissFrame(beacon);
    bytes.insert(bytes.end(), kiss.begin(), kiss.end());
    if (i % 7 == 0) bytes.insert(bytes.end(), junk.begin(), junk.end());
  }
  return bytes;
}

TEST(ReadFrames, GivesTheFramesTheFramerMakesOfTheSameBytesInAnyBlocks) {
  testdata::TempDir dir;
  // Large enough that frames straddle the reader's own block boundaries.
  const Bytes bytes = Recording(12000);
  ASSERT_GT(bytes.size(), std::size_t{3} << 19);
  CollectingSink sink;
  const FileReadResult result = ReadFrames(dir.Write("pass.kss", bytes), sink);
  EXPECT_TRUE(result.opened);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(sink.frames.size(), 2u * 12000u);
  for (std::size_t blockSize : {1u, 3u, 145u, 4096u}) {
    EXPECT_EQ(FramerFrames(bytes, blockSize), sink.frames) << "block size " << blockSize;
  }
}

TEST(ReadFrames, CountsAFrameCutOffByTheEndOfTheFile) {
  testdata::TempDir dir;
  CollectingSink sink;
  ReadFrames(dir.Write("cut.kss", Bytes{0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42}), sink);
  EXPECT_EQ(sink.frames, (std::vector<Bytes>{{0x00, 0x41}, {0x00, 0x42}}));
}

TEST(ReadFrames, DoesNotOpenWhatIsNotARegularFile) {
  testdata::TempDir dir;
  for (const std::string& path : {dir.PathOf("missing.kss"), dir.Path().string()}) {
    CollectingSink sink;
    const FileReadResult result = ReadFrames(path, sink);
    EXPECT_FALSE(result.opened) << path;
    EXPECT_NE(result.error, "") << path;
    EXPECT_TRUE(sink.frames.empty()) << path;
  }
}

// After every block: the bytes read so far, the file's size, the last call at the end; the
// frames are the same as without a listener. An empty file has no block to report.
TEST(ReadFrames, ReportsTheBytesReadAfterEveryBlock) {
  testdata::TempDir dir;
  const std::uint64_t block = 1u << 20;
  // The last two are read ahead on a second thread, as every large file is.
  for (const Bytes& bytes : {Recording(16000), Bytes(block * 2, 0x41), Bytes{}, Recording(60000),
                             Bytes(block * 9, 0x41)}) {
    const std::string path = dir.Write("pass.kss", bytes);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    CollectingSink sink;
    ReadFrames(path, sink, [&calls](std::uint64_t done, std::uint64_t size) {
      calls.emplace_back(done, size);
    });
    const std::uint64_t size = bytes.size();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    for (std::uint64_t done = block; done < size + block; done += block) {
      expected.emplace_back(std::min(done, size), size);
    }
    EXPECT_EQ(calls, expected) << size << " bytes";
    CollectingSink silent;
    ReadFrames(path, silent);
    EXPECT_EQ(sink.frames, silent.frames);
    EXPECT_EQ(sink.frames, FramerFrames(bytes, 4096)) << size << " bytes";
  }
}

}  // namespace
}  // namespace kelvor::capture

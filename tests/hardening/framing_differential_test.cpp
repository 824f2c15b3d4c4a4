// The real framer and capture reader against the plain reference framer on many random
// captures (fixed seed, so a failure repeats), frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/capture_load.h"
#include "beacon/beacon_store.h"
#include "capture/kiss_framer.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "hardening/reference_framer.h"

namespace kelvor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Captures made mostly of the bytes the rules care about, with whole beacon frames (and
// frames one escape too long or short) mixed in, so that every state and escape meets
// every other.
class CaptureGenerator {
 public:
  explicit CaptureGenerator(std::uint32_t seed) : random_(seed) {}

  // Builds a capture from 0 to 12 pieces. Zero pieces gives an empty capture, and both framers
  // must agree on that too.
  Bytes Next() {
    Bytes capture;
    const int pieces = Pick(0, 12);
    for (int i = 0; i < pieces; ++i) {
      // Values 0 and 1 each come up one time in six and the default four times in six, so loose
      // runs of special bytes make up most pieces.
      switch (Pick(0, 5)) {
        case 0: {  // a beacon frame, maybe with escapes inside
          testdata::BeaconFrameBuilder beacon;
          for (int k = 0; k < Pick(0, 4); ++k) {
            beacon.SetByte(static_cast<std::size_t>(Pick(0, 144)), SpecialByte());
          }
          Append(capture, beacon.OnFile());
          break;
        }
        case 1:
          // The last seconds digit is random from 0 to 9, so successive reception times usually
          // differ and a wrong carry-over shows.
          Append(capture, testdata::KissFrame(testdata::TimeFrame("2017-06-03 12:00:0" +
                                                                  std::to_string(Pick(0, 9)))));
          break;
        default:
          for (int k = Pick(0, 40); k > 0; --k) capture.push_back(SpecialByte());
      }
    }
    return capture;
  }

  // Both bounds are inclusive. It is public so that the tests draw their block lengths from the
  // same seeded stream, and those lengths repeat with it.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::uint8_t SpecialByte() {
    static constexpr std::uint8_t kBytes[] = {0xC0, 0xC0, 0xDB, 0xDB, 0xDC,
                                              0xDD, '2',  '0',  '1',  0x00};
    // One time in four this returns any byte at all. Otherwise it returns an entry of the table,
    // where entries listed twice come up twice as often.
    if (Pick(0, 3) == 0) return static_cast<std::uint8_t>(Pick(0, 255));
    // sizeof kBytes is 10 here, so the index runs from 0 to 9.
    return kBytes[Pick(0, sizeof kBytes - 1)];
  }
  static void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
  }

  std::mt19937 random_;
};

// Keeps every frame and reception time the reader reports, in order, so they can be compared with
// the reference outcome.
struct ObservedFrames : app::FrameObserver {
  std::vector<Bytes> frames;
  std::vector<std::string> rxTimes;
  void OnFrame(std::span<const std::uint8_t> frame) override {
    frames.emplace_back(frame.begin(), frame.end());
  }
  void OnRxTime(const std::string& rxTime) override { rxTimes.push_back(rxTime); }
};

// The reference is only worth comparing against if it reads the documented examples right.
TEST(FramingDifferentialTest, ReferenceReadsTheDocumentedExamples) {
  struct Case {
    Bytes capture;
    std::vector<Bytes> frames;
  };
  // Traced from the cases: C0 C0 gives one empty frame, and a frame cut off at the end is still
  // reported. DB DC turns into C0, DB DD into DB, and any other byte after DB stays as it is,
  // along with the DB.
  const Case cases[] = {
      {{0xC0, 0x00, 0x41, 0x42, 0xC0}, {{0x00, 0x41, 0x42}}},
      {{0xC0, 0xC0}, {{}}},
      {{0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0}, {{0x00, 0x41}}},
      {{0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42, 0xC0}, {{0x00, 0x41}, {0x00, 0x42}}},
      {{0x11, 0x22, 0xC0, 0x33, 0xC0, 0xC0, 0x44, 0xC0}, {{0x44}}},
      {{0xC0, 0x00, 0x41, 0x42}, {{0x00, 0x41, 0x42}}},
      {{0xC0, 219, 221, 220, 219, 65, 220, 221, 219}, {{219, 220, 219, 65, 220, 221, 219}}},
      {{0xC0, 219, 220, 219, 221}, {{192, 219}}},
  };
  for (const Case& c : cases) {
    reference::Framer reference;
    reference.ReadCapture(c.capture);
    EXPECT_EQ(reference.Result().frames, c.frames);
  }
}

// The real framer gets each capture in blocks of 0 to 9 bytes, empty blocks included, so frames
// and escape pairs are split at every possible boundary.
TEST(FramingDifferentialTest, FramerFedInRandomBlocksMatchesReferenceFrameByFrame) {
  CaptureGenerator generator(20170603);
  for (int run = 0; run < 20000; ++run) {
    const Bytes capture = generator.Next();
    reference::Framer reference;
    reference.ReadCapture(capture);

    std::vector<Bytes> frames;
    capture::KissFramer framer;
    // Feed takes a writable span, so it works on a copy and capture stays as generated for the
    // failure message.
    Bytes scratch = capture;
    for (std::size_t at = 0; at < scratch.size();) {
      const std::size_t length = std::min<std::size_t>(
          static_cast<std::size_t>(generator.Pick(0, 9)), scratch.size() - at);
      framer.Feed(std::span(scratch.data() + at, length), [&](std::span<const std::uint8_t> f) {
        frames.emplace_back(f.begin(), f.end());
      });
      at += length;
    }
    // Finish hands over a frame still open at the end, which the reference also reports.
    framer.Finish(
        [&](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });

    // ASSERT stops at the first differing capture. The run number and size locate it, and the
    // fixed seed makes it repeat.
    ASSERT_EQ(frames, reference.Result().frames)
        << "capture #" << run << " of " << capture.size() << " bytes";
  }
}

TEST(FramingDifferentialTest, ReaderOnFilesMatchesReferenceAcrossFiles) {
  CaptureGenerator generator(145);
  testdata::TempDir dir;
  // Each session starts with fresh state, store and reference, so state carries over only between
  // its three files, never between sessions.
  for (int session = 0; session < 300; ++session) {
    app::CaptureState state;
    beacon::BeaconStore store;
    testdata::RecordingRefreshHost host;
    ObservedFrames observed;
    reference::Framer reference;
    // Three files in a row: the reception time and FrameBuffer carry over between them.
    for (int file = 0; file < 3; ++file) {
      const Bytes capture = generator.Next();
      reference.ReadCapture(capture);
      // The same name is rewritten for each file, so only the state, not the file, links the three
      // reads.
      const std::string path = dir.Write("capture.kss", capture);
      ASSERT_TRUE(app::ReadCaptureFile(path, state, store, host, &observed).opened);
    }
    const reference::Outcome& expected = reference.Result();
    SCOPED_TRACE("session " + std::to_string(session));
    ASSERT_EQ(observed.frames, expected.frames);
    ASSERT_EQ(observed.rxTimes, expected.rxTimes);
    // Besides the frames, the state after the last file must equal the reference's: the last
    // reception time and the buffered bytes of an unfinished frame.
    ASSERT_EQ(state.lastRxTime, expected.lastRxTime);
    ASSERT_EQ(state.frameBuffer, expected.frameBuffer);
    ASSERT_EQ(store.BeaconCount(), static_cast<int>(expected.beaconRxTimes.size()));
    // The store counts from 1 and the reference's list from 0, hence p - 1.
    for (int p = 1; p <= store.BeaconCount(); ++p) {
      ASSERT_EQ(store.At(p)->RxTime, expected.beaconRxTimes[static_cast<std::size_t>(p - 1)]);
    }
  }
}

}  // namespace
}  // namespace kelvor

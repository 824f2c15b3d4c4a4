// The progress of a long read: the half-second grace, the percentage in the status line,
// the paced repaints, the path alone again at the end; and ReadCaptureFile's calls to it.
#include "app/read_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"

namespace kelvor::app {
namespace {

using namespace std::chrono_literals;
using Clock = ReadProgressStatus::Clock;

// A status line and an event loop that record, on a clock the test moves.
struct ProgressFixture {
  ProgressFixture()
      : status([this](const std::string& text) { log.push_back(text); },
               [this] { log.push_back("events"); }, 500ms, [this] { return now; }) {}
  void At(std::chrono::milliseconds t, std::uint64_t done, std::uint64_t size = 1000) {
    now = Clock::time_point(t);
    status.Progress("/cap/pass.kss", done, size);
  }
  Clock::time_point now{};
  std::vector<std::string> log;
  ReadProgressStatus status;
};

TEST(ReadProgressStatus, AQuickReadShowsNothing) {
  ProgressFixture f;
  f.At(0ms, 100);
  f.At(300ms, 600);
  f.At(499ms, 1000);
  f.status.End("/cap/pass.kss");
  EXPECT_TRUE(f.log.empty());
}

TEST(ReadProgressStatus, ALongReadShowsPathAndPercentWhenItChanges) {
  ProgressFixture f;
  f.At(0ms, 10);
  f.At(500ms, 370);
  f.At(501ms, 379);  // still 37 %, and too soon for another repaint
  f.At(560ms, 379);  // still 37 %, but the window repaints again
  f.At(561ms, 999);
  f.At(562ms, 1000);
  f.status.End("/cap/pass.kss");
  EXPECT_EQ(f.log,
            (std::vector<std::string>{"/cap/pass.kss 37%", "events", "events", "/cap/pass.kss 99%",
                                      "events", "/cap/pass.kss 100%", "events", "/cap/pass.kss"}));
}

TEST(ReadProgressStatus, EveryFileIsTimedFromItsOwnStart) {
  ProgressFixture f;
  f.At(0ms, 500);
  f.At(600ms, 1000);
  f.status.End("/cap/pass.kss");
  f.log.clear();
  f.At(700ms, 500);  // the next file: 100 ms after the first, but its own first block
  f.At(1100ms, 1000);
  f.status.End("/cap/pass.kss");
  EXPECT_TRUE(f.log.empty());
}

TEST(ReadProgressText, IsWholePercentsNeverAboveAHundred) {
  struct Case {
    std::uint64_t done, size;
    const char* text;
  };
  for (const Case& c : {Case{0, 100, "p 0%"}, Case{1, 3, "p 33%"}, Case{2, 3, "p 66%"},
                        Case{5'000'000'000, 5'000'000'001, "p 99%"}, Case{120, 100, "p 100%"},
                        Case{0, 0, "p 100%"}}) {
    EXPECT_EQ(ReadProgressText("p", c.done, c.size), c.text) << c.done << "/" << c.size;
  }
}

// The progress as ReadCaptureFile reports it: after every block, with the file's size,
// ended before the busy pointer goes and the view is refreshed.
class ProgressRecordingHost : public testdata::RecordingRefreshHost {
 public:
  void ShowReadProgress(const std::string& path, std::uint64_t done, std::uint64_t size) override {
    calls.push_back("Progress " + path + std::string(" ").append(std::to_string(done)) +
                    std::string("/").append(std::to_string(size)));
  }
  void EndReadProgress(const std::string& path) override { calls.push_back("End " + path); }
};

TEST(ReadCaptureFile, ReportsProgressPerBlockThenRefreshes) {
  testdata::TempDir dir;
  // 2.5 blocks of the reader: a beacon frame and padding the framer passes over.
  const std::size_t block = std::size_t{1} << 20;
  testdata::Bytes bytes = testdata::BeaconFrameBuilder().OnFile();
  bytes.resize(block * 5 / 2, 0x41);
  const std::string path = dir.Write("long.kss", bytes);
  CaptureState state;
  beacon::BeaconStore store;
  ProgressRecordingHost host;
  ASSERT_TRUE(ReadCaptureFile(path, state, store, host).opened);
  const std::string size = std::string("/").append(std::to_string(bytes.size()));
  EXPECT_EQ(
      host.calls,
      (std::vector<std::string>{
          "Busy 1", "Progress " + path + std::string(" ").append(std::to_string(block)) + size,
          "Progress " + path + std::string(" ").append(std::to_string(2 * block)) + size,
          "Progress " + path + std::string(" ").append(std::to_string(bytes.size())) + size,
          "End " + path, "Busy 0", "ChooseChannel 3", "Mark 3 1", "PositionChanged"}));
  EXPECT_EQ(store.BeaconCount(), 1);
}

TEST(ReadCaptureFile, AFileThatCannotOpenReportsNoProgress) {
  CaptureState state;
  beacon::BeaconStore store;
  ProgressRecordingHost host;
  EXPECT_FALSE(ReadCaptureFile("/nonexistent/pass.kss", state, store, host).opened);
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"Busy 1", "End /nonexistent/pass.kss", "Busy 0"}));
}

}  // namespace
}  // namespace kelvor::app

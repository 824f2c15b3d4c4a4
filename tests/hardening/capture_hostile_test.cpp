// Captures that are not captures: folders, devices, pipes, files that vanish, empty files,
// files without a frame, a frame of 100 MB, a sparse file of several GB, awkward names.
// Each time: what the user sees, and that the next batch still loads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "app/capture_load.h"
#include "data/case_name.h"
#include "data/permission_bits.h"
#include "hardening/session_fixture.h"
#include "output/report_paths.h"
#include "reports/reports.h"

namespace kelvor::hardening {
namespace {

namespace fs = std::filesystem;

using testdata::PrintTo;

// Peak resident memory (KiB) since the last ResetPeakMemory where the kernel allows it.
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}
long PeakMemoryKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
long CurrentMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

struct FrameSizes : app::FrameObserver {
  std::vector<std::size_t> sizes;
  void OnFrame(std::span<const std::uint8_t> frame) override { sizes.push_back(frame.size()); }
  void OnRxTime(const std::string&) override {}
};

// After any failure the program must go on: a good capture loads and shows its beacons.
void ExpectNextBatchLoads(Session& session, const testdata::TempDir& dir) {
  const std::string good = dir.Write("good.kss", SmallCapture(3));
  EXPECT_TRUE(session.Open({good}));
  EXPECT_EQ(session.BeaconCount(), 3);
  EXPECT_EQ(session.window.positionText, "#1 / 3");
  EXPECT_EQ(session.window.statusText, good);
  EXPECT_EQ(session.window.valueTexts[3], "3.00");
}

struct UnopenableCase {
  const char* name;
  std::function<std::string(const testdata::TempDir&)> make;  // the path the user chooses
  std::string reason;                                         // what the reader reports
};

class UnopenableCaptureTest : public testing::TestWithParam<UnopenableCase> {};

// The window says nothing (the batch ends silently, as it always has): the status line and
// InputFile hold the path that failed, the grid stays empty, the pointer is normal. The
// command-line decoder prints the reason, which is what the reader gives back.
TEST_P(UnopenableCaptureTest, BatchEndsAtThePathAndTheNextBatchLoads) {
  const UnopenableCase& c = GetParam();
  const testdata::PermissionBitsBind bound;
  testdata::TempDir dir;
  const std::string path = c.make(dir);

  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  const app::ReadResult result = app::ReadCaptureFile(path, state, store, host);
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(result.error, c.reason);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"Busy 1", "Busy 0"}));

  Session session;
  EXPECT_FALSE(session.Open({path}));
  EXPECT_EQ(session.window.statusText, path);
  EXPECT_EQ(session.state.inputFile, path);
  EXPECT_EQ(session.BeaconCount(), 0);
  EXPECT_TRUE(session.messages.shown.empty());
  EXPECT_FALSE(session.window.busy);
  ExpectNextBatchLoads(session, dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnopenableCaptureTest,
    testing::Values(
        UnopenableCase{"Folder",
                       [](const testdata::TempDir& dir) {
                         fs::create_directory(dir.PathOf("pass17.kss"));
                         return dir.PathOf("pass17.kss");
                       },
                       "Is a directory"},
        UnopenableCase{"Missing",
                       [](const testdata::TempDir& dir) { return dir.PathOf("gone.kss"); },
                       "No such file or directory"},
        UnopenableCase{"Unreadable",
                       [](const testdata::TempDir& dir) {
                         const std::string path = dir.Write("locked.kss", SmallCapture(1));
                         fs::permissions(path, fs::perms::none);
                         return path;
                       },
                       "Permission denied"},
        UnopenableCase{"EndlessDevice",
                       [](const testdata::TempDir&) { return std::string("/dev/zero"); },
                       "Not a regular file"},
        UnopenableCase{"PathLongerThanTheSystemTakes",
                       [](const testdata::TempDir& dir) {
                         std::string path = dir.Path().string();
                         while (path.size() < 5000) path += "/" + std::string(200, 'd');
                         return path + "/pass17.kss";
                       },
                       "File name too long"},
        UnopenableCase{
            "NameLongerThanTheSystemTakes",
            [](const testdata::TempDir& dir) { return dir.PathOf(std::string(300, 'n') + ".kss"); },
            "File name too long"}),
    testdata::CaseName<UnopenableCase>);

// A named pipe opened for reading waits for a writer, which a dialog pick never brings:
// the reader must refuse it without waiting. Should it wait, a helper thread plays the
// writer after a while so the test fails instead of hanging.
TEST(HostileCaptureTest, NamedPipeIsRefusedWithoutWaiting) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("pipe.kss");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> hadToUnblock{false};
  std::thread rescuer([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
      hadToUnblock = true;
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  });

  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  const app::ReadResult result = app::ReadCaptureFile(path, state, store, host);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_one();
  rescuer.join();

  EXPECT_FALSE(hadToUnblock) << "the reader waited for a writer on the pipe";
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(result.error, "Not a regular file");
}

// The file is there when the dialog closes and gone when its turn comes (removed while the
// batch let pending events run): the batch ends there like any file that cannot be opened.
TEST(HostileCaptureTest, CaptureRemovedBetweenDialogAndRead) {
  testdata::TempDir dir;
  const std::string a = dir.Write("a.kss", SmallCapture(2));
  const std::string b = dir.Write("b.kss", SmallCapture(5));
  const std::string c = dir.Write("c.kss", SmallCapture(7));
  Session session;
  session.host.onEvents = [&] {
    if (session.state.inputFile == b) fs::remove(b);
  };

  EXPECT_FALSE(session.Open({a, b, c}));
  EXPECT_EQ(session.window.statusText, b);
  EXPECT_EQ(session.state.inputFile, b);
  EXPECT_EQ(session.BeaconCount(), 2) << "a.kss stays loaded; c.kss is not read";
  EXPECT_EQ(session.window.positionText, "#1 / 2");
  EXPECT_TRUE(session.messages.shown.empty());
  EXPECT_FALSE(session.window.busy);
  ExpectNextBatchLoads(session, dir);
}

struct FramelessCase {
  const char* name;
  Bytes bytes;
};

Bytes NoiseWithoutFend(std::size_t size) {
  std::mt19937 random(17);
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) {
    do {
      b = static_cast<std::uint8_t>(random());
    } while (b == 0xC0);
  }
  return bytes;
}

class FramelessCaptureTest : public testing::TestWithParam<FramelessCase> {};

// Opened and read, but no beacon: the view is still refreshed (channel 3 selected, its
// chart drawn with no rows), the status line keeps the path; the position text and the
// grid keep the earlier batch's beacon, as after any batch without beacons.
TEST_P(FramelessCaptureTest, LoadsAsABatchWithoutBeacons) {
  testdata::TempDir dir;
  Session session;
  ASSERT_TRUE(session.Open({dir.Write("before.kss", SmallCapture(4))}));
  const std::string path = dir.Write("frameless.kss", GetParam().bytes);

  EXPECT_TRUE(session.Open({path}));
  EXPECT_EQ(session.BeaconCount(), 0);
  EXPECT_EQ(session.window.statusText, path);
  EXPECT_EQ(session.window.chartTitle, presentation::ChannelTitle(3));
  EXPECT_TRUE(session.window.channelMarks[3]);
  EXPECT_EQ(session.window.chart.RowCount(), 0);
  EXPECT_EQ(session.window.positionText, "#1 / 4");
  EXPECT_EQ(session.window.valueTexts[3], "3.00") << "record 1 of the earlier batch";
  EXPECT_FALSE(session.window.busy);
  ExpectNextBatchLoads(session, dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramelessCaptureTest,
                         testing::Values(FramelessCase{"Empty", {}},
                                         FramelessCase{"NoFendAtAll", NoiseWithoutFend(300000)},
                                         FramelessCase{"OnlyEscapesAndText",
                                                       testdata::BytesOf("\xDB\xDC\xDB\xDD 2017")}),
                         testdata::CaseName<FramelessCase>);

// One frame that never ends: 100 MB after a single FEND. It is one frame, processed like
// any other (logged, no beacon), read in one pass without copying it over and over.
TEST(HostileCaptureTest, UnterminatedFrameOf100MB) {
  constexpr std::size_t kSize = 100u << 20;
  testdata::TempDir dir;
  const std::string path = dir.PathOf("endless.kss");
  {
    Bytes block(1u << 20, 'A');
    block[0] = 0xDB;  // an escape pair now and then, none of them complete at the end
    block[1] = 0xDC;
    block.back() = 0xDB;
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(0xC0));
    for (std::size_t written = 0; written < kSize; written += block.size()) {
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size()));
    }
    ASSERT_TRUE(out.good());
  }

  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  FrameSizes frames;
  const bool measured = ResetPeakMemory();
  const long before = CurrentMemoryKiB();
  const app::ReadResult result = app::ReadCaptureFile(path, state, store, host, &frames);
  const long peakGrowthMiB = (PeakMemoryKiB() - before) / 1024;

  EXPECT_TRUE(result.opened);
  EXPECT_EQ(result.error, "");
  // Each 1 MiB block holds 2 escapes of which one pair turns into a single byte.
  EXPECT_EQ(frames.sizes, (std::vector<std::size_t>{kSize - 100}));
  EXPECT_EQ(state.frameLog.TotalAppended(), 1u);
  EXPECT_EQ(store.BeaconCount(), 0);
  EXPECT_EQ(host.calls.back(), "PositionChanged");
  if (measured) {
    RecordProperty("peak_growth_mib", static_cast<int>(peakGrowthMiB));
    // The frame itself and its log entry; a copy per block would need far more.
    EXPECT_LT(peakGrowthMiB, 700) << "peak memory grew by " << peakGrowthMiB << " MiB";
  }

  // The same state reads an ordinary capture afterwards.
  const std::string good = dir.Write("good.kss", SmallCapture(2));
  EXPECT_TRUE(app::ReadCaptureFile(good, state, store, host).opened);
  EXPECT_EQ(store.BeaconCount(), 2);
}

// A capture of over 4 GiB, almost all of it a hole of zero bytes, with a beacon before and
// after the hole. It streams: the reader holds a block, not the file; offsets past 4 GiB
// work. (The kernel hands out a hole at a few hundred MB/s, so this takes seconds.)
TEST(HostileCaptureTest, SparseCaptureOfSeveralGigabytesStreams) {
  constexpr off_t kSize = (off_t{4} << 30) + (off_t{64} << 20);
  testdata::TempDir dir;
  const std::string path = dir.PathOf("huge.kss");
  const Bytes head =
      testdata::KissFrame(testdata::BeaconFrameBuilder().SetText(139, "first ").Frame());
  Bytes tail{0xC0};  // ends the skipped run of zeros
  const Bytes last =
      testdata::KissFrame(testdata::BeaconFrameBuilder().SetText(139, "last  ").Frame());
  tail.insert(tail.end(), last.begin(), last.end());
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool made =
        ::ftruncate(fd, kSize) == 0 &&
        ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
        ::pwrite(fd, tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())) ==
            static_cast<ssize_t>(tail.size());
    ::close(fd);
    if (!made) GTEST_SKIP() << "this file system cannot hold a sparse file of 4 GiB";
  }

  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  const bool measured = ResetPeakMemory();
  const long before = CurrentMemoryKiB();
  const auto started = std::chrono::steady_clock::now();
  const app::ReadResult result = app::ReadCaptureFile(path, state, store, host);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long peakGrowthMiB = (PeakMemoryKiB() - before) / 1024;

  EXPECT_TRUE(result.opened);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(store.BeaconCount(), 2);
  EXPECT_EQ(store.At(1)->BeaconText, "first ");
  EXPECT_EQ(store.At(2)->BeaconText, "last  ");
  RecordProperty("seconds", std::to_string(seconds));
  if (measured) {
    RecordProperty("peak_growth_mib", static_cast<int>(peakGrowthMiB));
    EXPECT_LT(peakGrowthMiB, 64) << "reading 4 GiB grew the peak memory by " << peakGrowthMiB
                                 << " MiB";
  }
}

// Names a shell or a careless quoting would trip over are just names to the reader, and
// the reports land beside the capture under the same awkward name.
TEST(HostileCaptureTest, AwkwardNamesLoadAndReportBesideTheCapture) {
  const char* names[] = {"pass 17 with blanks.kss", "Überflug äöü ß.kss",
                         "$(touch pwned); `id` 'q\" *?.kss", "-starts-with-dash.kss",
                         "new\nline.kss"};
  testdata::TempDir dir;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir.Write(name, SmallCapture(2));
    Session session;
    ASSERT_TRUE(session.Open({path}));
    EXPECT_EQ(session.BeaconCount(), 2);
    EXPECT_EQ(session.window.statusText, path);
    const std::string report = output::ReportPath(path, ".tlm");
    EXPECT_EQ(fs::path(report).parent_path(), dir.Path());
    EXPECT_TRUE(
        reports::WriteTLMReport(session.state.inputFile, session.state.store, session.window));
    EXPECT_EQ(session.window.statusText, report + " has been written");
    EXPECT_TRUE(fs::is_regular_file(report));
  }
  // Nothing of a name was ever run.
  EXPECT_FALSE(fs::exists(dir.PathOf("pwned")));
  EXPECT_FALSE(fs::exists("pwned"));

  // A path near the system's limit (many folders deep) still loads.
  std::string deep = dir.Path().string();
  while (deep.size() < 3800) deep += "/" + std::string(100, 'f');
  fs::create_directories(deep);
  const std::string path = deep + "/pass17.kss";
  const Bytes capture = SmallCapture(1);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(capture.data()),
             static_cast<std::streamsize>(capture.size()));
  Session session;
  ASSERT_TRUE(session.Open({path}));
  EXPECT_EQ(session.BeaconCount(), 1);
}

}  // namespace
}  // namespace kelvor::hardening

// Throughput of ReadCaptureFile end to end on a generated capture of about 256 MB (time
// frames, beacons with escapes, other traffic, junk between frames), next to a plain
// memcpy of the same number of bytes; also the peak resident memory while reading.
//
// The capture is read from the page cache (it was just written), so this measures the
// reader's own work, not the disk. KELVOR_BENCH_CAPTURE_MB sets another size. Two layouts:
// a recording (a time frame before every beacon) and a mixed capture with junk and long frames.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/capture_load.h"
#include "beacon/beacon_store.h"
#include "health/capture_health.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class NoView : public kelvor::app::RefreshHost {
 public:
  void SetBusyPointer(bool) override {}
  void ChooseChannel(int) override {}
  void SetChannelMarked(int, bool) override {}
  void PositionChanged() override {}
};

class Random {
 public:
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 32); }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

void PutFrame(Bytes& out, const Bytes& frame) {
  out.push_back(0xC0);
  for (std::uint8_t b : frame) {
    if (b == 0xC0) {
      out.push_back(0xDB);
      out.push_back(0xDC);
    } else if (b == 0xDB) {
      out.push_back(0xDB);
      out.push_back(0xDD);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0xC0);
}

// One stretch of a station's capture: a reception time, a beacon, some other traffic and,
// now and then, line noise before the next FEND.
void PutStretch(Bytes& out, Random& random, std::uint64_t serial) {
  char time[64];
  std::snprintf(time, sizeof time, "2019-05-%02u %02u:%02u:%02u UTC pass %llu",
                static_cast<unsigned>(1 + serial % 28), static_cast<unsigned>(serial / 3600 % 24),
                static_cast<unsigned>(serial / 60 % 60), static_cast<unsigned>(serial % 60),
                static_cast<unsigned long long>(serial));
  Bytes timeFrame{0x00};
  timeFrame.insert(timeFrame.end(), time, time + std::strlen(time));
  PutFrame(out, timeFrame);

  std::uint8_t beacon[145] = {};
  for (std::size_t i = 1; i < 139; ++i) beacon[i] = random.Byte();
  beacon[11] = 0xC0;  // every beacon carries escapes
  beacon[60] = 0xDB;
  std::memcpy(beacon + 139, "KELV01", 6);
  PutFrame(out, Bytes(beacon, beacon + 145));

  Bytes frame;
  for (int n = 0; n < 2; ++n) {
    frame.resize(16 + random.Below(385));
    for (std::uint8_t& b : frame) b = random.Byte();
    frame[0] = 0x00;
    PutFrame(out, frame);
  }

  if (serial % 10 == 0) {
    const std::size_t junk = 5 + random.Below(46);
    for (std::size_t i = 0; i < junk; ++i) {
      std::uint8_t b = random.Byte();
      out.push_back(b == 0xC0 ? 0x00 : b);
    }
    out.push_back(0xC0);  // ends the skipped run; the next FEND opens a frame
  }
}

// A recording as the program writes one live, and as stations keep them: before every beacon
// a time frame of its arrival second, and nothing else.
void PutRecordingStretch(Bytes& out, Random& random, std::uint64_t serial) {
  const std::time_t when = static_cast<std::time_t>(1796000000 + serial * 10);
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char time[32];
  const std::size_t length = std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &utc);
  Bytes timeFrame{0x00};
  timeFrame.insert(timeFrame.end(), time, time + length);
  PutFrame(out, timeFrame);
  Bytes beacon(145);
  for (std::size_t i = 1; i < 145; ++i) beacon[i] = random.Byte();
  beacon[0] = 0x00;
  PutFrame(out, beacon);
}

enum Layout { kRecording = 0, kMixed = 1 };

struct Capture {
  std::string path;
  std::size_t size = 0;
};

const Capture& CaptureOf(Layout layout) {
  static Capture captures[2];
  Capture& capture = captures[layout];
  if (!capture.path.empty()) return capture;
  capture = [layout] {
    std::size_t megabytes = 256;
    if (const char* env = std::getenv("KELVOR_BENCH_CAPTURE_MB")) {
      megabytes = static_cast<std::size_t>(std::strtoull(env, nullptr, 10));
    }
    const std::size_t target = megabytes << 20;
    std::string path =
        (std::filesystem::temp_directory_path() / "kelvor-bench-XXXXXX.kss").string();
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) std::abort();
    ::close(fd);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    Random random;
    Bytes chunk;
    std::size_t written = 0;
    for (std::uint64_t serial = 0; written < target; ++serial) {
      if (layout == kRecording) {
        PutRecordingStretch(chunk, random, serial);
      } else {
        PutStretch(chunk, random, serial);
      }
      if (chunk.size() >= (1u << 20)) {
        file.write(reinterpret_cast<const char*>(chunk.data()),
                   static_cast<std::streamsize>(chunk.size()));
        written += chunk.size();
        chunk.clear();
      }
    }
    file.write(reinterpret_cast<const char*>(chunk.data()),
               static_cast<std::streamsize>(chunk.size()));
    written += chunk.size();
    if (!file.flush()) std::abort();
    return Capture{path, written};
  }();
  return capture;
}

double PeakRssMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
}

struct Summary {
  double readerBytesPerSecond = 0;     // by wall-clock time
  double readerCpuBytesPerSecond = 0;  // by the process's CPU time (user and system)
  double plainReadBytesPerSecond = 0;
  double plainReadCpuBytesPerSecond = 0;
  double peakRssMb = 0;
  double storeMb = 0;
  double logsMb = 0;
  int beacons = 0;
};
Summary summaries[2];
double memcpyBytesPerSecond = 0;
double memcpyCpuBytesPerSecond = 0;

// A plain read of the file in the reader's block size, as cat does: what no reader can beat.
void BM_PlainRead(benchmark::State& bench, Layout layout) {
  const Capture& capture = CaptureOf(layout);
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(1u << 20);
  for (auto _ : bench) {
    const int fd = ::open(capture.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, block.get(), 1u << 20)) > 0;) {
      total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * capture.size));
}
BENCHMARK_CAPTURE(BM_PlainRead, recording, kRecording)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);

// With health, the counts a batch load takes as it reads (passes, lengths); with report as
// well, the health asked for after each read, which counts the duplicates.
void BM_ReadCaptureFile(benchmark::State& bench, Layout layout, bool health, bool report = false) {
  const Capture& capture = CaptureOf(layout);
  Summary& summary = summaries[layout];
  // Program state as the window owns it; the store grows on the first pass and is reused.
  auto captureState = std::make_unique<kelvor::app::CaptureState>();
  kelvor::beacon::BeaconStore store;
  kelvor::health::HealthTally tally;
  NoView view;
  for (auto _ : bench) {
    store.Reset();
    if (health) {
      tally.StartBatch(store);
      tally.StartCapture(capture.path);
      captureState->health = &tally;
    }
    const kelvor::app::ReadResult result =
        kelvor::app::ReadCaptureFile(capture.path, *captureState, store, view);
    if (health) tally.EndCapture(result);
    if (report) benchmark::DoNotOptimize(tally.Result().total.duplicateBeacons);
    if (!result.opened || !result.error.empty()) bench.SkipWithError(result.error.c_str());
    benchmark::DoNotOptimize(store.BeaconCount());
  }
  if (health) {
    // Only the plain reader's figures go into the summary below.
    bench.counters["duplicates"] = static_cast<double>(tally.Result().total.duplicateBeacons);
    return;
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * capture.size));
  summary.peakRssMb = PeakRssMegabytes();
  summary.storeMb = static_cast<double>(store.MemoryBytes()) / 1e6;
  summary.logsMb = static_cast<double>(captureState->frameLog.MemoryBytes() +
                                       captureState->rxTimeList.MemoryBytes()) /
                   1e6;
  summary.beacons = store.BeaconCount();
  bench.counters["beacons"] = summary.beacons;
  bench.counters["peak_rss_MB"] = summary.peakRssMb;
  bench.counters["store_MB"] = summary.storeMb;
}
// Registered first: the memcpy below needs two capture-sized buffers, which would hide
// the reader's own peak. The recording first, so its peak is its own. The CPU time is the
// whole process's: a large capture is read and framed on a second thread, and the store's
// slabs are made ready on a third.
BENCHMARK_CAPTURE(BM_ReadCaptureFile, recording, kRecording, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ReadCaptureFile, recording_health, kRecording, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ReadCaptureFile, recording_health_report, kRecording, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ReadCaptureFile, mixed, kMixed, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ReadCaptureFile, mixed_health, kMixed, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ReadCaptureFile, mixed_health_report, kMixed, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3);

void BM_Memcpy(benchmark::State& bench) {
  const std::size_t size = CaptureOf(kRecording).size;
  auto from = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  auto to = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::memset(from.get(), 0x5A, size);
  std::memset(to.get(), 0, size);
  for (auto _ : bench) {
    std::memcpy(to.get(), from.get(), size);
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * size));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      const double cpuRate =
          run.cpu_accumulated_time > 0
              ? found->second * run.real_accumulated_time / run.cpu_accumulated_time
              : 0;
      const Layout layout = name.find("mixed") != std::string::npos ? kMixed : kRecording;
      if (name.rfind("BM_ReadCaptureFile", 0) == 0 && name.find("health") == std::string::npos) {
        summaries[layout].readerBytesPerSecond = found->second;
        summaries[layout].readerCpuBytesPerSecond = cpuRate;
      }
      if (name.rfind("BM_PlainRead", 0) == 0) {
        summaries[layout].plainReadBytesPerSecond = found->second;
        summaries[layout].plainReadCpuBytesPerSecond = cpuRate;
      }
      if (name.rfind("BM_Memcpy", 0) == 0) {
        memcpyBytesPerSecond = found->second;
        memcpyCpuBytesPerSecond = cpuRate;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* names[2] = {"recording (a time frame before every beacon)",
                          "mixed (time lines, beacons, other frames, junk)"};
  for (Layout layout : {kRecording, kMixed}) {
    std::printf("capture %s: %s, %.1f MB\n", names[layout], CaptureOf(layout).path.c_str(),
                static_cast<double>(CaptureOf(layout).size) / 1e6);
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (Layout layout : {kRecording, kMixed}) {
    const Summary& summary = summaries[layout];
    std::printf("\n%s\n", names[layout]);
    const auto line = [&](const char* clock, double readerRate, double copyRate, double plainRate) {
      const double reader = readerRate / 1e6;
      char plain[32] = "-";
      if (plainRate > 0 && reader > 0) {
        std::snprintf(plain, sizeof plain, "%.2fx", plainRate / 1e6 / reader);
      }
      std::printf(
          "  %-10s ReadCaptureFile: %6.0f MB/s   memcpy/reader: %.2fx   plain read/reader: %s\n",
          clock, reader, reader > 0 ? copyRate / 1e6 / reader : 0.0, plain);
    };
    line("wall time", summary.readerBytesPerSecond, memcpyBytesPerSecond,
         summary.plainReadBytesPerSecond);
    line("CPU time", summary.readerCpuBytesPerSecond, memcpyCpuBytesPerSecond,
         summary.plainReadCpuBytesPerSecond);
    std::printf(
        "  peak RSS so far: %.1f MB   store: %.1f MB (%d beacons, %.1f bytes each)   logs: %.1f "
        "MB\n",
        summary.peakRssMb, summary.storeMb, summary.beacons,
        summary.beacons > 0 ? summary.storeMb * 1e6 / summary.beacons : 0.0, summary.logsMb);
    std::filesystem::remove(CaptureOf(layout).path);
  }
  return 0;
}

// Adding a recording of about 256 MB (some 1.58 million beacons, a time frame of its second
// before each) to a fresh archive, adding it again, and the archive's bytes per beacon.
// KELVOR_BENCH_CAPTURE_MB sets another size. Then reading a mission's archive: the first
// beacon of a day and the last pass.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/capture_add.h"
#include "archive/forward_tables.h"
#include "archive/sqlite_archive.h"
#include "recording/capture_recorder.h"
#include "recording/rx_time.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fixture {
  std::string folder;
  std::string capture;
  std::uint64_t beacons = 0;
};

const Fixture& Setup() {
  static Fixture fixture;
  if (!fixture.folder.empty()) return fixture;
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvor-archive-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  fixture.folder = pattern;
  fixture.capture = fixture.folder + "/recording.kss";
  std::size_t megabytes = 256;
  if (const char* env = std::getenv("KELVOR_BENCH_CAPTURE_MB")) {
    megabytes = static_cast<std::size_t>(std::strtoull(env, nullptr, 10));
  }
  std::ofstream file(fixture.capture, std::ios::binary | std::ios::trunc);
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  Bytes chunk, beacon(145);
  std::size_t written = 0;
  for (std::uint64_t serial = 0; written < (megabytes << 20); ++serial) {
    // A beacon every 10 s, as a station's recordings laid end to end would hold them.
    const auto when =
        std::chrono::system_clock::from_time_t(static_cast<std::time_t>(1796000000 + serial * 10));
    kelvor::recording::AppendKissFrame(
        chunk, kelvor::recording::TimeFrameOf(kelvor::recording::UtcTimeText(when)));
    beacon[0] = 0;
    for (std::size_t i = 1; i < beacon.size(); ++i) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      beacon[i] = static_cast<std::uint8_t>(state);
    }
    kelvor::recording::AppendKissFrame(chunk, beacon);
    ++fixture.beacons;
    if (chunk.size() >= (1u << 20)) {
      file.write(reinterpret_cast<const char*>(chunk.data()),
                 static_cast<std::streamsize>(chunk.size()));
      written += chunk.size();
      chunk.clear();
    }
  }
  file.write(reinterpret_cast<const char*>(chunk.data()),
             static_cast<std::streamsize>(chunk.size()));
  if (!file.flush()) std::abort();
  return fixture;
}

std::string ArchivePath() { return Setup().folder + "/archive.sqlite"; }

void RemoveArchive() {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(ArchivePath() + suffix);
}

// The first add, into an archive made for each run.
void BM_AddRecording(benchmark::State& state) {
  const Fixture& fixture = Setup();
  kelvor::archive::CaptureCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveArchive();
    state.ResumeTiming();
    {
      const auto archive = kelvor::archive::OpenSqliteArchive(ArchivePath());
      counts = kelvor::archive::AddCapture(*archive, fixture.capture);
    }  // closing checkpoints the WAL into the file: part of the add's cost
  }
  state.counters["beacons"] = static_cast<double>(counts.added);
  state.counters["bytes_per_beacon"] =
      static_cast<double>(std::filesystem::file_size(ArchivePath())) /
      static_cast<double>(counts.added);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(fixture.capture)));
}
BENCHMARK(BM_AddRecording)->Unit(benchmark::kSecond)->Iterations(1);

// The same recording again: nothing new, found so by its unchanged bytes.
void BM_AddRecordingAgain(benchmark::State& state) {
  const Fixture& fixture = Setup();
  const auto archive = kelvor::archive::OpenSqliteArchive(ArchivePath());
  kelvor::archive::CaptureCounts counts;
  for (auto _ : state) counts = kelvor::archive::AddCapture(*archive, fixture.capture);
  state.counters["new"] = static_cast<double>(counts.added);
}
BENCHMARK(BM_AddRecordingAgain)->Unit(benchmark::kSecond)->Iterations(1);

// Live reception with forwarding on, in the archive that BM_AddRecording filled: each of
// 600 beacons committed by the archive, then queued and accepted in forwarding's tables in
// the same file (another connection), as the window does with both switched on.
void BM_LiveBesideForwarding(benchmark::State& state) {
  Setup();
  std::uint64_t reads = 0;
  for (auto _ : state) {
    const auto archive = kelvor::archive::OpenSqliteArchive(ArchivePath());
    const auto tables = kelvor::archive::OpenForwardTables(ArchivePath());
    Bytes beacon(145);
    std::uint64_t random = 0x51A7E5u;
    kelvor::archive::Origin origin;
    origin.station = "DL0ABC";
    origin.source = "tnc 127.0.0.1:8001";
    for (std::uint64_t n = 0; n < 600; ++n) {
      for (std::size_t i = 1; i < beacon.size(); ++i) {
        random ^= random << 13, random ^= random >> 7, random ^= random << 17;
        beacon[i] = static_cast<std::uint8_t>(random);
      }
      // Between the recording's beacons, 10 s apart from its start on.
      const auto when = std::chrono::system_clock::from_time_t(
          static_cast<std::time_t>(1796000000 + 10 * static_cast<std::int64_t>(n) + 5));
      origin.timeText = kelvor::recording::UtcTimeText(when);
      origin.frameIndex = n;
      archive->Add(beacon, origin);
      tables->Enqueue({n + 1, "https://db.example/api/telemetry/", std::to_string(n), "body"});
      tables->Accept({"https://db.example/api/telemetry/", n, n}, n + 1);
    }
    reads = kelvor::archive::DedupWindowReads(*archive);
  }
  state.counters["window_reads"] = static_cast<double>(reads);
}
BENCHMARK(BM_LiveBesideForwarding)->Unit(benchmark::kSecond)->Iterations(1);

// A mission's archive: passes of 60 beacons 10 s apart every 95 minutes, as one station
// hears a satellite in low orbit, 10 million beacons unless KELVOR_BENCH_MISSION_BEACONS
// says otherwise. Built once, through the archive's own Add.
struct Mission {
  std::string path;
  std::int64_t firstMs = 0;
  std::int64_t lastMs = 0;
};

const Mission& MissionArchive() {
  static Mission mission;
  if (!mission.path.empty()) return mission;
  std::uint64_t count = 10'000'000;
  if (const char* env = std::getenv("KELVOR_BENCH_MISSION_BEACONS")) {
    count = std::strtoull(env, nullptr, 10);
  }
  mission.path = Setup().folder + "/mission.sqlite";
  const auto archive = kelvor::archive::OpenSqliteArchive(mission.path);
  const std::int64_t start = std::int64_t{1796000000} * 1000;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  Bytes beacon(145);
  kelvor::archive::Origin origin;
  origin.station = "DL0ABC";
  origin.source = "/home/station/.local/share/kelvor1/recording.kss";
  archive->Begin();
  for (std::uint64_t n = 0; n < count; ++n) {
    const std::int64_t ms = start + static_cast<std::int64_t>(n / 60) * 95 * 60 * 1000 +
                            static_cast<std::int64_t>(n % 60) * 10 * 1000;
    origin.timeText = kelvor::recording::UtcTimeText(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
    origin.frameIndex = n;
    for (std::size_t i = 1; i < beacon.size(); ++i) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      beacon[i] = static_cast<std::uint8_t>(state);
    }
    archive->Add(beacon, origin);
    if (n % 50'000 == 49'999) {
      archive->Commit();
      archive->Begin();
    }
    mission.lastMs = ms;
  }
  archive->Commit();
  mission.firstMs = start;
  return mission;
}

// The first beacon of one day in the middle of the mission, from a freshly opened archive.
void BM_FirstBeaconOfADay(benchmark::State& state) {
  const Mission& mission = MissionArchive();
  const std::int64_t day = 24 * 3600 * 1000;
  kelvor::archive::Range range;
  range.fromMs = (mission.firstMs + mission.lastMs) / 2 / day * day;
  range.toMs = *range.fromMs + day;
  std::uint64_t beacons = 0;
  for (auto _ : state) {
    const auto archive = kelvor::archive::OpenSqliteArchive(mission.path);
    bool first = true;  // the clock stops at the first beacon; the rest of the day is not timed
    archive->ForEach(range, [&](const kelvor::archive::RangeBeacon&) {
      if (first) {
        state.PauseTiming();
        first = false;
      }
      ++beacons;
    });
    if (first) state.PauseTiming();
    state.ResumeTiming();
  }
  state.counters["beacons_of_the_day"] =
      static_cast<double>(beacons) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstBeaconOfADay)->Unit(benchmark::kMillisecond)->Iterations(5);

// The "last pass" preset: the newest run of beacons without a gap over 20 minutes.
void BM_LastPass(benchmark::State& state) {
  const Mission& mission = MissionArchive();
  std::uint64_t beacons = 0;
  for (auto _ : state) {
    const auto archive = kelvor::archive::OpenSqliteArchive(mission.path);
    const std::optional<kelvor::archive::Range> pass = archive->LastPass();
    if (!pass)
      state.SkipWithError("no last pass");
    else
      beacons = archive->Count(*pass);
  }
  state.counters["beacons_of_the_pass"] = static_cast<double>(beacons);
}
BENCHMARK(BM_LastPass)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Fixture& fixture = Setup();
  std::printf("recording: %s, %.1f MB, %llu beacons\n", fixture.capture.c_str(),
              static_cast<double>(std::filesystem::file_size(fixture.capture)) / 1e6,
              static_cast<unsigned long long>(fixture.beacons));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(fixture.folder);
  return 0;
}

// Adding a recording of about 256 MB (some 1.58 million beacons, a time frame of its second
// before each) to a fresh archive, adding it again, and the archive's bytes per beacon.
// KELVOR_BENCH_CAPTURE_MB sets another size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/capture_add.h"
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

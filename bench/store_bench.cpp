// The compact store and the reports at scale: appending beacons (a new reception time for
// each, as in a real recording, and runs under one time), bytes per stored beacon, one
// channel's column over a million and ten million beacons and the extremes index over them,
// and the CSV export of a million beacons, both streamed into nothing and written safely to
// a file (fsync included).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "beacon/beacon_store.h"
#include "beacon/channel_extremes.h"
#include "headless/memory_window.h"
#include "limits/limit_set.h"
#include "presentation/channel_table.h"
#include "reports/channel_statistics.h"
#include "reports/reports.h"

namespace {

constexpr int kMillion = 1000000;

class Random {
 public:
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// A few thousand distinct frames, reused round-robin: the bench measures the store, not
// the random number generator.
const std::vector<std::array<std::uint8_t, kelvor::beacon::kBeaconFrameLength>>& Frames() {
  static const auto frames = [] {
    std::vector<std::array<std::uint8_t, kelvor::beacon::kBeaconFrameLength>> out(4096);
    Random random;
    for (auto& frame : out) {
      for (auto& byte : frame) byte = static_cast<std::uint8_t>(random.Next() >> 40);
    }
    return out;
  }();
  return frames;
}

// "2019-05-01 00:00:00" plus i seconds, as a station's time line would read.
std::string_view TimeText(int i, char (&text)[19]) {
  kelvor::beacon::RxTimeTexts::FormatCanonical(609984000 + static_cast<std::int64_t>(i), text);
  return {text, 19};
}

void Fill(kelvor::beacon::BeaconStore& store, int beacons, int beaconsPerTime) {
  const auto& frames = Frames();
  char text[19];
  std::string_view time = TimeText(0, text);
  for (int i = 0; i < beacons; ++i) {
    if (i % beaconsPerTime == 0) time = TimeText(i, text);
    store.Append(kelvor::beacon::BeaconFrame(frames[static_cast<std::size_t>(i) % frames.size()]),
                 time);
  }
}

// range(0): beacons per reception time (1: a time frame before every beacon).
void BM_StoreAppend(benchmark::State& bench) {
  const int perTime = static_cast<int>(bench.range(0));
  kelvor::beacon::BeaconStore store;
  Fill(store, kMillion, perTime);  // grown once, as a batch after the first would find it
  for (auto _ : bench) {
    store.Reset();
    Fill(store, kMillion, perTime);
    benchmark::DoNotOptimize(store.BeaconCount());
  }
  bench.SetItemsProcessed(bench.iterations() * kMillion);
  bench.counters["bytes_per_beacon"] =
      static_cast<double>(store.MemoryBytes()) / store.BeaconCount();
}
BENCHMARK(BM_StoreAppend)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// Every beacon with its own non-canonical time line ("... UTC"), all interned.
void BM_StoreAppendInternedTimes(benchmark::State& bench) {
  const auto& frames = Frames();
  std::vector<std::string> times(kMillion);
  char text[19];
  for (int i = 0; i < kMillion; ++i) {
    times[static_cast<std::size_t>(i)] = std::string(TimeText(i, text)) + " UTC";
  }
  std::size_t bytes = 0;
  for (auto _ : bench) {
    kelvor::beacon::BeaconStore store;
    for (int i = 0; i < kMillion; ++i) {
      store.Append(kelvor::beacon::BeaconFrame(frames[static_cast<std::size_t>(i) % frames.size()]),
                   times[static_cast<std::size_t>(i)]);
    }
    bytes = store.MemoryBytes();
    benchmark::DoNotOptimize(store.BeaconCount());
  }
  bench.SetItemsProcessed(bench.iterations() * kMillion);
  bench.counters["bytes_per_beacon"] = static_cast<double>(bytes) / kMillion;
}
BENCHMARK(BM_StoreAppendInternedTimes)->Unit(benchmark::kMillisecond);

const kelvor::beacon::BeaconStore& MillionBeacons() {
  static const auto store = [] {
    auto filled = std::make_unique<kelvor::beacon::BeaconStore>();
    Fill(*filled, kMillion, 1);
    return filled;
  }();
  return *store;
}

// Ten million beacons take 1.6 GB: filled only when a benchmark asks for them.
const kelvor::beacon::BeaconStore& TenMillionBeacons() {
  static const auto store = [] {
    auto filled = std::make_unique<kelvor::beacon::BeaconStore>();
    Fill(*filled, 10 * kMillion, 1);
    return filled;
  }();
  return *store;
}

// range(0): millions of beacons; range(1): the channel (3 is divided by 1000, 4 is not,
// 46 is a 32-bit field). Real time: a long column is decoded on two threads.
void BM_DecodeColumn(benchmark::State& bench) {
  const kelvor::beacon::BeaconStore& store =
      bench.range(0) == 10 ? TenMillionBeacons() : MillionBeacons();
  const int channel = static_cast<int>(bench.range(1));
  std::vector<double> column;
  for (auto _ : bench) {
    store.DecodeColumn(channel, store.BeaconCount(), column);
    benchmark::DoNotOptimize(column.data());
  }
  bench.SetItemsProcessed(bench.iterations() * store.BeaconCount());
}
BENCHMARK(BM_DecodeColumn)
    ->Args({1, 3})
    ->Args({1, 4})
    ->Args({1, 46})
    ->Args({10, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The extremes index of every channel built from the first position (the first chart after
// a batch), and read for one channel as a whole-history chart does: 600 pixel columns.
void BM_ChannelExtremesBuild(benchmark::State& bench) {
  const kelvor::beacon::BeaconStore& store =
      bench.range(0) == 10 ? TenMillionBeacons() : MillionBeacons();
  for (auto _ : bench) {
    kelvor::beacon::ChannelExtremes extremes;
    extremes.Update(store);
    benchmark::DoNotOptimize(extremes.IndexedRows());
  }
  bench.SetItemsProcessed(bench.iterations() * store.BeaconCount());
}
BENCHMARK(BM_ChannelExtremesBuild)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ChannelExtremesColumns(benchmark::State& bench) {
  const kelvor::beacon::BeaconStore& store =
      bench.range(0) == 10 ? TenMillionBeacons() : MillionBeacons();
  kelvor::beacon::ChannelExtremes extremes;
  extremes.Update(store);
  constexpr int kColumns = 600;
  const long long rows = store.BeaconCount();
  for (auto _ : bench) {
    double high = 0;
    for (int c = 0; c < kColumns; ++c) {
      high += extremes
                  .Extremes(store, 4, static_cast<int>(c * rows / kColumns) + 1,
                            static_cast<int>((c + 1) * rows / kColumns))
                  .high;
    }
    benchmark::DoNotOptimize(high);
  }
}
BENCHMARK(BM_ChannelExtremesColumns)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

struct Window {
  Window() {
    window.logging = false;
    kelvor::beacon::BeaconStore unused;
    kelvor::presentation::InitChannels(window, unused);
  }
  kelvor::headless::MemoryWindow window;
};

void BM_CSVExportStreamed(benchmark::State& bench) {
  const kelvor::beacon::BeaconStore& store = MillionBeacons();
  Window view;
  std::size_t bytes = 0;
  for (auto _ : bench) {
    bytes = 0;
    kelvor::reports::StreamCSVExport(store, view.window, '.', [&](std::string_view piece) {
      bytes += piece.size();
      benchmark::DoNotOptimize(piece.data());
      return true;
    });
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
  bench.counters["beacons"] = store.BeaconCount();
}
BENCHMARK(BM_CSVExportStreamed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole menu command: safe replacement in the temporary folder, fsync included.
void BM_WriteCSVExport(benchmark::State& bench) {
  const kelvor::beacon::BeaconStore& store = MillionBeacons();
  Window view;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kelvor-store-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string capture = (folder / "million.kss").string();
  for (auto _ : bench) {
    if (!kelvor::reports::WriteCSVExport(capture, store, view.window, '.')) {
      bench.SkipWithError(view.window.statusText.c_str());
      break;
    }
  }
  bench.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(folder / "million.csv")) / 1e6;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteCSVExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TLMReportStreamed(benchmark::State& bench) {
  const kelvor::beacon::BeaconStore& store = MillionBeacons();
  Window view;
  for (auto _ : bench) {
    std::size_t bytes = 0;
    kelvor::reports::StreamTLMReport(store, view.window, [&](std::string_view piece) {
      bytes += piece.size();
      return true;
    });
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_TLMReportStreamed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The statistics of all 67 channels over a million beacons, and their CSV; with a classifier
// (range 1) that asks about every value it is given, as limits would.
void BM_ChannelStatistics(benchmark::State& bench) {
  const kelvor::beacon::BeaconStore& store = MillionBeacons();
  // Limits on every channel, crossed by some of the random values.
  kelvor::limits::LimitSet limits;
  for (int channel = 0; channel < kelvor::beacon::kChannelCount; ++channel) {
    kelvor::limits::ChannelLimits some;
    some.yellowHigh = channel * 100.0;
    some.redLow = -channel * 100.0;
    limits.Set(channel, some);
  }
  std::size_t bytes = 0;
  for (auto _ : bench) {
    const std::vector<kelvor::reports::ChannelStatistics> rows =
        kelvor::reports::ComputeChannelStatistics(store, bench.range(0) == 1 ? &limits : nullptr);
    bytes = kelvor::reports::StatisticsCSV(store, rows).size();
    benchmark::DoNotOptimize(bytes);
  }
  bench.counters["beacons"] = store.BeaconCount();
}
BENCHMARK(BM_ChannelStatistics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

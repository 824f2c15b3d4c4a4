// Forwarding's costs: a beacon submitted (body made, one line appended per URL), a sent
// memory of many frames and a long queue loaded at start, and requests per second
// through Qt Network to a server on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "sids/forward_engine.h"
#include "forward/forwarder.h"
#include "local_http_server.h"

namespace {

using namespace kelvor::forward;
using kelvor::testdata::Bytes;
using kelvor::testdata::TempDir;

ForwardSettings Station() {
  ForwardSettings s;
  s.enabled = true;
  s.urls = {"https://db.satnogs.org/api/telemetry/", "https://team.example.org/api/sids"};
  s.callsign = "DL0ABC";
  s.latitude = 49.73145;
  s.longitude = 8.95564;
  s.noradId = 99123;
  return s;
}

// Beacon number n: its first bytes tell it apart.
Bytes Beacon(std::uint32_t n) {
  kelvor::testdata::BeaconFrameBuilder beacon;
  beacon.SetI32(1, static_cast<std::int32_t>(n));
  return beacon.Frame();
}

void BM_SubmitBeaconToTwoUrls(benchmark::State& state) {
  TempDir dir;
  ForwardEngine::Options options;
  options.dataFolder = dir.Path();
  ForwardEngine engine(Station(), options);
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (engine.Submit(Beacon(++n), "2026-12-13 01:42:07") != 2) state.SkipWithError("not queued");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitBeaconToTwoUrls)->Unit(benchmark::kMicrosecond);

// An engine started on a data folder that remembers `frames` sent frames per URL and
// holds `frames` / 10 queued requests.
void BM_StartOnAFullDataFolder(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  TempDir dir;
  {
    SentMemory sent(dir.Path() / kSentFileName, true);
    PendingQueue queue(dir.Path() / kQueueFileName, true);
    std::string error;
    for (std::uint32_t n = 0; n < frames; ++n) {
      const Bytes beacon = Beacon(n);
      const std::string key = FrameKey("2026-12-13T01:42:07.000Z",
                                       HexText(std::span<const std::uint8_t>(beacon).subspan(1)));
      for (const std::string& url : Station().urls) sent.Add(url, key, error);
      if (n % 10 == 0) {
        PendingRequest request{0, Station().urls[0], key + "Q", std::string(420, 'x')};
        queue.Add(request, error);
      }
    }
  }
  ForwardEngine::Options options;
  options.dataFolder = dir.Path();
  for (auto _ : state) {
    ForwardEngine engine(Station(), options);
    benchmark::DoNotOptimize(engine.Counts());
  }
  state.counters["sent_frames"] = frames * 2.0;
  state.counters["queued"] = frames / 10.0;
}
BENCHMARK(BM_StartOnAFullDataFolder)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Wall time for `frames` beacons from Submit to the last 201 of a local server.
void BM_ForwardToALocalServer(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  std::uint32_t base = 0;
  for (auto _ : state) {
    TempDir dir;
    testing_::LocalHttpServer server;
    ForwardSettings settings = Station();
    settings.urls = {server.Url()};
    ForwarderOptions options;
    options.dataFolder = QString::fromStdString(dir.Path().string());
    Forwarder forwarder(settings, options);
    for (std::uint32_t n = 0; n < frames; ++n)
      forwarder.Submit(Beacon(base + n), "2026-12-13 01:42:07");
    base += frames;
    if (!Drain(forwarder, std::chrono::seconds(60)) ||
        server.Requests().size() != static_cast<qsizetype>(frames)) {
      state.SkipWithError("not all forwarded");
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ForwardToALocalServer)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Forwarding's costs: a beacon submitted (body made, its rows for every URL written in one
// transaction), one request queued, taken and accepted (its fsync included), a sent
// memory of many frames and a long queue loaded at start, requests per second through Qt
// Network to a server on 127.0.0.1, and a long queue (100,000 beacons for 3 URLs) worked
// off by the engine alone and through Qt Network, with the CPU time per request; and a
// backlog of 10,000 beacons drained at the pace a local server allows.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/forward_tables.h"
#include "archive/sqlite_archive.h"
#include "data/capture_builder.h"
#include "forward/forwarder.h"
#include "local_http_server.h"
#include "sids/forward_engine.h"

namespace {

using namespace kelvor::forward;
using namespace kelvor::sids;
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

// One request's whole life for one URL: queued, taken and accepted. The acceptance waits
// for the disk (an fsync), so the wall time is mostly the disk's.
void BM_QueueTakeAndAcceptOneRequest(benchmark::State& state) {
  TempDir dir;
  ForwardSettings settings = Station();
  settings.urls.resize(1);
  ForwardEngine::Options options;
  options.dataFolder = dir.Path();
  ForwardEngine engine(settings, options);
  std::uint32_t n = 0;
  for (auto _ : state) {
    engine.Submit(Beacon(++n), "2026-12-13 01:42:07");
    const std::vector<PendingRequest> due = engine.TakeDue(Clock::now());
    if (due.size() != 1) state.SkipWithError("not due");
    for (const PendingRequest& request : due) engine.Succeeded(request.id);
  }
  if (engine.Counts().forwarded != static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("not accepted");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueTakeAndAcceptOneRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An engine started on a data folder that remembers `frames` sent frames per URL and
// holds `frames` / 10 queued requests.
void BM_StartOnAFullDataFolder(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  TempDir dir;
  {
    std::vector<kelvor::archive::SentRow> sent;
    std::vector<kelvor::archive::QueuedRow> queue;
    for (std::uint32_t n = 0; n < frames; ++n) {
      const Bytes beacon = Beacon(n);
      const std::string key = FrameKey("2026-12-13T01:42:07.000Z",
                                       HexText(std::span<const std::uint8_t>(beacon).subspan(1)));
      const Digest digest = DigestOf(key);
      for (const std::string& url : Station().urls) {
        sent.push_back({url, digest.forwards, digest.backwards});
      }
      if (n % 10 == 0) queue.push_back({0, Station().urls[0], key + "Q", std::string(420, 'x')});
    }
    kelvor::archive::OpenForwardTables((dir.Path() / kelvor::archive::kArchiveFileName).string())
        ->Import(sent, queue);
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

constexpr std::uint32_t kLongQueueBeacons = 100'000;

std::vector<std::string> ThreeUrls(const std::string& base) {
  return {base + "/db", base + "/team", base + "/mirror"};
}

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The engine alone, with its files: 100,000 beacons for 3 URLs queued, then every request
// taken and answered 201 (four at a time per URL), as the forwarder would. CPU time per
// request for the queueing and for the taking and answering.
void BM_EngineWorksOffALongQueue(benchmark::State& state) {
  std::uint32_t base = 0;
  for (auto _ : state) {
    TempDir dir;
    ForwardSettings settings = Station();
    settings.urls = ThreeUrls("http://127.0.0.1:9");
    ForwardEngine::Options options;
    options.dataFolder = dir.Path();
    ForwardEngine engine(settings, options);
    const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (std::uint32_t n = 0; n < kLongQueueBeacons; ++n) {
      engine.Submit(Beacon(base + n), "2026-12-13 01:42:07");
    }
    base += kLongQueueBeacons;
    const double queued = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const Clock::time_point now = Clock::now();
    std::size_t requests = 0;
    while (engine.Counts().queued > 0) {
      const std::vector<PendingRequest> due = engine.TakeDue(now);
      if (due.empty()) {
        state.SkipWithError("nothing due");
        break;
      }
      for (const PendingRequest& request : due) engine.Succeeded(request.id);
      benchmark::DoNotOptimize(engine.NextDue(now));
      requests += due.size();
    }
    const double answered = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double count = static_cast<double>(requests);
    state.counters["requests"] = count;
    state.counters["queue_cpu_us_per_request"] = (queued - start) / count * 1e6;
    state.counters["answer_cpu_us_per_request"] = (answered - queued) / count * 1e6;
    state.counters["engine_cpu_us_per_request"] = (answered - start) / count * 1e6;
  }
}
BENCHMARK(BM_EngineWorksOffALongQueue)->Iterations(1)->Unit(benchmark::kSecond);

// A local server answering on a thread of its own, so that the forwarding thread's CPU is
// its own; setup runs on that thread once the server listens.
class ServerOnItsOwnThread {
 public:
  explicit ServerOnItsOwnThread(const std::function<void(testing_::LocalHttpServer&)>& setup) {
    thread_.start();
    host_.moveToThread(&thread_);
    OnItsThread([&] {
      server_ = std::make_unique<testing_::LocalHttpServer>();
      server_->ServeLongRun();
      setup(*server_);
    });
  }
  ~ServerOnItsOwnThread() {
    OnItsThread([&] { server_.reset(); });
    thread_.quit();
    thread_.wait();
  }
  ServerOnItsOwnThread(const ServerOnItsOwnThread&) = delete;
  ServerOnItsOwnThread& operator=(const ServerOnItsOwnThread&) = delete;

  std::string Url(const char* path = "/api/telemetry/") const { return server_->Url(path); }
  qint64 Answered() {
    qint64 answered = 0;
    OnItsThread([&] { answered = server_->Answered(); });
    return answered;
  }

 private:
  void OnItsThread(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&host_, work, Qt::BlockingQueuedConnection);
  }

  QThread thread_;
  QObject host_;
  std::unique_ptr<testing_::LocalHttpServer> server_;
};

// The same long queue sent through Qt Network to a server answering 201 on its own thread:
// the forwarding thread's CPU (forwarder, engine and Qt's HTTP client) per request, and
// the whole process's (the server's share included).
void BM_ForwardALongQueueToALocalServer(benchmark::State& state) {
  std::uint32_t base = 1'000'000;
  for (auto _ : state) {
    TempDir dir;
    ServerOnItsOwnThread server([](testing_::LocalHttpServer&) {});
    ForwardSettings settings = Station();
    settings.urls = ThreeUrls(server.Url(""));
    ForwarderOptions options;
    options.dataFolder = QString::fromStdString(dir.Path().string());
    const double thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    {
      Forwarder forwarder(settings, options);
      for (std::uint32_t n = 0; n < kLongQueueBeacons; ++n) {
        forwarder.Submit(Beacon(base + n), "2026-12-13 01:42:07");
      }
      if (!Drain(forwarder, std::chrono::minutes(30))) state.SkipWithError("not all forwarded");
    }
    const double thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    base += kLongQueueBeacons;
    const qint64 answered = server.Answered();
    const double requests = static_cast<double>(kLongQueueBeacons) * 3;
    if (answered != static_cast<qint64>(requests)) state.SkipWithError("answers missing");
    state.counters["requests"] = requests;
    state.counters["forwarding_thread_cpu_us_per_request"] = thread / requests * 1e6;
    state.counters["process_cpu_us_per_request"] = process / requests * 1e6;
  }
}
BENCHMARK(BM_ForwardALongQueueToALocalServer)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A backlog drained: 10,000 beacons a station queued while offline, sent to one URL on a
// local server (its own thread) that answers 201 (argument 0), or that refuses two
// requests in three with 429 and "Retry-After: 1" (argument 1, watched for 60 s at most).
// The rate is beacons accepted per second of wall time, from the forwarder's start.
void BM_DrainABacklog(benchmark::State& state) {
  constexpr std::uint32_t kBacklog = 10'000;
  const bool pacing = state.range(0) == 1;
  std::uint32_t base = 2'000'000;
  for (auto _ : state) {
    TempDir dir;
    ServerOnItsOwnThread server([pacing](testing_::LocalHttpServer& local) {
      if (!pacing) return;
      local.AnswerBy([count = 0](const testing_::RecordedRequest&) mutable {
        return ++count % 3 == 0 ? testing_::Answer(201)
                                : testing_::Answer(429).With("Retry-After: 1");
      });
    });
    ForwardSettings settings = Station();
    settings.urls = {server.Url()};
    {
      // Queued by a run that had no network: nothing was due before the backlog was whole.
      ForwardEngine::Options queueing;
      queueing.dataFolder = dir.Path();
      ForwardEngine offline(settings, queueing);
      for (std::uint32_t n = 0; n < kBacklog; ++n) {
        offline.Submit(Beacon(base + n), "2026-12-13 01:42:07");
      }
    }
    base += kBacklog;
    ForwarderOptions options;
    options.dataFolder = QString::fromStdString(dir.Path().string());
    const auto start = std::chrono::steady_clock::now();
    std::size_t forwarded = 0;
    {
      Forwarder forwarder(settings, options);
      Drain(forwarder, pacing ? std::chrono::seconds(60) : std::chrono::minutes(10));
      forwarded = forwarder.Counts().forwarded;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!pacing && forwarded != kBacklog) state.SkipWithError("not all forwarded");
    state.counters["forwarded"] = static_cast<double>(forwarded);
    state.counters["seconds"] = seconds;
    state.counters["beacons_per_s"] = static_cast<double>(forwarded) / seconds;
  }
}
BENCHMARK(BM_DrainABacklog)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The window's response times, offscreen: a batch of 1,000 beacons loaded up to the drawn
// chart; a channel click (grid, chart and repaint), a step of the scroll bar and the zoomed
// chart's redraw at 100,000 and 1 million beacons, and 10 million when KELVOR_BENCH_10M=1
// (or --ten-million) asks for it: that store takes gigabytes and a while to fill (the click
// also reports the first chart after the batch, which indexes the store); the live
// refresh per beacon at 100,000, and the event loop's latency while receiving 100 beacons/s.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "live/live_session.h"
#include "qt/qt_chart.h"
#include "shell/main_window.h"
#include "shell/sample_capture.h"

namespace {

using kelvor::app::FrameIntake;
using kelvor::platform::OpenDialogResult;
using kelvor::shell::MainWindow;
using kelvor::testdata::SampleCapture;
using kelvor::testdata::TempDir;

TempDir& Folder() {
  static TempDir folder;
  return folder;
}

// The windows must go before the application object does.
std::map<int, std::unique_ptr<MainWindow>>& Windows() {
  static std::map<int, std::unique_ptr<MainWindow>> windows;
  return windows;
}

// One shown window per store size, loaded once through "Open Kissfile".
MainWindow& LoadedWindow(int beacons) {
  auto& window = Windows()[beacons];
  if (!window) {
    const std::string path =
        Folder().Write("bench-" + std::to_string(beacons) + ".kss", SampleCapture(beacons));
    window = std::make_unique<MainWindow>();
    window->SetOpenDialog([path] { return OpenDialogResult{0, path}; });
    window->show();
    QApplication::processEvents();
    window->MenuFileOpen()->trigger();
    QApplication::processEvents();
  }
  return *window;
}

// A window holding a mission's worth of beacons in the recording layout (a time frame of its
// own second before every beacon), filled straight through the frame intake: writing and
// reading gigabytes of capture first would measure the reader, which capture_bench does.
// One such window lives at a time.
std::unique_ptr<MainWindow>& MissionWindow() {
  static std::unique_ptr<MainWindow> window;
  return window;
}
int& MissionBeacons() {
  static int beacons = 0;
  return beacons;
}
// The first chart after the batch, in milliseconds: it indexes every channel's extremes.
double& FirstChartMs() {
  static double ms = 0;
  return ms;
}

std::vector<std::uint8_t> TimeFrame(long long second) {
  const std::time_t t = 1496448000 + second;  // 2017-06-03 00:00:00 UTC on
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  std::vector<std::uint8_t> frame{0x00};
  frame.insert(frame.end(), text, text + length);
  return frame;
}

MainWindow& FilledWindow(int beacons) {
  if (MissionBeacons() != beacons) {
    MissionWindow().reset();  // the earlier size's memory goes first
    auto window = std::make_unique<MainWindow>();
    window->show();
    QApplication::processEvents();
    auto& state = window->State();
    FrameIntake intake(state.capture, state.store);
    // A pass's worth of distinct beacons, repeated; every beacon gets its own second.
    std::vector<kelvor::testdata::Bytes> pass;
    for (int k = 0; k < 997; ++k) pass.push_back(kelvor::testdata::SampleBeacon(k));
    for (int k = 0; k < beacons; ++k) {
      intake.OnFrame(TimeFrame(k));
      intake.OnFrame(pass[static_cast<std::size_t>(k) % pass.size()]);
    }
    // The refresh after a file, as ReadCaptureFile runs it.
    QElapsedTimer firstChart;
    firstChart.start();
    window->View().ChooseChannel(3);
    window->Client()->SetChannelMarked(3, true);
    window->View().PositionChanged();
    QApplication::processEvents();
    FirstChartMs() = static_cast<double>(firstChart.nsecsElapsed()) / 1e6;
    MissionWindow() = std::move(window);
    MissionBeacons() = beacons;
  }
  return *MissionWindow();
}

void BM_LoadBatchUpToTheDrawnChart(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = LoadedWindow(beacons);
  for (auto _ : state) {
    window.MenuFileOpen()->trigger();
    QApplication::processEvents();  // the repaint the user waits for
  }
  if (window.State().store.BeaconCount() != beacons) state.SkipWithError("batch incomplete");
  state.counters["beacons"] = beacons;
}
BENCHMARK(BM_LoadBatchUpToTheDrawnChart)->Arg(1000)->Unit(benchmark::kMillisecond);

// Alternating between two channels, so every click changes the grid's colours and the chart.
void BM_ChannelClick(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  int channel = 4;
  for (auto _ : state) {
    window.Client()->ChannelOption(channel)->click();
    QApplication::processEvents();
    channel = channel == 4 ? 7 : 4;
  }
  if (window.Client()->ChartWidget()->RowCount() != beacons)
    state.SkipWithError("chart incomplete");
  state.counters["beacons"] = beacons;
  state.counters["first_chart_ms"] = FirstChartMs();
}

// The same click with the chart as a line, whose long histories QCustomPlot samples itself.
void BM_ChannelClickLine(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  window.Client()->BarsBox()->click();
  int channel = 4;
  for (auto _ : state) {
    window.Client()->ChannelOption(channel)->click();
    QApplication::processEvents();
    channel = channel == 4 ? 7 : 4;
  }
  window.Client()->BarsBox()->click();
  state.counters["beacons"] = beacons;
}

// The click with "T" on. The first drawing by time parses every beacon's time once
// (first_time_axis_ms); the clicks after it reuse those times.
void BM_ChannelClickByTime(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  QElapsedTimer first;
  first.start();
  window.Client()->TimeAxisBox()->click();
  QApplication::processEvents();
  state.counters["first_time_axis_ms"] = static_cast<double>(first.nsecsElapsed()) / 1e6;
  int channel = 4;
  for (auto _ : state) {
    window.Client()->ChannelOption(channel)->click();
    QApplication::processEvents();
    channel = channel == 4 ? 7 : 4;
  }
  if (!window.Client()->ChartWidget()->ByTime()) state.SkipWithError("not drawn by time");
  window.Client()->TimeAxisBox()->click();
  state.counters["beacons"] = beacons;
}

// One step of the scroll bar to the next beacon, up to the repainted grid.
void BM_ScrollStep(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  QScrollBar* bar = window.Client()->PositionScrollBar();
  bar->setValue(bar->minimum() + (bar->maximum() - bar->minimum()) / 2);
  QApplication::processEvents();
  bool forward = true;
  for (auto _ : state) {
    bar->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd
                               : QAbstractSlider::SliderSingleStepSub);
    QApplication::processEvents();
    forward = !forward;
  }
  state.counters["beacons"] = beacons;
}

// The zoomed chart redrawn: one wheel notch in and one out, in turn, around the middle of a
// view of a tenth of the history (so the bars are drawn per pixel column above 20,000
// beacons), then a drag that pans the view by a twentieth of it.
void BM_ZoomedRedraw(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  kelvor::qt::QtChart& chart = *window.Client()->ChartWidget();
  chart.ShowWholeHistory();
  chart.ZoomAround(beacons / 2.0, 0.1);
  bool in = true;
  for (auto _ : state) {
    chart.ZoomAround(chart.RowsInView().center(), in ? 0.8 : 1.25);
    QApplication::processEvents();
    in = !in;
  }
  state.counters["beacons"] = beacons;
  state.counters["rows_in_view"] = chart.RowsInView().size();
}

void BM_ZoomedPan(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  kelvor::qt::QtChart& chart = *window.Client()->ChartWidget();
  chart.ShowWholeHistory();
  chart.ZoomAround(beacons / 2.0, 0.1);
  double step = chart.RowsInView().size() / 20;
  for (auto _ : state) {
    chart.PanBy(step);
    QApplication::processEvents();
    step = -step;
  }
  state.counters["beacons"] = beacons;
}

// BM_ZoomedRedraw with "T" on: a tenth of the time span in view, zoomed in and out.
void BM_ZoomedRedrawByTime(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  window.Client()->TimeAxisBox()->click();
  kelvor::qt::QtChart& chart = *window.Client()->ChartWidget();
  chart.ZoomAround(chart.RowsInView().center(), 0.1);
  bool in = true;
  for (auto _ : state) {
    chart.ZoomAround(chart.RowsInView().center(), in ? 0.8 : 1.25);
    QApplication::processEvents();
    in = !in;
  }
  if (!chart.ByTime()) state.SkipWithError("not drawn by time");
  window.Client()->TimeAxisBox()->click();
  state.counters["beacons"] = beacons;
}

// Recordings sync every frame: they go to a folder in the current one (scripts/bench runs in
// the build folder, on a real disk), not to a temp folder that may live in memory.
const std::string& RecordingFolder() {
  static const std::string folder = [] {
    std::string pattern = "kelvor-live-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::absolute(pattern).string();
  }();
  return folder;
}

std::map<int, std::unique_ptr<MainWindow>>& LiveWindows() {
  static std::map<int, std::unique_ptr<MainWindow>> windows;
  return windows;
}

kelvor::shell::ReceiveChoices ChoicesFor(std::uint16_t port, const std::string& name) {
  kelvor::shell::ReceiveChoices choices;
  choices.tnc.host = "127.0.0.1";
  choices.tnc.port = port;
  choices.recordPath = RecordingFolder() + "/" + name;
  return choices;
}

// Beacons into the window's state as the live session hands them on.
void Arrive(MainWindow& window, int first, int count) {
  kelvor::app::FrameIntake intake(window.State().capture, window.State().store);
  for (int k = first; k < first + count; ++k) {
    intake.OnFrame(kelvor::testdata::SampleBeacon(k % 5000));
  }
}

// The refresh a beacon costs the window while receiving with `beacons` stored: its intake,
// then the refresh the timer would run (grid, "#n / N", the chosen channel's whole chart and
// the status line) and the repaint. The timer is kept out of it by a long interval.
void BM_LiveRefreshPerBeacon(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  auto& window = LiveWindows()[beacons];
  static QTcpServer silent;  // accepts, never sends
  if (!silent.isListening()) silent.listen(QHostAddress::LocalHost, 0);
  if (!window) {
    window = std::make_unique<MainWindow>();
    kelvor::shell::LiveTiming timing;
    timing.refreshInterval = std::chrono::hours(1);
    window->SetLiveTiming(timing);
    window->show();
    QApplication::processEvents();
    if (!window->StartReceiving(
            ChoicesFor(silent.serverPort(), "refresh-" + std::to_string(beacons) + ".kss"))) {
      state.SkipWithError("could not start receiving");
      return;
    }
    Arrive(*window, 0, beacons);
    window->Live()->RefreshNow();
    QApplication::processEvents();
  }
  int next = window->State().store.BeaconCount();
  for (auto _ : state) {
    Arrive(*window, next++, 1);
    window->Live()->RefreshNow();
    QApplication::processEvents();
  }
  if (window->Client()->ChartWidget()->RowCount() != next) state.SkipWithError("chart behind");
  state.counters["beacons"] = beacons;
}
BENCHMARK(BM_LiveRefreshPerBeacon)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A KISS server in a thread of its own, so its pace does not depend on the window's event
// loop: one beacon every 10 ms on a free loopback port until stopped.
class PacedServer {
 public:
  PacedServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PacedServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  int Sent() const { return sent_; }

 private:
  void Serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    auto due = std::chrono::steady_clock::now();
    for (int k = 0; !stop_; ++k) {
      const kelvor::testdata::Bytes frame =
          kelvor::testdata::KissFrame(kelvor::testdata::SampleBeacon(k % 5000));
      if (::send(client, frame.data(), frame.size(), MSG_NOSIGNAL) <= 0) break;
      ++sent_;
      due += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(due);
    }
    ::close(client);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
};

// Whether the window stays responsive while receiving 100 beacons per second (each recorded
// and synced, stored, and refreshed at most ten times a second), with `beacons` already
// stored: a 5 ms timer in the window's event loop notes how late each of its ticks comes.
// Measured over five seconds; the figures are the lateness's median, 99th percentile and
// worst in milliseconds.
void BM_EventLoopLatencyAt100BeaconsPerSecond(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  constexpr int kTickMs = 5;
  constexpr int kSeconds = 5;
  for (auto _ : state) {
    PacedServer server;
    MainWindow window;
    window.show();
    QApplication::processEvents();
    if (!window.StartReceiving(
            ChoicesFor(server.Port(), "paced-" + std::to_string(beacons) + ".kss"))) {
      state.SkipWithError("could not start receiving");
      return;
    }
    Arrive(window, 100000, beacons);
    const int before = window.State().store.BeaconCount();

    std::vector<double> lateMs;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      lateMs.push_back(std::max(0.0, static_cast<double>(now - last) / 1e6 - kTickMs));
      last = now;
    });
    tick.start();
    const int refreshesBefore = window.Live()->ViewRefreshes();
    // The window's own loop, sleeping between events: the CPU column is the window's load.
    QEventLoop loop;
    QTimer::singleShot(kSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    window.StopReceiving();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);

    std::sort(lateMs.begin(), lateMs.end());
    const auto at = [&](double q) {
      return lateMs.empty()
                 ? 0.0
                 : lateMs[static_cast<std::size_t>(q * static_cast<double>(lateMs.size() - 1))];
    };
    state.counters["late_p50_ms"] = at(0.5);
    state.counters["late_p99_ms"] = at(0.99);
    state.counters["late_max_ms"] = lateMs.empty() ? 0.0 : lateMs.back();
    state.counters["beacons_per_s"] =
        static_cast<double>(window.State().store.BeaconCount() - before) / seconds;
    state.counters["sent_per_s"] = static_cast<double>(server.Sent()) / seconds;
    state.counters["refreshes_per_s"] =
        static_cast<double>(window.Live()->ViewRefreshes() - refreshesBefore) / seconds;
  }
  state.counters["stored"] = beacons;
}
BENCHMARK(BM_EventLoopLatencyAt100BeaconsPerSecond)
    ->Arg(0)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A KISS server in a thread of its own that sends `beacons` beacons at once, as fast as
// loopback carries them, and then keeps the connection open (a TNC gone quiet) until it is
// destroyed.
class BurstServer {
 public:
  explicit BurstServer(int beacons) {
    for (int k = 0; k < beacons; ++k) {
      const kelvor::testdata::Bytes frame =
          kelvor::testdata::KissFrame(kelvor::testdata::SampleBeacon(k % 5000));
      bytes_.insert(bytes_.end(), frame.begin(), frame.end());
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BurstServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  // Seconds from the connection to the last byte handed to the socket; 0 until then.
  double SendSeconds() const { return sendSeconds_; }

 private:
  void Serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const auto start = std::chrono::steady_clock::now();
    std::size_t at = 0;
    while (at < bytes_.size() && !stop_) {
      const ssize_t n = ::send(client, bytes_.data() + at, bytes_.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    sendSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(client);
  }

  kelvor::testdata::Bytes bytes_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<double> sendSeconds_{0};
};

// Whether the window stays responsive while a burst of 100,000 beacons arrives at once (a
// TNC handing over what it buffered, a replay): a 5 ms timer in the window's event loop
// notes how late each of its ticks comes until every beacon is durable in the recording.
// The figures are the lateness's median, 99th percentile and worst in milliseconds, and the
// seconds from the start of reception until LiveCounts::recorded reached the burst's size.
void BM_BurstOf100000Beacons(benchmark::State& state) {
  constexpr int kBeacons = 100000;
  constexpr int kTickMs = 5;
  constexpr int kGiveUpSeconds = 120;
  for (auto _ : state) {
    BurstServer server(kBeacons);
    MainWindow window;
    window.show();
    QApplication::processEvents();

    std::vector<double> lateMs;
    QElapsedTimer clock;
    clock.start();
    if (!window.StartReceiving(ChoicesFor(server.Port(), "burst.kss"))) {
      state.SkipWithError("could not start receiving");
      return;
    }
    qint64 last = clock.nsecsElapsed();
    double recordedSeconds = 0;
    std::uint64_t recorded = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      lateMs.push_back(std::max(0.0, static_cast<double>(now - last) / 1e6 - kTickMs));
      last = now;
      const kelvor::live::LiveSession* session = window.Live()->Session();
      recorded = session != nullptr ? session->Counts().recorded : 0;
      if (recorded >= kBeacons) {
        recordedSeconds = static_cast<double>(now) / 1e9;
        loop.quit();
      }
    });
    tick.start();
    QTimer::singleShot(kGiveUpSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    window.StopReceiving();
    if (recordedSeconds == 0) {
      state.SkipWithError(("only " + std::to_string(recorded) + " of 100000 beacons recorded in " +
                           std::to_string(kGiveUpSeconds) + " s")
                              .c_str());
      return;
    }
    state.SetIterationTime(recordedSeconds);

    std::sort(lateMs.begin(), lateMs.end());
    const auto at = [&](double q) {
      return lateMs[static_cast<std::size_t>(q * static_cast<double>(lateMs.size() - 1))];
    };
    state.counters["late_p50_ms"] = at(0.5);
    state.counters["late_p99_ms"] = at(0.99);
    state.counters["late_max_ms"] = lateMs.back();
    state.counters["recorded_s"] = recordedSeconds;
    state.counters["sent_s"] = server.SendSeconds();
    state.counters["stored"] = window.State().store.BeaconCount();
  }
}
BENCHMARK(BM_BurstOf100000Beacons)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bool tenMillion = qEnvironmentVariableIntValue("KELVOR_BENCH_10M") == 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ten-million") == 0) {
      tenMillion = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  std::vector<int> sizes{100000, 1000000};
  if (tenMillion) sizes.push_back(10000000);
  // By size, so that each store is filled once and freed before the next.
  for (int beacons : sizes) {
    for (auto [name, run] :
         {std::pair{"BM_ChannelClick", &BM_ChannelClick},
          std::pair{"BM_ChannelClickLine", &BM_ChannelClickLine},
          std::pair{"BM_ScrollStep", &BM_ScrollStep},
          std::pair{"BM_ZoomedRedraw", &BM_ZoomedRedraw}, std::pair{"BM_ZoomedPan", &BM_ZoomedPan},
          std::pair{"BM_ChannelClickByTime", &BM_ChannelClickByTime},
          std::pair{"BM_ZoomedRedrawByTime", &BM_ZoomedRedrawByTime}}) {
      benchmark::RegisterBenchmark(name, run)->Arg(beacons)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The largest store filled sets it: the window's peak at the largest size asked for.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak RSS of the whole run: %.2f GB (largest store: %d beacons)\n",
              static_cast<double>(usage.ru_maxrss) * 1024 / 1e9, sizes.back());
  Windows().clear();
  LiveWindows().clear();
  std::error_code ignored;
  std::filesystem::remove_all(RecordingFolder(), ignored);
  MissionWindow().reset();
  return 0;
}

// The window's response times, offscreen: a batch of 1,000 beacons loaded up to the drawn
// chart; a channel click (grid, chart and repaint), a step of the scroll bar and the zoomed
// chart's redraw at 100,000 and 1 million beacons, and 10 million when KELVOR_BENCH_10M=1
// (or --ten-million) asks for it: that store takes gigabytes and a while to fill.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QScrollBar>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "qt/qt_chart.h"
#include "shell/main_window.h"
#include "shell/sample_capture.h"

namespace {

using kelvor::FrameIntake;
using kelvor::MainWindow;
using kelvor::OpenDialogResult;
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
    window->View().ChooseChannel(3);
    window->Client()->SetChannelMarked(3, true);
    window->View().PositionChanged();
    QApplication::processEvents();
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
    window.Client()->Option1(channel)->click();
    QApplication::processEvents();
    channel = channel == 4 ? 7 : 4;
  }
  if (window.Client()->MSChart1()->RowCount() != beacons) state.SkipWithError("chart incomplete");
  state.counters["beacons"] = beacons;
}

// The same click with the chart as a line, whose long histories QCustomPlot samples itself.
void BM_ChannelClickLine(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  window.Client()->Check1()->click();
  int channel = 4;
  for (auto _ : state) {
    window.Client()->Option1(channel)->click();
    QApplication::processEvents();
    channel = channel == 4 ? 7 : 4;
  }
  window.Client()->Check1()->click();
  state.counters["beacons"] = beacons;
}

// One step of the scroll bar to the next beacon, up to the repainted grid.
void BM_ScrollStep(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = FilledWindow(beacons);
  QScrollBar* bar = window.Client()->HScroll1();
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
  kelvor::QtChart& chart = *window.Client()->MSChart1();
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
  kelvor::QtChart& chart = *window.Client()->MSChart1();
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
    for (auto [name, run] : {std::pair{"BM_ChannelClick", &BM_ChannelClick},
                             std::pair{"BM_ChannelClickLine", &BM_ChannelClickLine},
                             std::pair{"BM_ScrollStep", &BM_ScrollStep},
                             std::pair{"BM_ZoomedRedraw", &BM_ZoomedRedraw},
                             std::pair{"BM_ZoomedPan", &BM_ZoomedPan}}) {
      benchmark::RegisterBenchmark(name, run)->Arg(beacons)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Windows().clear();
  MissionWindow().reset();
  return 0;
}

// The window's response times, offscreen: a batch of 1,000 beacons loaded up to the drawn
// chart, and one channel click (grid, chart and repaint) at 1,000 and 100,000 beacons.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <map>
#include <memory>
#include <string>

#include "data/capture_builder.h"
#include "qt/qt_chart.h"
#include "shell/main_window.h"
#include "shell/sample_capture.h"

namespace {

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
  MainWindow& window = LoadedWindow(beacons);
  int channel = 4;
  for (auto _ : state) {
    window.Client()->Option1(channel)->click();
    QApplication::processEvents();
    channel = channel == 4 ? 7 : 4;
  }
  if (window.Client()->MSChart1()->RowCount() != beacons) state.SkipWithError("chart incomplete");
  state.counters["beacons"] = beacons;
}
BENCHMARK(BM_ChannelClick)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same click with the chart as a line, whose long histories QCustomPlot samples itself.
void BM_ChannelClickLine(benchmark::State& state) {
  const int beacons = static_cast<int>(state.range(0));
  MainWindow& window = LoadedWindow(beacons);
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
BENCHMARK(BM_ChannelClickLine)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Windows().clear();
  return 0;
}

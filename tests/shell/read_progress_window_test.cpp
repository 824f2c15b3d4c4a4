// A long read in the window: the status line shows the path and the percentage read while
// the window keeps repainting, and the path alone once the file is done.
#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <string>

#include "data/capture_builder.h"
#include "shell/main_window.h"
#include "shell/sample_capture.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;
using namespace std::chrono_literals;

class ReadProgressWindowTest : public QObject {
  Q_OBJECT

 private:
  // Every status text the event loop saw while the batch ran, in order, repeats left out.
  QStringList StatusesDuringLoad(MainWindow& window, const std::string& path) {
    window.SetOpenDialog([path] { return platform::OpenDialogResult{0, path}; });
    QStringList seen;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const QString text = QString::fromStdString(window.Client()->StatusText());
      if (seen.isEmpty() || seen.back() != text) seen.push_back(text);
    });
    watch.start();
    window.MenuFileOpen()->trigger();
    watch.stop();
    return seen;
  }

 private slots:
  void aLongReadShowsItsPercentageWhileTheWindowRepaints() {
    TempDir folder;
    // Several of the reader's blocks, so the read reports more than once.
    const Bytes capture = SampleCapture(30000);
    QVERIFY(capture.size() > std::size_t{3} << 20);
    const std::string path = folder.Write("pass.kss", capture);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A test's file reads in milliseconds: it shows its progress from the first block on.
    window.SetReadProgressDelay(0ms);
    const QStringList seen = StatusesDuringLoad(window, path);

    const QRegularExpression progress(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QString::fromStdString(path)) + " (\\d+)%"));
    int last = -1;
    int shown = 0;
    for (const QString& text : seen) {
      const QRegularExpressionMatch match = progress.match(text);
      if (!match.hasMatch()) continue;
      const int percent = match.captured(1).toInt();
      QVERIFY2(percent > last && percent <= 100, qPrintable(text));
      last = percent;
      ++shown;
    }
    QVERIFY2(shown >= 2, qPrintable(seen.join(" | ")));
    QCOMPARE(window.Client()->StatusText(), path);
    QCOMPARE(window.State().store.BeaconCount(), 30000);
  }

  void aQuickReadShowsOnlyThePath() {
    TempDir folder;
    const std::string path = folder.Write("pass.kss", SampleCapture(50));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList seen = StatusesDuringLoad(window, path);
    for (const QString& text : seen) QVERIFY2(!text.endsWith('%'), qPrintable(text));
    QCOMPARE(window.Client()->StatusText(), path);
  }
};

QTEST_MAIN(ReadProgressWindowTest)
#include "read_progress_window_test.moc"

// `kelvor1 FILE...` through the window offscreen (OpenFiles is what main() runs): the files
// are read as one batch exactly as the same selection in "Open Kissfile" (order, refresh,
// errors), relative paths from the current folder.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "platform/open_dialog_result.h"
#include "shell/main_window.h"
#include "shell/sample_capture.h"

Q_DECLARE_METATYPE(std::vector<std::string>)

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

namespace {

// What a window shows and holds after a batch, to compare two ways of starting it.
struct Outcome {
  std::vector<std::string> fileList;
  std::string inputFile, status, position, chartTitle;
  int beacons = 0;
  std::vector<std::string> messages;
  bool operator==(const Outcome&) const = default;
};

QString Describe(const Outcome& o) {
  QStringList files;
  for (const std::string& f : o.fileList) files << QString::fromStdString(f);
  return QStringLiteral("[%1] input %2 status %3 position %4 title %5 beacons %6 messages %7")
      .arg(files.join(", "), QString::fromStdString(o.inputFile), QString::fromStdString(o.status),
           QString::fromStdString(o.position), QString::fromStdString(o.chartTitle))
      .arg(o.beacons)
      .arg(o.messages.size());
}

}  // namespace

class StartupFilesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> folder_;

  // One fresh window that reads the files either through the dialog or as start-up files.
  Outcome Run(const std::vector<std::string>& names, bool fromCommandLine) {
    RecordingMessages messages;
    MainWindow window;
    window.SetMessageBoxHost(&messages);
    int dialogs = 0;
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(folder_->PathOf(name));
    window.SetOpenDialog([&] {
      ++dialogs;
      return platform::FormatOpenDialogResult(paths);
    });
    window.show();
    if (fromCommandLine) {
      window.OpenFiles(paths);
    } else {
      window.OpenKissfiles();
    }
    Outcome o{window.State().fileList,
              window.State().inputFile,
              window.Client()->StatusText(),
              window.Client()->PositionText(),
              window.Client()->ChartCaption(),
              window.State().store.BeaconCount(),
              {}};
    for (const auto& shown : messages.shown) o.messages.push_back(shown.text);
    // Start-up files never show the dialog; and the dialog stays for later.
    if (fromCommandLine) {
      if (dialogs != 0) o.messages.push_back("dialog shown");
      window.OpenKissfiles();
      if (dialogs != 1) o.messages.push_back("dialog lost");
    }
    return o;
  }

 private slots:
  void init() {
    folder_ = std::make_unique<TempDir>();
    folder_->Write("B.kss", SampleCapture(3, 11 * 3600));
    folder_->Write("a.kss", SampleCapture(2, 10 * 3600));
    folder_->Write("c d.kss", SampleCapture(4, 12 * 3600));
  }
  void cleanup() { folder_.reset(); }

  void startUpFilesAreTheSameBatchAsTheDialogs_data() {
    QTest::addColumn<std::vector<std::string>>("names");
    QTest::newRow("one") << std::vector<std::string>{"a.kss"};
    QTest::newRow("several, read in name order")
        << std::vector<std::string>{"c d.kss", "B.kss", "a.kss"};
    QTest::newRow("a missing one ends the batch")
        << std::vector<std::string>{"a.kss", "b0.kss", "c d.kss"};
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i) many.push_back("capture-" + std::to_string(i) + ".kss");
    QTest::newRow("too many for the dialog's buffer") << many;
  }
  void startUpFilesAreTheSameBatchAsTheDialogs() {
    QFETCH(std::vector<std::string>, names);
    const Outcome dialog = Run(names, false);
    const Outcome commandLine = Run(names, true);
    QVERIFY2(commandLine == dialog,
             qPrintable(Describe(commandLine) + QStringLiteral(" vs ") + Describe(dialog)));
  }

  // The paths as given on a command line: relative to the current folder.
  void relativePathsCountFromTheCurrentFolder() {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder_->Path());
    MainWindow window;
    window.OpenFiles({"./a.kss", "B.kss"});
    std::filesystem::current_path(before);
    QCOMPARE(window.State().fileList,
             (std::vector<std::string>{folder_->PathOf("a.kss"), folder_->PathOf("B.kss")}));
    QCOMPARE(window.State().store.BeaconCount(), 5);
    QCOMPARE(window.Client()->PositionText(), std::string("#1 / 5"));
  }
};

QTEST_MAIN(StartupFilesTest)
#include "startup_files_test.moc"

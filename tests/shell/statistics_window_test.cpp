// The statistics table and the health view, offscreen: numbers sort as numbers, and what
// the window copies and shows is exactly what kelvor1-decode writes for the same batch.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"
#include "shell/statistics_dialogs.h"
#include "tools/decode_command.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

namespace {

// Battery Volt (channel 3) is 7.90 V and more in the sample; both limits catch some beacons.
const std::string kLimits = "[3]\nyellow_low = 8.0\nred_low = 7.95\n";

}  // namespace

// Each test slot gets a fresh folder from init, and cleanup closes the window and removes that
// folder, so no window, limits file or capture carries over from one slot to the next.
class StatisticsWindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  // A shown window with kLimits that read a capture of 12 sample beacons.
  void NewWindow() {
    // The empty program end keeps a triggered Exit from ending the test process. The limits file
    // is written and handed to the window before the capture is opened, so the batch is read with
    // those limits in force.
    MakeWindow().SetProgramEnd([] {});
    limits_ = folder_->Write("limits.ini", BytesOf(kLimits));
    window_->UseLimitsFile(limits_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    capture_ = folder_->Write("pass.kss", SampleCapture(12));
    window_->SetOpenDialog([this] { return platform::OpenDialogResult{0, capture_}; });
    window_->OpenKissfiles();
  }

  std::string Decode(const std::vector<std::string>& args) {
    // LC_ALL=C runs the tool in the C locale, so its output does not follow the locale of the
    // machine running the tests. Each argument is quoted so that a path reaches the tool as a
    // single argument.
    std::string command = "LC_ALL=C " + Quoted(KELVOR1_DECODE);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    const RunResult result = RunCommand(command, *folder_);
    // QCOMPARE returns from the function it sits in when it fails, and a function returning
    // std::string cannot do that, so the check runs in an immediately called lambda. A failure is
    // recorded and the output is still returned.
    [&] { QCOMPARE(result.status, 0); }();
    return result.out;
  }

  std::string limits_, capture_;

 private slots:
  void init() { NewFolder(); }
  void cleanup() { CloseWindowAndFolder(); }

  void copyAsCsvIsWhatStatsWrites() {
    NewWindow();
    window_->MenuChannelStatistics()->trigger();
    StatisticsDialog* dialog = window_->StatisticsWindow();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->Table()->rowCount(), 67);
    // "--stats -" makes the tool write its CSV to the output read back here, and the bytes are
    // taken as Latin-1. The check for a row starting "Battery Volt," after a CRLF keeps the later
    // comparisons from passing on two empty texts.
    const QString expected =
        QString::fromLatin1(Decode({"--stats", "-", "--limits", limits_, capture_}));
    QVERIFY(expected.contains(QStringLiteral("\r\nBattery Volt,")));

    // The clipboard is cleared before each copy so the button's text cannot satisfy the Ctrl+C
    // check. For the key press to reach the table, the dialog must be active and the table focused
    // with a current cell.
    QApplication::clipboard()->clear();
    dialog->CopyButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), expected);
    QApplication::clipboard()->clear();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->Table()->setFocus();
    dialog->Table()->setCurrentCell(3, 3);
    QTest::keyClick(dialog->Table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected);
  }

  // Sorted by a column, the numbers in it run in order; as text "10" would come before "9"
  // and "-12.5" after "-5".
  void numericColumnsSortAsNumbers_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addRow("minimum ascending") << 3 << int(Qt::AscendingOrder);
    QTest::addRow("maximum ascending") << 4 << int(Qt::AscendingOrder);
    QTest::addRow("mean descending") << 5 << int(Qt::DescendingOrder);
  }
  void numericColumnsSortAsNumbers() {
    QFETCH(int, column);
    QFETCH(int, order);
    NewWindow();
    window_->MenuChannelStatistics()->trigger();
    QTableWidget* table = window_->StatisticsWindow()->Table();
    table->sortItems(column, Qt::SortOrder(order));
    std::vector<double> numbers;
    for (int row = 0; row < table->rowCount(); ++row) {
      bool ok = false;
      // Commas become points so a value written with a decimal comma still parses. Cells that do
      // not parse, such as names, are skipped.
      const double value = table->item(row, column)
                               ->text()
                               .replace(QLatin1Char(','), QLatin1Char('.'))
                               .toDouble(&ok);
      // Descending values are negated so one ascending check serves both orders: 5, 3, -1 becomes
      // -5, -3, 1.
      if (ok) numbers.push_back(order == Qt::AscendingOrder ? value : -value);
    }
    // More than 30 parsed numbers shows that most rows were compared. Differing ends show the
    // column was not constant, since a constant column would pass any sort.
    QVERIFY(numbers.size() > 30);
    QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
    QVERIFY(numbers.front() != numbers.back());
  }

  // Battery Volt's row carries the beacons outside its limits, counted as the CLI counts.
  void outsideLimitsFollowTheWindowsLimits() {
    NewWindow();
    window_->MenuChannelStatistics()->trigger();
    QTableWidget* table = window_->StatisticsWindow()->Table();
    const QList<QTableWidgetItem*> found =
        table->findItems(QStringLiteral("Battery Volt"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    const int row = found.front()->row();
    // red_low 7.95 lies below yellow_low 8.0, so every beacon under the red limit is also under
    // the yellow one. That is why column 9, taken here as the yellow count, must not be below
    // column 10.
    QVERIFY(table->item(row, 9)->text().toInt() > 0);
    QVERIFY(table->item(row, 10)->text().toInt() > 0);
    QVERIFY(table->item(row, 9)->text().toInt() >= table->item(row, 10)->text().toInt());
  }

  void healthIsWhatHealthPrints() {
    NewWindow();
    window_->MenuCaptureHealth()->trigger();
    HealthDialog* dialog = window_->HealthWindow();
    QVERIFY(dialog != nullptr);
    // The health text must name the capture's path, so an empty or generic output cannot match.
    // The dialog's text must then equal the tool's output character for character.
    const QString expected = QString::fromStdString(Decode({"--health", capture_}));
    QVERIFY(expected.contains(QString::fromStdString(capture_)));
    QCOMPARE(dialog->Text(), expected);
  }

  // On a screen wide enough for the table (the test's is 1920 pixels wide).
  void statisticsOpensWithEveryColumnInView() {
    NewWindow();
    window_->MenuChannelStatistics()->trigger();
    StatisticsDialog* dialog = window_->StatisticsWindow();
    QVERIFY(dialog != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* table = dialog->findChild<QTableWidget*>();
    const int last = table->columnCount() - 1;
    // The last column's right edge is its position in the viewport plus its width. An edge within
    // the viewport's width means every column shows without horizontal scrolling.
    const int rightEdge =
        table->horizontalHeader()->sectionViewportPosition(last) + table->columnWidth(last);
    QVERIFY2(rightEdge <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(rightEdge).arg(table->viewport()->width())));
  }

  void withoutABatchTheStatusLineSaysSo() {
    MakeWindow().SetProgramEnd([] {});
    window_->show();
    for (QAction* item : {window_->MenuChannelStatistics(), window_->MenuCaptureHealth()}) {
      // The status text is cleared before each trigger, so the second item's check cannot pass on
      // the first item's message. Without a batch, neither item may create its dialog.
      window_->Client()->SetStatusText("");
      item->trigger();
      QCOMPARE(QString::fromStdString(window_->Client()->StatusText()),
               QStringLiteral("no input file"));
    }
    QVERIFY(window_->StatisticsWindow() == nullptr);
    QVERIFY(window_->HealthWindow() == nullptr);
  }
};

// QTEST_MAIN supplies main() with a QApplication. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(StatisticsWindowTest)
#include "statistics_window_test.moc"

// "Open Kissfile" through the window with a scripted dialog: order, Cancel, a selection too
// long, a missing file, what runs between files, the chart's thinning and the view after a
// real batch; and the dialog and message box stand-ins themselves.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "platform/open_dialog_result.h"
#include "presentation/channel_table.h"
#include "qt/qt_chart.h"
#include "qt/qt_message_box.h"
#include "qt/qt_open_dialog.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"
#include "version/version.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

// Drives the main window's File -> Open command with a scripted open dialog, and also drives the
// real Qt dialog and message box that the window uses. The MainWindowFixture provides folder_,
// window_ and messages_.
class BatchTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  // Counts how often the window asked the scripted dialog for an answer. It is reset in init
  // because each test slot runs on the same test object.
  int dialogsShown_ = 0;

  // The dialog answers the given files of the test folder, or with an error.
  void Answer(const std::vector<std::string>& names) {
    // Names are resolved inside the test folder, and a name need not exist on disk.
    // aMissingSecondOfThreeEndsTheBatchSilently depends on that to put a missing file in the
    // selection.
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(folder_->PathOf(name));
    Answer(platform::FormatOpenDialogResult(paths));
  }
  void Answer(platform::OpenDialogResult result) {
    window_->SetOpenDialog([this, result] {
      ++dialogsShown_;
      return result;
    });
  }
  // A capture whose beacons carry the file's own hour, so the store shows what came from where.
  void WriteCapture(const std::string& name, int beacons, int hour) {
    // The hour becomes an offset in seconds, so a file written with hour 10 has beacons whose
    // reception times fall in hour 10. HourOf reads that hour back.
    folder_->Write(name, SampleCapture(beacons, hour * 3600));
  }
  int Count() { return window_->State().store.BeaconCount(); }
  std::string HourOf(int position) {
    // Takes characters 11 and 12 of the reception time. For example, "2017-06-03T10:00:00Z" gives
    // "10".
    return window_->State().store.At(position)->RxTime.substr(11, 2);
  }

 private slots:
  void init() {
    NewFolder();
    MakeWindow();
    // Reset after MakeWindow and before show, so no dialog call from an earlier slot is counted
    // here.
    dialogsShown_ = 0;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() { CloseWindowAndFolder(); }

  void aFirstBatchOf12ShowsBeacon1WithBatteryVoltSelected() {
    WriteCapture("pass.kss", 12, 10);
    Answer({"pass.kss"});
    window_->MenuFileOpen()->trigger();
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#1 / 12"));
    QCOMPARE(window_->Client()->ChartFrame()->title(), QStringLiteral("Battery Volt (V)"));
    // Channel 3 is the one selected and charted after a batch. Its value box alone is light
    // yellow, and every other box stays white.
    QVERIFY(window_->Client()->ChannelOption(3)->isChecked());
    for (int i = 0; i < beacon::kChannelCount; ++i) {
      QCOMPARE(window_->Client()->ValueBoxColour(i),
               i == 3 ? platform::kLightYellow : platform::kWhite);
    }
    const beacon::BeaconRecord first = *window_->State().store.At(1);
    // The reception time is shown without its trailing zone letter, so only the first 19
    // characters are compared, as in "2017-06-03T12:00:00".
    QCOMPARE(window_->Client()->ReceptionTime(), first.RxTime.substr(0, 19));
    QCOMPARE(window_->Client()->ValueBox(0)->text().toStdString(), [&] {
      char text[16];
      std::snprintf(text, sizeof text, "%.2f", first.Values[0]);
      std::string shown(text);
      // The expected text is two decimals with the locale's separator. For example, 3.14159
      // becomes "3.14", or "3,14" under a comma locale.
      std::replace(shown.begin(), shown.end(), '.', presentation::LocaleDecimalSeparator());
      return shown;
    }());
    QCOMPARE(window_->Client()->ChartWidget()->RowCount(), 12);
    QCOMPARE(window_->Client()->ChartWidget()->Type(), platform::ChartType::Bar2d);
    QCOMPARE(window_->Client()->StatusText(), folder_->PathOf("pass.kss"));
    QVERIFY(window_->MenuFileOpen()->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  void filesAreReadInCaseBlindOrder() {
    WriteCapture("B.kss", 1, 11);
    WriteCapture("a.kss", 1, 10);
    WriteCapture("c.kss", 1, 12);
    WriteCapture("log10.kss", 1, 13);
    WriteCapture("log9.kss", 1, 14);
    // The answer is deliberately unsorted. The window must sort it character by character,
    // ignoring case, and must not compare the numbers inside names. That is why "log10" comes
    // before "log9": '1' sorts before '9'.
    Answer({"c.kss", "log9.kss", "B.kss", "log10.kss", "a.kss"});
    window_->MenuFileOpen()->trigger();
    QCOMPARE(window_->State().fileList,
             (std::vector<std::string>{folder_->PathOf("a.kss"), folder_->PathOf("B.kss"),
                                       folder_->PathOf("c.kss"), folder_->PathOf("log10.kss"),
                                       folder_->PathOf("log9.kss")}));
    QCOMPARE(Count(), 5);
    // Each file carries its own hour, so positions 1, 2 and 4 come from a, B and log10. This
    // proves that the store was filled in the sorted order.
    QCOMPARE(HourOf(1), std::string("10"));
    QCOMPARE(HourOf(2), std::string("11"));
    QCOMPARE(HourOf(4), std::string("13"));
    // The input file is the last file read, not the first file listed.
    QCOMPARE(window_->State().inputFile, folder_->PathOf("log9.kss"));
  }

  void cancelBeforeAnySelectionReadsNothing() {
    Answer(platform::OpenDialogResult{platform::OpenDialogResult::kCancelled, {}});
    window_->MenuFileOpen()->trigger();
    // The dialog was consulted exactly once, and its Cancel left the store empty and raised no
    // message.
    QCOMPARE(dialogsShown_, 1);
    QCOMPARE(Count(), 0);
    QVERIFY(window_->State().fileList.empty());
    for (int i = 0; i < beacon::kChannelCount; ++i)
      QVERIFY(window_->Client()->ValueBox(i)->text().isEmpty());
    QVERIFY(messages_.shown.empty());
  }

  void cancelAfterABatchReadsTheSameFilesAgain() {
    WriteCapture("one.kss", 3, 10);
    WriteCapture("two.kss", 4, 11);
    Answer({"one.kss", "two.kss"});
    window_->MenuFileOpen()->trigger();
    QCOMPARE(Count(), 7);
    Answer(platform::OpenDialogResult{platform::OpenDialogResult::kCancelled, {}});
    window_->MenuFileOpen()->trigger();
    // Still 7 and not 14, so a Cancel after a batch re-reads the previous files into an emptied
    // store. It also moves the view back to the first beacon.
    QCOMPARE(Count(), 7);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#1 / 7"));
    QCOMPARE(window_->State().inputFile, folder_->PathOf("two.kss"));
  }

  void aSelectionTooLongIsRefusedWithItsMessage() {
    WriteCapture("one.kss", 3, 10);
    Answer({"one.kss"});
    window_->MenuFileOpen()->trigger();
    const std::vector<std::string> before = window_->State().fileList;

    std::vector<std::string> many;
    // 200 full paths are too many for one answer. FormatOpenDialogResult itself reports
    // kTooManyFiles, and the assertion below checks that before the window ever sees the result.
    for (int i = 0; i < 200; ++i)
      many.push_back(folder_->PathOf("capture-" + std::to_string(i) + ".kss"));
    const platform::OpenDialogResult tooLong = platform::FormatOpenDialogResult(many);
    QCOMPARE(tooLong.error, platform::OpenDialogResult::kTooManyFiles);
    Answer(tooLong);
    window_->MenuFileOpen()->trigger();
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text, std::string("Es wurden zu viele Dateien ausgewählt!"));
    QCOMPARE(messages_.shown[0].title, std::string("Kelvor1 Telemetry Decoder"));
    QVERIFY(messages_.shown[0].icon == platform::MessageIcon::None);
    // The file list from the earlier batch is kept, but the store is empty, so the refusal clears
    // the beacons shown.
    QCOMPARE(window_->State().fileList, before);
    QCOMPARE(Count(), 0);
  }

  void aMissingSecondOfThreeEndsTheBatchSilently() {
    WriteCapture("a.kss", 2, 10);
    WriteCapture("c.kss", 3, 12);
    Answer({"a.kss", "b.kss", "c.kss"});  // b.kss does not exist
    window_->MenuFileOpen()->trigger();
    // Reading stops at the missing b.kss, so c.kss is never read. Both beacons come from a.kss, as
    // hour 10 at position 2 shows.
    QCOMPARE(Count(), 2);
    QCOMPARE(HourOf(2), std::string("10"));
    // The missing file is the last input file and is what the status line shows. No message box
    // appears, and the busy cursor and the menu item are restored.
    QCOMPARE(window_->State().inputFile, folder_->PathOf("b.kss"));
    QCOMPARE(window_->Client()->StatusBox()->text().toStdString(), folder_->PathOf("b.kss"));
    QVERIFY(messages_.shown.empty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(window_->MenuFileOpen()->isEnabled());
  }

  // Between two files the window runs what waits: the status line already shows the next
  // file, a second "Open Kissfile" is refused, and a channel click sees the beacons so far.
  void eventsBetweenFilesSeeTheBatchSoFar() {
    WriteCapture("a.kss", 2, 10);
    WriteCapture("b.kss", 5, 11);
    Answer({"a.kss", "b.kss"});
    std::vector<std::string> statusSeen;
    std::vector<int> countSeen;
    bool openEnabled = true;
    int chartRowsAfterClick = -1;
    QTimer probe;
    // A zero-interval timer fires each time the batch lets events run. Each tick records the
    // status text, the beacon count and whether Open is enabled, then tries to start a second
    // batch.
    connect(&probe, &QTimer::timeout, this, [&] {
      statusSeen.push_back(window_->Client()->StatusText());
      countSeen.push_back(Count());
      openEnabled = openEnabled && window_->MenuFileOpen()->isEnabled();
      window_->OpenKissfiles();  // ignored while the batch runs
      // On the second tick, a.kss has been read, so a click on channel 7 must chart exactly its 2
      // beacons.
      if (countSeen.size() == 2) {
        QTest::mouseClick(window_->Client()->ChannelOption(7), Qt::LeftButton);
        chartRowsAfterClick = window_->Client()->ChartWidget()->RowCount();
      }
    });
    probe.start(0);
    window_->MenuFileOpen()->trigger();
    probe.stop();

    QCOMPARE(statusSeen,
             (std::vector<std::string>{folder_->PathOf("a.kss"), folder_->PathOf("b.kss")}));
    // The first tick comes before a.kss is read, yet the status line already names it. The second
    // tick sees a.kss's 2 beacons while naming b.kss.
    QCOMPARE(countSeen, (std::vector<int>{0, 2}));
    QVERIFY(!openEnabled);
    // Still one dialog call: the OpenKissfiles calls made from the probe never reached the dialog.
    QCOMPARE(dialogsShown_, 1);
    QCOMPARE(chartRowsAfterClick, 2);
    // The end of the last file selects channel 3 again.
    QCOMPARE(window_->View().SelectedChannel(), 3);
    QCOMPARE(Count(), 7);
  }

  void theChartThinsItsLabelsAbove40Beacons_data() {
    QTest::addColumn<int>("beacons");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("every");
    // Up to 40 beacons the chart scales its own labels. Above 40, the last column gives the number
    // of divisions between labels and between ticks, for example 140 beacons give every 4th row.
    QTest::newRow("40") << 40 << true << 0;
    QTest::newRow("41") << 41 << false << 1;
    QTest::newRow("60") << 60 << false << 2;
    QTest::newRow("100") << 100 << false << 2;
    QTest::newRow("101") << 101 << false << 3;
    QTest::newRow("140") << 140 << false << 4;
    QTest::newRow("1000") << 1000 << false << 25;
  }
  void theChartThinsItsLabelsAbove40Beacons() {
    QFETCH(int, beacons);
    QFETCH(bool, automatic);
    QFETCH(int, every);
    WriteCapture("pass.kss", beacons, 9);
    Answer({"pass.kss"});
    window_->MenuFileOpen()->trigger();
    const qt::QtChart& chart = *window_->Client()->ChartWidget();
    QCOMPARE(chart.RowCount(), beacons);
    QCOMPARE(chart.AutoScaling(), automatic);
    if (!automatic) {
      QCOMPARE(chart.DivisionsPerLabel(), every);
      QCOMPARE(chart.DivisionsPerTick(), every);
      const QList<double> ticks = chart.TickRows();
      // Ticks start at row 1 and are spaced by the same step as the labels.
      QCOMPARE(ticks.front(), 1.0);
      QCOMPARE(ticks[1] - ticks[0], static_cast<double>(every));
    }
    // Every row holds its beacon's value and time of day, however the labels are thinned.
    const beacon::BeaconRecord last = *window_->State().store.At(beacons);
    QCOMPARE(chart.Value(beacons), last.Values[3]);
    // The label is the time-of-day part of the reception time, characters 11 to 18, such as
    // "12:00:00".
    QCOMPARE(chart.Label(beacons), last.RxTime.substr(11, 8));
  }

  // The real stand-ins: the dialog lists the three filters and answers folder and names;
  // the refusal's message box has no icon and the program's title.
  void theFileDialogOffersThreeFiltersAndAnswersFolderAndNames() {
    WriteCapture("a.kss", 1, 10);
    WriteCapture("b.kss", 1, 10);
    // A file with no extension is written so that the "All Files (*.*)" filter can be shown to
    // list it.
    folder_->Write("noextension", Bytes{});
    QStringList filtersSeen;
    bool plainFileListed = false;
    // ShowOpenFilesDialog blocks in the dialog's own event loop. This zero-delay shot runs inside
    // that loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      filtersSeen = dialog->nameFilters();
      dialog->setDirectory(QString::fromStdString(folder_->Path().string()));
      // The user picks "All Files (*.*)" in the type box: a name without a dot is offered.
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types != nullptr);
      types->setFocus();
      // End selects the last entry of the type box, the "All Files (*.*)" filter.
      QTest::keyClick(types, Qt::Key_End);
      QCOMPARE(types->currentText(), QStringLiteral("All Files (*.*)"));
      auto* model = dialog->findChild<QFileSystemModel*>();
      QVERIFY(model != nullptr);
      const QString plain = QString::fromStdString(folder_->PathOf("noextension"));
      QTRY_VERIFY(model->index(plain).isValid());
      // The filter's pattern is applied as "*", so the file without a dot is listed and enabled.
      plainFileListed = (model->flags(model->index(plain)) & Qt::ItemIsEnabled) &&
                        model->nameFilters() == QStringList{"*"};
      dialog->selectFile(QStringLiteral("\"a.kss\" \"b.kss\""));
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog checks the selection first
    });
    const platform::OpenDialogResult result = qt::ShowOpenFilesDialog(window_.get());
    QCOMPARE(filtersSeen,
             (QStringList{"Log Files (*.kss)", "Text Files (*.txt)", "All Files (*.*)"}));
    QVERIFY(plainFileListed);
    QCOMPARE(result.error, 0);
    const std::string folder = folder_->Path().string();
    // The answer is the folder, then each chosen name, all separated by NUL characters. The dialog
    // may return the two names in either order, so both orders are accepted.
    QVERIFY(result.fileName == folder + std::string(1, '\0') + "a.kss" + '\0' + "b.kss" ||
            result.fileName == folder + std::string(1, '\0') + "b.kss" + '\0' + "a.kss");
  }

  void theFileDialogReportsCancel() {
    QTimer::singleShot(0, this, [] {
      // Guarded so that if no modal widget is active, the shot does nothing.
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        qobject_cast<QDialog*>(dialog)->reject();
      }
    });
    const platform::OpenDialogResult result = qt::ShowOpenFilesDialog(window_.get());
    QCOMPARE(result.error, platform::OpenDialogResult::kCancelled);
    QVERIFY(result.fileName.empty());
  }

  void theMessageBoxHasNoIconAndTheProgramTitle() {
    // Starts as Critical so that, if the box never appeared, the NoIcon comparison below fails.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QString title, text;
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      icon = box->icon();
      title = box->windowTitle();
      text = box->text();
      box->accept();
    });
    qt::QtMessageBoxHost(window_.get())
        .ShowMessage("Es wurden zu viele Dateien ausgewählt!", platform::MessageIcon::None,
                     kProgramTitle);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(title, QStringLiteral("Kelvor1 Telemetry Decoder"));
    // The escaped form checks that the UTF-8 literal passed to ShowMessage reaches Qt as the same
    // text.
    QCOMPARE(text, QStringLiteral("Es wurden zu viele Dateien ausgew\u00E4hlt!"));
  }
};

QTEST_MAIN(BatchTest)
#include "batch_test.moc"

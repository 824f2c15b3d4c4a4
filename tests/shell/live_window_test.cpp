// "Receive from TNC…" through the real window from a KISS server on a free loopback port:
// the grid, position and chart follow the beacons (End follows again at once), a new
// reception starts empty, the menu while receiving and after, the recording as the batch's
// file, coalesced refreshes, peer timestamps and lost connections.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/capture_add.h"
#include "archive/sqlite_archive.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "live/live_test_support.h"
#include "qt/qt_chart.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;
using kelvor::live::testing_support::LocalServer;

namespace {

Bytes Beacons(int first, int count) {
  Bytes out;
  for (int k = first; k < first + count; ++k) {
    const Bytes frame = KissFrame(SampleBeacon(k));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

void Write(QTcpSocket* socket, const Bytes& bytes) {
  QVERIFY(socket != nullptr);
  live::testing_support::Send(*socket, bytes);
}

std::vector<std::string> RxTimes(const app::ProgramState& state) {
  std::vector<std::string> times;
  for (std::size_t i = 0; i < state.capture.rxTimeList.Count(); ++i) {
    times.push_back(state.capture.rxTimeList.Entry(i));
  }
  return times;
}

// The user's data folder, and with it the archive, in a test's own folder while it runs.
class DataHome {
 public:
  explicit DataHome(const std::string& folder) : saved_(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder));
  }
  ~DataHome() { qputenv("XDG_DATA_HOME", saved_); }

 private:
  QByteArray saved_;
};

LiveTiming AtOneSecond(LiveTiming timing) {
  timing.clock = [] {
    using namespace std::chrono;
    return system_clock::time_point(sys_days(year{2026} / 12 / 13) + hours(1) + minutes(42) +
                                    seconds(7));
  };
  return timing;
}

int LineCount(const std::string& path) {
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

class LiveWindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  std::unique_ptr<LocalServer> server_;
  QPointer<QTcpSocket> peer_;
  Bytes greeting_;  // what the server sends as soon as the window connects
  std::string recording_;

  app::ProgramState& State() { return window_->State(); }
  int Count() { return State().store.BeaconCount(); }
  std::string Status() { return window_->Client()->StatusBox()->text().toStdString(); }
  std::string Peer() { return "127.0.0.1:" + std::to_string(server_->Port()); }

  LiveTiming Quick() {
    LiveTiming timing;
    timing.refreshInterval = std::chrono::milliseconds(20);
    timing.reconnect.firstPause = std::chrono::milliseconds(200);
    return timing;
  }

  // Starts as the menu does, the dialog answering the local server and the recording.
  void Receive(bool addToArchive = true) {
    window_->SetReceiveDialog([this, addToArchive] {
      ReceiveChoices choices;
      choices.tnc.host = "127.0.0.1";
      choices.tnc.port = server_->Port();
      choices.recordPath = recording_;
      choices.addToArchive = addToArchive;
      return std::optional<ReceiveChoices>(choices);
    });
    window_->MenuFileReceive()->trigger();
  }
  // Waits until the view shows count beacons with the position at position.
  bool Shows(int position, int count, int timeoutMs = 10000) {
    return QTest::qWaitFor(
        [&] { return State().position.Max() == count && State().position.Value() == position; },
        timeoutMs);
  }

 private slots:
  void init() {
    NewFolder();
    recording_ = folder_->PathOf("live.kss");
    greeting_.clear();
    server_ = std::make_unique<LocalServer>([this](QTcpSocket& socket, int) {
      peer_ = &socket;
      if (!greeting_.empty()) live::testing_support::Send(socket, greeting_);
    });
    MakeWindow().SetLiveTiming(Quick());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    window_.reset();
    server_.reset();
    CloseWindowAndFolder();
  }

  void beaconsReceivedFillTheGridThePositionAndTheChart() {
    greeting_ = Beacons(0, 5);
    Receive();
    QVERIFY(Shows(5, 5));
    qt::QtChart* chart = window_->Client()->ChartWidget();
    // A window that never showed a channel starts with "Battery Volt", as a batch does.
    QCOMPARE(window_->View().SelectedChannel(), 3);
    QVERIFY(window_->Client()->ChannelOption(3)->isChecked());
    QVERIFY(QTest::qWaitFor([&] { return chart->RowCount() == 5; }));
    for (int row = 1; row <= 5; ++row)
      QCOMPARE(chart->Value(row), State().store.At(row)->Values[3]);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#5 / 5"));
    QCOMPARE(window_->Client()->PositionScrollBar()->value(), 5);
    QCOMPARE(window_->Client()->BeaconText(), State().store.At(5)->BeaconText);
    QVERIFY(
        QTest::qWaitFor([&] { return Status() == Peer() + ": receiving, frames 5, beacons 5"; }));
  }

  void aNewLiveBatchEmptiesTheGridAndKeepsTheChosenChannel() {
    window_->OpenFiles({folder_->Write("pass.kss", SampleCapture(4))});
    QCOMPARE(Count(), 4);
    window_->Client()->PositionScrollBar()->setValue(4);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#4 / 4"));
    window_->Client()->ChannelOption(7)->click();
    Receive();
    QVERIFY(window_->Receiving());
    QCOMPARE(Count(), 0);
    // No beacon yet: nothing of the batch before stays on show.
    QCOMPARE(window_->Client()->PositionBox()->text(), QString());
    QCOMPARE(window_->Client()->ReceptionTime(), std::string());
    QCOMPARE(window_->Client()->BeaconText(), std::string());
    QCOMPARE(State().fileList, std::vector<std::string>{recording_});
    for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
      QCOMPARE(window_->Client()->ValueBox(channel)->text(), QString());
    }
    QCOMPARE(window_->View().SelectedChannel(), 7);
    QVERIFY(window_->Client()->ChannelOption(7)->isChecked());
    QCOMPARE(window_->Client()->ChartWidget()->RowCount(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !peer_.isNull(); }));
    Write(peer_, Beacons(0, 1));
    QVERIFY(Shows(1, 1));
    QVERIFY(QTest::qWaitFor([&] { return window_->Client()->ChartWidget()->RowCount() == 1; }));
    QCOMPARE(window_->Client()->ChartWidget()->Value(1), State().store.At(1)->Values[7]);
  }

  void theMenuWhileReceivingAndAfterStop() {
    int openDialogs = 0;
    window_->SetOpenDialog([&] {
      ++openDialogs;
      return platform::OpenDialogResult{platform::OpenDialogResult::kCancelled, ""};
    });
    QCOMPARE(ShownText(window_->MenuFileReceive()), QStringLiteral("Receive from TNC…"));
    QVERIFY(window_->MenuFileOpen()->isEnabled());

    greeting_ = Beacons(0, 2);
    Receive();
    QVERIFY(window_->Receiving());
    QCOMPARE(ShownText(window_->MenuFileReceive()), QStringLiteral("Stop receiving"));
    QVERIFY(!window_->MenuFileOpen()->isEnabled());
    // A range cannot be opened into a live batch either; adding to the archive still works.
    QVERIFY(!window_->MenuFileArchiveOpen()->isEnabled());
    QVERIFY(window_->MenuFileArchiveAdd()->isEnabled());
    QVERIFY(window_->MenuFileReceive()->isEnabled());
    // Its letter is its own in the File menu, as the item it replaces.
    QList<QKeySequence> letters;
    for (const QAction* item : window_->menuBar()->actions().at(0)->menu()->actions()) {
      const QKeySequence letter = QKeySequence::mnemonic(item->text());
      QVERIFY2(!letters.contains(letter), qPrintable(item->text()));
      letters << letter;
    }
    // Open Kissfile is refused however it is asked for, also by a key or a start-up file.
    window_->OpenKissfiles();
    QCOMPARE(openDialogs, 0);
    QVERIFY(Shows(2, 2));

    window_->MenuFileReceive()->trigger();
    QVERIFY(!window_->Receiving());
    QCOMPARE(ShownText(window_->MenuFileReceive()), QStringLiteral("Receive from TNC…"));
    QVERIFY(window_->MenuFileOpen()->isEnabled());
    QVERIFY(window_->MenuFileArchiveOpen()->isEnabled());
    QCOMPARE(Status(), Peer() + ": stopped, frames 2, beacons 2");
    QVERIFY(QTest::qWaitFor(
        [&] { return peer_.isNull() || peer_->state() != QAbstractSocket::ConnectedState; }));
    // Stopped, the window takes no more frames and the batch stays as it was.
    QCOMPARE(Count(), 2);
    QCOMPARE(State().fileList, std::vector<std::string>{recording_});
    window_->MenuFileOpen()->trigger();
    QCOMPARE(openDialogs, 1);
  }

  void theViewFollowsOnlyFromTheNewest_data() {
    QTest::addColumn<int>("stepTo");  // 0: the user stays where the view put them
    QTest::addColumn<int>("expected");
    QTest::newRow("at the newest") << 0 << 8;
    QTest::newRow("stepped back one") << 4 << 4;
    QTest::newRow("at the first") << 1 << 1;
    QTest::newRow("back at the newest") << 5 << 8;
  }
  void theViewFollowsOnlyFromTheNewest() {
    QFETCH(int, stepTo);
    QFETCH(int, expected);
    greeting_ = Beacons(0, 5);
    Receive();
    QVERIFY(Shows(5, 5));
    if (stepTo > 0) {
      // As the scroll bar's widget hands a chosen position to the model.
      window_->Client()->PositionScrollBar()->setValue(stepTo == 5 ? 1 : stepTo);
      if (stepTo == 5) window_->Client()->PositionScrollBar()->setValue(5);
      QCOMPARE(State().position.Value(), stepTo);
    }
    Write(peer_, Beacons(5, 3));
    QVERIFY(Shows(expected, 8));
    QCOMPARE(window_->Client()->PositionBox()->text(), QString("#%1 / 8").arg(expected));
    QCOMPARE(window_->Client()->BeaconText(), State().store.At(expected)->BeaconText);
  }

  // The user goes back, beacons arrive, and End is pressed before the view's refresh: the
  // view follows the newest again, however the maximum grew meanwhile.
  void endFollowsAgainWhileBeaconsWaitForTheRefresh() {
    LiveTiming timing = Quick();
    timing.refreshInterval = std::chrono::milliseconds(1000);
    window_->SetLiveTiming(timing);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    greeting_ = Beacons(0, 5);
    Receive();
    QVERIFY(Shows(5, 5));
    window_->Client()->PositionScrollBar()->setValue(2);
    QCOMPARE(State().position.Value(), 2);
    for (int round = 1; round <= 3; ++round) {
      const int count = 5 + 3 * round;
      Write(peer_, Beacons(count - 3, 3));
      QVERIFY(QTest::qWaitFor([&] { return Count() == count; }));
      QTest::keyClick(window_->Client()->ChannelOption(3), Qt::Key_End);
      QVERIFY2(Shows(count, count, 5000), qPrintable(window_->Client()->PositionBox()->text()));
      QCOMPARE(window_->Client()->PositionBox()->text(), QString("#%1 / %1").arg(count));
      if (round < 3) window_->Client()->PositionScrollBar()->setValue(count - 1);
    }
  }

  void theChosenChannelStaysChosenAndItsChartGrows() {
    greeting_ = Beacons(0, 4);
    Receive();
    QVERIFY(Shows(4, 4));
    window_->Client()->ChannelOption(7)->click();
    const std::string title = window_->Client()->ChartCaption();
    Write(peer_, Beacons(4, 6));
    QVERIFY(Shows(10, 10));
    qt::QtChart* chart = window_->Client()->ChartWidget();
    QVERIFY(QTest::qWaitFor([&] { return chart->RowCount() == 10; }));
    QCOMPARE(window_->View().SelectedChannel(), 7);
    QVERIFY(window_->Client()->ChannelOption(7)->isChecked());
    QCOMPARE(window_->Client()->ChartCaption(), title);
    for (int row = 1; row <= 10; ++row)
      QCOMPARE(chart->Value(row), State().store.At(row)->Values[7]);
  }

  void theRecordingIsTheBatchsFileAndLoadsBackTheSame() {
    // Every beacon arrives in one second, so the times are known.
    LiveTiming timing = Quick();
    timing.clock = [] {
      using namespace std::chrono;
      return system_clock::time_point(sys_days(year{2026} / 12 / 13) + hours(1) + minutes(42) +
                                      seconds(7));
    };
    window_->SetLiveTiming(timing);
    // A station's own time frame and a frame that is no beacon come through as well.
    greeting_ = Concat({KissFrame(TimeFrame("2026-12-13 01:40:00")), Beacons(0, 3),
                        KissFrame(BytesOf("not a beacon")), Beacons(3, 3)});
    Receive();
    QVERIFY(Shows(6, 6));
    window_->MenuFileReceive()->trigger();
    QVERIFY(!window_->Receiving());

    QCOMPARE(State().fileList, std::vector<std::string>{recording_});
    QCOMPARE(State().inputFile, recording_);
    window_->WriteTLMFile()->trigger();
    window_->WriteCSVFile()->trigger();
    QVERIFY(std::filesystem::exists(folder_->PathOf("live.tlm")));
    QCOMPARE(LineCount(folder_->PathOf("live.csv")), 1 + 6);

    std::vector<beacon::BeaconRecord> live;
    for (int position = 1; position <= 6; ++position) live.push_back(*State().store.At(position));
    const std::vector<std::string> rxTimes = RxTimes(State());

    MainWindow loaded;
    loaded.SetMessageBoxHost(&messages_);
    loaded.OpenFiles({recording_});
    QCOMPARE(loaded.State().store.BeaconCount(), 6);
    for (int position = 1; position <= 6; ++position) {
      const beacon::BeaconRecord again = *loaded.State().store.At(position);
      const beacon::BeaconRecord& shown = live[static_cast<std::size_t>(position - 1)];
      QCOMPARE(again.RxTime, shown.RxTime);
      QCOMPARE(again.BeaconText, shown.BeaconText);
      QVERIFY(again.Values == shown.Values);
    }
    // Every beacon carries its arrival second, not the station's older time frame.
    for (const beacon::BeaconRecord& record : live)
      QCOMPARE(record.RxTime, std::string("2026-12-13 01:42:07"));
    QCOMPARE(RxTimes(loaded.State()), rxTimes);
  }

  void receivedFramesGoIntoTheArchiveWhenChosen_data() {
    QTest::addColumn<bool>("add");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
  }
  void receivedFramesGoIntoTheArchiveWhenChosen() {
    QFETCH(bool, add);
    const DataHome home(folder_->PathOf("data"));
    const std::string archivePath = folder_->PathOf("data/kelvor1/archive.sqlite");
    window_->SetLiveTiming(AtOneSecond(Quick()));
    greeting_ = Concat({Beacons(0, 3), KissFrame(BytesOf("not a beacon")), Beacons(3, 2)});
    Receive(add);
    QVERIFY(Shows(5, 5));
    window_->MenuFileReceive()->trigger();
    QVERIFY(!window_->Receiving());
    if (!add) {
      QVERIFY(!std::filesystem::exists(archivePath));
      return;
    }
    const std::unique_ptr<archive::Archive> store = archive::OpenSqliteArchive(archivePath);
    std::vector<std::string> times;
    store->ForEach({true, {}, {}, {}},
                   [&](const archive::RangeBeacon& beacon) { times.push_back(beacon.timeText); });
    QCOMPARE(times, std::vector<std::string>(5, "2026-12-13 01:42:07"));
    // The recording added afterwards brings nothing new: the same beacons, the same times.
    const archive::CaptureCounts again = archive::AddCapture(*store, recording_);
    QCOMPARE(again.beacons, 5u);
    QCOMPARE(again.added, 0u);
  }

  void anArchiveThatCannotBeMadeIsAReasonInOurWords() {
    const DataHome home(folder_->PathOf("data"));
    std::filesystem::create_directories(folder_->PathOf("data"));
    // Where the archive's folder should be, a file.
    std::ofstream(folder_->PathOf("data/kelvor1"), std::ios::binary) << "x";
    greeting_ = Beacons(0, 3);
    Receive();
    QVERIFY(Shows(3, 3));
    QVERIFY2(QTest::qWaitFor([&] {
               return Status().find("its folder " + folder_->PathOf("data/kelvor1") +
                                    " does not exist and could not be made") != std::string::npos;
             }),
             Status().c_str());
    QVERIFY2(Status().find("unable to open") == std::string::npos, Status().c_str());
    QVERIFY(window_->Receiving());
  }

  void aForeignArchiveIsAReasonAndTheRecordingGoesOn() {
    const DataHome home(folder_->PathOf("data"));
    std::filesystem::create_directories(folder_->PathOf("data/kelvor1"));
    const std::string archivePath = folder_->PathOf("data/kelvor1/archive.sqlite");
    const std::string before = "time,value\n2026-12-01,4.2\n";
    std::ofstream(archivePath, std::ios::binary) << before;
    greeting_ = Beacons(0, 3);
    Receive();
    QVERIFY(Shows(3, 3));
    QVERIFY(QTest::qWaitFor(
        [&] { return Status().find("not a Kelvor1 archive") != std::string::npos; }));
    QVERIFY(window_->Receiving());
    QVERIFY(Status().starts_with(Peer() + ": receiving, frames 3, beacons 3"));
    Write(peer_, Beacons(3, 2));
    QVERIFY(Shows(5, 5));
    window_->MenuFileReceive()->trigger();
    QCOMPARE(window_->Live()->Session(), nullptr);
    MainWindow loaded;
    loaded.SetMessageBoxHost(&messages_);
    loaded.OpenFiles({recording_});
    QCOMPARE(loaded.State().store.BeaconCount(), 5);
    std::ifstream in(archivePath, std::ios::binary);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
             before);
  }

  void manyBeaconsAreRefreshedAtMostOncePerInterval() {
    constexpr int kBeacons = 300;
    constexpr int kIntervalMs = 100;
    LiveTiming timing = Quick();
    timing.refreshInterval = std::chrono::milliseconds(kIntervalMs);
    window_->SetLiveTiming(timing);
    // A trickle of small writes, so the beacons arrive in many blocks, not one.
    int sent = 0;
    QTimer sender;
    sender.setInterval(1);
    connect(&sender, &QTimer::timeout, [&] {
      if (peer_.isNull() || sent == kBeacons) return;
      Write(peer_, Beacons(sent, 2));
      sent += 2;
    });
    QElapsedTimer elapsed;
    elapsed.start();
    Receive();
    sender.start();
    QVERIFY(Shows(kBeacons, kBeacons, 60000));
    const qint64 ms = elapsed.elapsed();
    const int refreshes = window_->Live()->ViewRefreshes();
    qInfo("%d beacons in %lld ms: %d view refreshes", kBeacons, ms, refreshes);
    // Never more often than the interval allows, and far fewer than one per beacon.
    QVERIFY(refreshes <= ms / kIntervalMs + 1);
    QVERIFY(refreshes <= kBeacons / 10);
    QCOMPARE(window_->Client()->ChartWidget()->RowCount(), kBeacons);
  }

  void peerTimestampsCountLiveWhenConfIniSaysSo_data() {
    QTest::addColumn<bool>("peerTimestamps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("PEER_TIMESTAMPS = YES") << true << QStringLiteral("2026-12-13 01:42:05");
    QTest::newRow("without the key") << false << QString();
  }
  void peerTimestampsCountLiveWhenConfIniSaysSo() {
    QFETCH(bool, peerTimestamps);
    QFETCH(QString, expected);
    State().capture.peerTimestamps = peerTimestamps;
    using namespace std::chrono;
    const sys_days day = year{2026} / 12 / 13;
    const auto at = day + hours(1) + minutes(42) + seconds(5) + milliseconds(250);
    const auto ms =
        static_cast<std::uint64_t>(duration_cast<milliseconds>(at.time_since_epoch()).count());
    Bytes frame{0x09};
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<std::uint8_t>(ms >> shift));
    greeting_ = KissFrame(frame);
    Receive();
    QVERIFY(
        QTest::qWaitFor([&] { return Status() == Peer() + ": receiving, frames 1, beacons 0"; }));
    QCOMPARE(QString::fromStdString(State().capture.lastRxTime), expected);
  }

  void aLostConnectionSaysReconnectingAndKeepsTheBeacons() {
    // The first pause as the window has it: the countdown stays on show long enough to be
    // seen by a refresh every 20 ms, even on a busy machine.
    LiveTiming timing = Quick();
    timing.reconnect.firstPause = std::chrono::seconds(1);
    window_->SetLiveTiming(timing);
    greeting_ = Beacons(0, 2);
    Receive();
    QVERIFY(Shows(2, 2));
    peer_->disconnectFromHost();
    QVERIFY(QTest::qWaitFor(
        [&] { return Status().find(": reconnecting in 1 s") != std::string::npos; }));
    QCOMPARE(Status().rfind(Peer() + ": reconnecting in 1 s", 0), std::size_t{0});
    QCOMPARE(Count(), 2);
    QVERIFY(window_->Receiving());
    QCOMPARE(ShownText(window_->MenuFileReceive()), QStringLiteral("Stop receiving"));
    // The server is still there: the window reconnects on its own and goes on counting.
    greeting_ = Beacons(2, 1);
    QVERIFY(QTest::qWaitFor([&] { return server_->Accepted() == 2; }));
    QVERIFY(Shows(3, 3));
    QVERIFY(
        QTest::qWaitFor([&] { return Status() == Peer() + ": receiving, frames 3, beacons 3"; }));
  }

  void aRecordingThatCannotBeOpenedStartsNothing() {
    const std::string capture = folder_->Write("pass.kss", SampleCapture(4));
    window_->OpenFiles({capture});
    QCOMPARE(Count(), 4);
    recording_ = folder_->Path().string();  // a folder, not a file
    Receive();
    QVERIFY(!window_->Receiving());
    QCOMPARE(ShownText(window_->MenuFileReceive()), QStringLiteral("Receive from TNC…"));
    QVERIFY(window_->MenuFileOpen()->isEnabled());
    QCOMPARE(Status().rfind(recording_ + " could not be opened: ", 0), std::size_t{0});
    // The batch on show is left as it was, and no connection was made.
    QCOMPARE(Count(), 4);
    QCOMPARE(State().fileList, std::vector<std::string>{capture});
    QCOMPARE(server_->Accepted(), 0);
  }
};

QTEST_MAIN(LiveWindowTest)
#include "live_window_test.moc"

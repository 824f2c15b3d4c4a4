// Forwarding through the real window against a local HTTP server: the "Forwarding…" menu
// item, start-up with saved settings, batch loads and live reception feeding the forwarder,
// and the counts (per batch or reception, a dry run's as written) and refusals on the status
// line, the counts ahead of the reasons.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "forward/forward_settings_store.h"
#include "forward/local_http_server.h"
#include "live/live_test_support.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"
#include "shell/text_fit.h"
#include "version/version.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;
using kelvor::forward::testing_::Answer;
using kelvor::forward::testing_::LocalHttpServer;
using kelvor::live::testing_support::LocalServer;
using kelvor::sids::ForwardSettings;

class ForwardingWindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  std::unique_ptr<LocalHttpServer> http_;

  sids::ForwardSettings Complete() const {
    sids::ForwardSettings settings;
    settings.enabled = true;
    settings.urls = {http_->Url()};
    settings.callsign = "QZ9QZ";
    settings.latitude = 49.73145;
    settings.longitude = 8.95564;
    settings.noradId = 99123;
    return settings;
  }
  void Save(const sids::ForwardSettings& settings) {
    QString error;
    QVERIFY2(forward::SaveForwardSettings(settings, error), qPrintable(error));
  }
  // A new window, as the program starts: it reads the saved forwarding settings. The
  // earlier one ends first, as its program would: two at once would share one data folder.
  void OpenWindow() {
    MakeWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void Load(const std::string& path) { window_->OpenFiles({path}); }
  QString Status() const { return window_->Client()->StatusBox()->text(); }
  qsizetype Requests() const { return http_->Requests().size(); }
  // Waits until the forwarder has nothing left queued, then a little more, so a request
  // that should not have been sent would have arrived.
  void Settle() {
    if (forward::Forwarder* forwarder = window_->Forwarder()) {
      QVERIFY(QTest::qWaitFor([forwarder] { return forwarder->Drained(); }, 5000));
    }
    QTest::qWait(100);
  }
  static QByteArray HexOf(const Bytes& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()) + 1,
                      static_cast<qsizetype>(frame.size()) - 1)
        .toHex()
        .toUpper();
  }
  // The whole request body the settings of Complete() give a beacon at a timestamp.
  QByteArray Body(const Bytes& frame, const QByteArray& timestamp) const {
    return "noradID=99123&source=QZ9QZ&timestamp=" + timestamp + "&frame=" + HexOf(frame) +
           "&locator=longLat&longitude=8.95564E&latitude=49.73145N&version=" + kProgramVersion;
  }
  // A beacon before any time frame (its time is unknown), then 8 beacons with times.
  std::string CaptureOf9() {
    Bytes bytes = KissFrame(SampleBeacon(100));
    const Bytes timed = SampleCapture(8);
    bytes.insert(bytes.end(), timed.begin(), timed.end());
    return folder_->Write("pass.kss", bytes);
  }

 private slots:
  void init() {
    NewFolder();
    std::filesystem::create_directories(folder_->PathOf("config"));
    std::filesystem::create_directories(folder_->PathOf("data"));
    // The settings, the sent memory and the queue of each case in its own folders.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder_->PathOf("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder_->PathOf("data")));
    http_ = std::make_unique<LocalHttpServer>();
    QVERIFY(http_->Listening());
  }
  void cleanup() {
    window_.reset();
    http_.reset();
    CloseWindowAndFolder();
  }

  void aBatchSendsEveryTimedBeaconOnceAcrossLoadsAndRestarts() {
    Save(Complete());
    OpenWindow();
    QVERIFY(window_->Forwarder() != nullptr);
    const std::string path = CaptureOf9();
    Load(path);
    QCOMPARE(window_->State().store.BeaconCount(), 9);
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), qsizetype{8}, 5000);
    Settle();
    QSet<QByteArray> bodies;
    for (const auto& request : http_->Requests()) bodies.insert(request.body);
    QCOMPARE(bodies.size(), qsizetype{8});
    // The first timed beacon goes with the capture's first time; the one before it not at all.
    QVERIFY(bodies.contains(Body(SampleBeacon(0), "2017-06-03T12%3A00%3A00.000Z")));
    for (const QByteArray& body : bodies) {
      QVERIFY(!body.contains(HexOf(SampleBeacon(100))));
    }
    QCOMPARE(Status(),
             QString::fromStdString(path) + QStringLiteral(" — forwarded 8, queued 0, refused 0"));

    // Again: nothing new, and the untimed beacon does not take the last load's time.
    Load(path);
    Settle();
    QCOMPARE(Requests(), qsizetype{8});

    // The sent memory is on disk: a new run sends none of them again.
    OpenWindow();
    Load(path);
    Settle();
    QCOMPARE(Requests(), qsizetype{8});
    QCOMPARE(window_->State().store.BeaconCount(), 9);
  }

  void aRefusalShowsItsReasonBesideTheCounts() {
    http_->AnswerAlways(Answer{400, "frame rejected"});
    Save(Complete());
    OpenWindow();
    const std::string path = CaptureOf9();
    Load(path);
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), qsizetype{8}, 5000);
    Settle();
    // The counts first, then the reason.
    QCOMPARE(Status(), QString::fromStdString(path) +
                           QStringLiteral(" — forwarded 0, queued 0, refused 8; refused: ") +
                           QString::fromStdString(http_->Url()) +
                           QStringLiteral(": HTTP 400: frame rejected"));
  }

  // Another program forwarding from the data folder: the window sends nothing and says why.
  void anotherForwarderHoldingTheFolderIsNamed() {
    std::string problem;
    const std::unique_ptr<forward::Forwarder> other =
        forward::StartForwarding(Complete(), {}, problem);
    QVERIFY2(other != nullptr, problem.c_str());
    Save(Complete());
    OpenWindow();
    const std::string path = CaptureOf9();
    Load(path);
    QTest::qWait(300);  // nothing drains: the frames wait for the folder
    QCOMPARE(Requests(), qsizetype{0});
    QVERIFY2(Status().endsWith(QStringLiteral("; forwarding is already running (process %1)")
                                   .arg(QCoreApplication::applicationPid())),
             qPrintable(Status()));
    QVERIFY2(Status().startsWith(QString::fromStdString(path) + QStringLiteral(" — forwarded 0")),
             qPrintable(Status()));
  }

  // Each batch counts its own frames; an earlier batch's are not added in.
  void theCountsArePerBatch() {
    Save(Complete());
    OpenWindow();
    Load(CaptureOf9());
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), qsizetype{8}, 5000);
    Settle();
    const std::string second =
        folder_->Write("second.kss", KissFile({TimeFrame("2017-06-03 13:00:00"), SampleBeacon(50),
                                               SampleBeacon(51), SampleBeacon(52)}));
    Load(second);
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), qsizetype{11}, 5000);
    Settle();
    QCOMPARE(Status(), QString::fromStdString(second) +
                           QStringLiteral(" — forwarded 3, queued 0, refused 0"));
  }

  void aDryRunSaysWrittenNotForwarded() {
    sids::ForwardSettings settings = Complete();
    settings.dryRun = true;
    Save(settings);
    OpenWindow();
    const std::string path = CaptureOf9();
    Load(path);
    Settle();
    QCOMPARE(Requests(), qsizetype{0});
    QCOMPARE(Status(),
             QString::fromStdString(path) + QStringLiteral(" — dry run: written 8, queued 0"));
  }

  void offSendsNothingAndShowsNoCounts_data() {
    QTest::addColumn<bool>("saved");
    QTest::newRow("nothing saved") << false;
    QTest::newRow("saved switched off") << true;
  }
  void offSendsNothingAndShowsNoCounts() {
    QFETCH(bool, saved);
    if (saved) {
      sids::ForwardSettings settings = Complete();
      settings.enabled = false;
      Save(settings);
    }
    OpenWindow();
    QVERIFY(window_->Forwarder() == nullptr);
    const std::string path = CaptureOf9();
    Load(path);
    QCOMPARE(window_->State().store.BeaconCount(), 9);
    Settle();
    QCOMPARE(Requests(), qsizetype{0});
    QCOMPARE(Status(), QString::fromStdString(path));
  }

  void incompleteSettingsDoNotStartAndSayWhatIsMissing() {
    sids::ForwardSettings settings = Complete();
    settings.callsign.clear();
    settings.noradId = 0;
    Save(settings);
    OpenWindow();
    QVERIFY(window_->Forwarder() == nullptr);
    const QString problem = QString::fromStdString(sids::StartProblem(settings));
    QVERIFY(problem.contains(QStringLiteral("callsign")));
    QVERIFY(problem.contains(QStringLiteral("NORAD")));
    QCOMPARE(Status(), problem);
    // It stays said beside the files read, and nothing is sent.
    const std::string path = CaptureOf9();
    Load(path);
    Settle();
    QCOMPARE(Status(), QString::fromStdString(path) + QStringLiteral(" — ") + problem);
    QCOMPARE(Requests(), qsizetype{0});
  }

  void theMenuItemOpensTheDialogAndAppliesItsAnswer() {
    OpenWindow();
    // Its place in the File menu is checked with the other menus' items.
    int shown = 0;
    std::optional<sids::ForwardSettings> answer = Complete();
    window_->SetForwardingDialog([&] {
      ++shown;
      return answer;
    });
    window_->MenuFileForwarding()->trigger();
    QCOMPARE(shown, 1);
    QPointer<forward::Forwarder> first = window_->Forwarder();
    QVERIFY(first != nullptr);
    QCOMPARE(Status(), QStringLiteral("forwarded 0, queued 0, refused 0"));

    // The same settings again keep the running forwarder; Cancel changes nothing.
    window_->MenuFileForwarding()->trigger();
    QCOMPARE(window_->Forwarder(), first.data());
    answer.reset();
    window_->MenuFileForwarding()->trigger();
    QCOMPARE(window_->Forwarder(), first.data());

    // Changed settings restart it; switched off, it stops and the counts go.
    answer = Complete();
    answer->callsign = "QZ9QZ-2";
    window_->MenuFileForwarding()->trigger();
    QVERIFY(first.isNull());
    QVERIFY(window_->Forwarder() != nullptr);
    answer->enabled = false;
    window_->MenuFileForwarding()->trigger();
    QCOMPARE(shown, 5);
    QVERIFY(window_->Forwarder() == nullptr);
    QCOMPARE(Status(), QString());
    Load(CaptureOf9());
    Settle();
    QCOMPARE(Requests(), qsizetype{0});
  }

  // A callsign saved in small letters (by hand, or by an earlier version) goes out in
  // capitals.
  void aCallsignInSmallLettersIsSentInCapitals() {
    sids::ForwardSettings settings = Complete();
    settings.callsign = "qz9qz";
    Save(settings);
    OpenWindow();
    Load(CaptureOf9());
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), qsizetype{8}, 5000);
    for (const auto& request : http_->Requests()) {
      QVERIFY2(request.body.contains("&source=QZ9QZ&"), request.body.constData());
    }
  }

  void liveReceptionSendsEachBeaconWithItsReceptionTime() {
    Save(Complete());
    OpenWindow();
    QPointer<QTcpSocket> peer;
    LocalServer tnc([&](QTcpSocket& socket, int) { peer = &socket; });
    LiveTiming timing;
    timing.refreshInterval = std::chrono::milliseconds(20);
    window_->SetLiveTiming(timing);
    window_->SetReceiveDialog([&] {
      ReceiveChoices choices;
      choices.tnc.host = "127.0.0.1";
      choices.tnc.port = tnc.Port();
      choices.recordPath = folder_->PathOf("live.kss");
      return std::optional<ReceiveChoices>(choices);
    });
    window_->MenuFileReceive()->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !peer.isNull(); }, 5000));
    Bytes beacons;
    for (int k = 0; k < 3; ++k) {
      const Bytes frame = KissFrame(SampleBeacon(k));
      beacons.insert(beacons.end(), frame.begin(), frame.end());
    }
    live::testing_support::Send(*peer, beacons);
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), qsizetype{3}, 5000);
    QCOMPARE(window_->State().store.BeaconCount(), 3);
    // The timestamp sent is the reception time the store (and the recording) gave it.
    const std::string rxTime = window_->State().store.At(1)->RxTime;
    const QByteArray stamp = "timestamp=" + QByteArray::fromStdString(rxTime.substr(0, 10)) + "T" +
                             QByteArray::fromStdString(rxTime.substr(11, 2)) + "%3A" +
                             QByteArray::fromStdString(rxTime.substr(14, 2)) + "%3A" +
                             QByteArray::fromStdString(rxTime.substr(17, 2)) + ".000Z";
    QVERIFY2(http_->Requests().front().body.contains(stamp), http_->Requests().front().body);
    window_->StopReceiving();
    QVERIFY(QTest::qWaitFor([&] { return !window_->Receiving(); }, 5000));
    Settle();
    QVERIFY2(Status().endsWith(QStringLiteral(" — forwarded 3, queued 0, refused 0")),
             qPrintable(Status()));
  }

  // A reception counts from 0 whatever the batch before it forwarded. The status line
  // keeps source, state and counts in view ahead of a long refusal, and the refusal goes
  // once a later frame is forwarded.
  void aReceptionsStatusKeepsItsCountsAheadOfAnOldRefusal() {
    Save(Complete());
    OpenWindow();
    Load(CaptureOf9());
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), qsizetype{8}, 5000);
    Settle();
    QPointer<QTcpSocket> peer;
    LocalServer tnc([&](QTcpSocket& socket, int) { peer = &socket; });
    LiveTiming timing;
    timing.refreshInterval = std::chrono::milliseconds(20);
    window_->SetLiveTiming(timing);
    window_->SetReceiveDialog([&] {
      ReceiveChoices choices;
      choices.tnc.host = "127.0.0.1";
      choices.tnc.port = tnc.Port();
      choices.recordPath = folder_->PathOf("live.kss");
      return std::optional<ReceiveChoices>(choices);
    });
    window_->MenuFileReceive()->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !peer.isNull(); }, 5000));
    const QString source = QStringLiteral("127.0.0.1:%1: receiving, ").arg(tnc.Port());
    QTRY_COMPARE_WITH_TIMEOUT(
        Status(), source + QStringLiteral("frames 0, beacons 0 — forwarded 0, queued 0, refused 0"),
        5000);

    const QByteArray longText = "frame rejected: " + QByteArray(150, 'x');
    http_->Script({Answer{400, longText}});
    live::testing_support::Send(*peer, KissFrame(SampleBeacon(60)));
    const QString counts =
        source + QStringLiteral("frames 1, beacons 1 — forwarded 0, queued 0, refused 1");
    QTRY_VERIFY_WITH_TIMEOUT(Status().startsWith(counts + QStringLiteral("; refused: ") +
                                                 QString::fromStdString(http_->Url()) +
                                                 QStringLiteral(": HTTP 400: frame rejected: x")),
                             5000);
    // The box shows the line's start: the counts whole, the long reason cut off at its end.
    QLineEdit* box = window_->Client()->StatusBox();
    QVERIFY2(ShowsWhole(*box, counts, box->font()), qPrintable(counts));
    QVERIFY(!ShowsWhole(*box, Status(), box->font()));

    live::testing_support::Send(*peer, KissFrame(SampleBeacon(61)));
    QTRY_COMPARE_WITH_TIMEOUT(
        Status(), source + QStringLiteral("frames 2, beacons 2 — forwarded 1, queued 0, refused 1"),
        5000);
    window_->StopReceiving();
  }
};

QTEST_MAIN(ForwardingWindowTest)
#include "forwarding_window_test.moc"

// The archive through the real window: File -> Add to archive (the counts, added again,
// a foreign file left alone), the range dialog's presets, stations and count, File -> Open
// from archive loading the range as a batch, and the analysis CSV of either kind of batch.
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/capture_add.h"
#include "archive/range_capture.h"
#include "archive/sqlite_archive.h"
#include "capture/frame_rules.h"
#include "platform/open_dialog_result.h"
#include "shell/archive_dialog.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

namespace {

using testdata::ReadFile;

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Each beacon of the batch as the grid shows it: its reception time and its text.
std::vector<std::string> Shown(const app::ProgramState& state) {
  std::vector<std::string> shown;
  for (int p = 1; p <= state.store.BeaconCount(); ++p) {
    std::string time;
    state.store.AppendRxTimeAt(p, time);
    shown.push_back(time + " | " + state.store.At(p)->BeaconText);
  }
  return shown;
}

constexpr std::int64_t kNoonMs = 1796126400000;  // 2026-12-01 12:00:00 UTC
constexpr std::int64_t kMinuteMs = 60 * 1000;

std::string TimeAt(std::int64_t ms) { return capture::UtcTimeText(ms / 1000); }

}  // namespace

class ArchiveWindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  QByteArray savedDataHome_;

  std::string DataFolder() { return folder_->PathOf("data/kelvor1"); }
  std::string ArchivePath() { return DataFolder() + "/archive.sqlite"; }
  std::string Status() { return window_->Client()->StatusBox()->text().toStdString(); }
  void Choose(const std::vector<std::string>& paths) {
    const platform::OpenDialogResult answer = platform::FormatOpenDialogResult(paths);
    window_->SetOpenDialog([answer] { return answer; });
  }
  // The two passes every test starts from: 6 beacons at noon, 3 at two o'clock.
  std::vector<std::string> TwoPasses() {
    return {folder_->Write("pass17.kss", SampleCapture(6)),
            folder_->Write("pass18.kss", SampleCapture(3, 14 * 3600, 100))};
  }
  // The two passes in the archive, the first received by QZ1AA, the second by nobody named.
  std::vector<std::string> TwoPassesArchived() {
    const std::vector<std::string> captures = TwoPasses();
    const std::unique_ptr<archive::Archive> store = archive::OpenSqliteArchive(ArchivePath());
    archive::CaptureAddOptions byStation;
    byStation.station = "QZ1AA";
    archive::AddCapture(*store, captures[0], byStation);
    archive::AddCapture(*store, captures[1]);
    return captures;
  }

  std::string Foreign() {
    std::filesystem::create_directories(DataFolder());
    const std::string text = "time,value\n2026-12-01,4.2\n";
    std::ofstream(ArchivePath(), std::ios::binary) << text;
    return text;
  }

 private slots:
  void init() {
    NewFolder();
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    // The archive and the ranges' captures go to this test's own folder.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder_->PathOf("data")));
    MakeWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    CloseWindowAndFolder();
    qputenv("XDG_DATA_HOME", savedDataHome_);
  }

  void addingCapturesTellsWhatWasNewAndAddingAgainNothing() {
    const std::vector<std::string> captures = TwoPasses();
    Choose(captures);
    QCOMPARE(ShownText(window_->MenuFileArchiveAdd()), QStringLiteral("Add to archive…"));
    window_->MenuFileArchiveAdd()->trigger();
    // Two time frames in front of the first pass's six beacons, one in the second's three.
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text, std::string("pass17.kss: 8 frames, 6 beacons, 6 new\n"
                                                  "pass18.kss: 4 frames, 3 beacons, 3 new"));
    QCOMPARE(Status(), std::string("pass17.kss: 8 frames, 6 beacons, 6 new; "
                                   "pass18.kss: 4 frames, 3 beacons, 3 new"));
    QCOMPARE(archive::OpenSqliteArchive(ArchivePath())->Count({true, {}, {}, {}}), 9u);
    QVERIFY(window_->MenuFileOpen()->isEnabled());
    QVERIFY(window_->MenuFileArchiveAdd()->isEnabled());

    window_->MenuFileArchiveAdd()->trigger();
    QCOMPARE(messages_.shown.size(), std::size_t{2});
    QCOMPARE(messages_.shown[1].text, std::string("pass17.kss: 8 frames, 6 beacons, 0 new\n"
                                                  "pass18.kss: 4 frames, 3 beacons, 0 new"));
    // Cancelled, nothing is added and nothing said.
    window_->SetOpenDialog([] {
      return platform::OpenDialogResult{platform::OpenDialogResult::kCancelled, ""};
    });
    window_->MenuFileArchiveAdd()->trigger();
    QCOMPARE(messages_.shown.size(), std::size_t{2});
  }

  void aForeignFileAtTheArchivePathIsToldAndLeftByteForByte() {
    const std::string before = Foreign();
    Choose(TwoPasses());
    window_->MenuFileArchiveAdd()->trigger();
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QVERIFY2(messages_.shown[0].text.find("not a Kelvor1 archive") != std::string::npos,
             messages_.shown[0].text.c_str());
    // The window has no command-line option to suggest.
    QVERIFY2(messages_.shown[0].text.find("--archive") == std::string::npos,
             messages_.shown[0].text.c_str());
    int dialogs = 0;
    window_->SetArchiveRangeDialog([&](archive::Archive&) {
      ++dialogs;
      return std::optional<archive::Range>();
    });
    window_->MenuFileArchiveOpen()->trigger();
    QCOMPARE(dialogs, 0);
    QCOMPARE(messages_.shown.size(), std::size_t{2});
    QVERIFY(messages_.shown[1].text.find("not a Kelvor1 archive") != std::string::npos);
    QCOMPARE(ReadFile(ArchivePath()), before);
    QVERIFY(!std::filesystem::exists(ArchivePath() + "-wal"));
  }

  void cancellingAnAddLeavesTheArchiveAsItWasWhileTheWindowStaysInUse() {
    const std::vector<std::string> captures = TwoPasses();
    Choose(captures);
    window_->SetReadProgressDelay(std::chrono::milliseconds(0));
    // Another program writing: the add waits for it, its progress window up.
    const std::unique_ptr<archive::Archive> other = archive::OpenSqliteArchive(ArchivePath());
    other->Begin();
    bool cancelled = false;
    QTimer::singleShot(0, this, [&] {
      auto* box = window_->findChild<QDialog*>(QStringLiteral("AsideProgress"));
      QVERIFY(box != nullptr);
      QVERIFY(QTest::qWaitFor([&] { return box->isVisible(); }));
      // Busy without blocking the window: no modal dialog, but no second file command.
      QCOMPARE(QApplication::activeModalWidget(), nullptr);
      QVERIFY(!window_->MenuFileOpen()->isEnabled());
      QVERIFY(!window_->MenuFileArchiveOpen()->isEnabled());
      QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
      cancelled = true;
      other->Commit();
    });
    window_->MenuFileArchiveAdd()->trigger();
    QVERIFY(cancelled);
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text,
             std::string("Adding pass17.kss was cancelled; adding it again completes it."));
    QCOMPARE(other->Count({true, {}, {}, {}}), 0u);
    QVERIFY(window_->MenuFileOpen()->isEnabled());
    QVERIFY(window_->MenuFileArchiveAdd()->isEnabled());
    QVERIFY(!window_->findChild<QDialog*>(QStringLiteral("AsideProgress")));

    // Nothing was marked as added: adding again adds all of it.
    window_->MenuFileArchiveAdd()->trigger();
    QCOMPARE(messages_.shown.back().text, std::string("pass17.kss: 8 frames, 6 beacons, 6 new\n"
                                                      "pass18.kss: 4 frames, 3 beacons, 3 new"));
  }

  void cancellingAnOpenKeepsTheBatchAndWritesNothing() {
    const std::vector<std::string> captures = TwoPasses();
    archive::AddCapture(*archive::OpenSqliteArchive(ArchivePath()), captures[0]);
    window_->OpenFiles({captures[1]});
    const std::vector<std::string> before = Shown(window_->State());
    window_->SetArchiveRangeDialog([&](archive::Archive&) {
      // Pressed before the writing gets going.
      QTimer::singleShot(0, this, [&] {
        auto* box = window_->findChild<QDialog*>(QStringLiteral("AsideProgress"));
        QVERIFY(box != nullptr);
        box->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
      });
      return std::optional<archive::Range>(archive::Range{true, {}, {}, {}});
    });
    window_->MenuFileArchiveOpen()->trigger();
    QCOMPARE(window_->State().inputFile, captures[1]);
    QCOMPARE(Shown(window_->State()), before);
    QCOMPARE(Status(),
             "Opening from the archive was cancelled; " + captures[1] + " is still shown");
    QVERIFY(messages_.shown.empty());
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
      const std::string name = entry.path().filename().string();
      QVERIFY2(name.starts_with("archive.sqlite"), name.c_str());
    }
  }

  void anArchiveThatCannotBeMadeIsToldInOurWords() {
    // Where the archive's folder should be, a file: SQLite would only say it is "unable to
    // open database file".
    std::filesystem::create_directories(folder_->PathOf("data"));
    std::ofstream(DataFolder(), std::ios::binary) << "x";
    Choose(TwoPasses());
    window_->MenuFileArchiveAdd()->trigger();
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text, "The archive " + ArchivePath() +
                                          " could not be opened: its folder " + DataFolder() +
                                          " does not exist and could not be made.");
    QCOMPARE(Status(), messages_.shown[0].text);
  }

  void theRangeDialogsPresetsStationsAndCount() {
    const std::unique_ptr<archive::Archive> store = archive::OpenSqliteArchive(ArchivePath());
    struct Heard {
      std::int64_t ms;
      const char* station;
    };
    // Three days ago by QZ1AA; five hours ago, a pass of 19-minute steps; two hours ago by
    // QZ2BB; and one beacon without a time.
    const std::vector<Heard> heard = {
        {kNoonMs - 3 * 24 * 60 * kMinuteMs, "QZ1AA"},
        {kNoonMs - 3 * 24 * 60 * kMinuteMs + 5 * kMinuteMs, "QZ1AA"},
        {kNoonMs - 300 * kMinuteMs, ""},
        {kNoonMs - 281 * kMinuteMs, ""},
        {kNoonMs - 262 * kMinuteMs, ""},
        {kNoonMs - 120 * kMinuteMs, "QZ2BB"},
        {kNoonMs - 110 * kMinuteMs, "QZ2BB"},
    };
    std::uint8_t tag = 0;
    for (const Heard& h : heard) {
      ++tag;
      store->Add(TaggedBeacon(tag), {TimeAt(h.ms), h.station, "cap.kss", tag});
    }
    ++tag;
    store->Add(TaggedBeacon(tag), {"", "", "cap.kss", tag});

    ArchiveRangeDialog dialog(*store, QDateTime::fromMSecsSinceEpoch(kNoonMs, Qt::UTC));
    const auto from = [&] { return dialog.FromEdit()->dateTime().toString(Qt::ISODate); };
    const auto to = [&] { return dialog.ToEdit()->dateTime().toString(Qt::ISODate); };
    // It opens on the last pass, which ends a moment after its last beacon.
    QCOMPARE(dialog.PresetBox()->currentText(), QStringLiteral("Last pass"));
    QCOMPARE(from(), QStringLiteral("2026-12-01T10:00:00Z"));
    QCOMPARE(to(), QStringLiteral("2026-12-01T10:10:01Z"));
    QCOMPARE(dialog.CountLabel()->text(), QStringLiteral("2 beacons"));

    struct PresetCase {
      ArchiveRangeDialog::Preset preset;
      QString from, to, count;
    };
    const std::vector<PresetCase> presets = {
        {ArchiveRangeDialog::kLast24Hours, "2026-11-30T12:00:00Z", "2026-12-01T12:00:00Z",
         "5 beacons"},
        {ArchiveRangeDialog::kLast7Days, "2026-11-24T12:00:00Z", "2026-12-01T12:00:00Z",
         "7 beacons"},
    };
    for (const PresetCase& c : presets) {
      dialog.ChoosePreset(c.preset);
      QCOMPARE(from(), c.from);
      QCOMPARE(to(), c.to);
      QCOMPARE(dialog.CountLabel()->text(), c.count);
      QVERIFY(dialog.FromEdit()->isEnabled());
    }
    // The whole mission shows no dates of the preset before it, and none can be typed.
    dialog.ChoosePreset(ArchiveRangeDialog::kWholeMission);
    QCOMPARE(dialog.FromEdit()->text(), QStringLiteral("the first beacon"));
    QCOMPARE(dialog.ToEdit()->text(), QStringLiteral("the last beacon"));
    QVERIFY(!dialog.FromEdit()->isEnabled());
    QVERIFY(!dialog.ToEdit()->isEnabled());
    QCOMPARE(dialog.CountLabel()->text(), QStringLiteral("8 beacons"));
    QVERIFY(dialog.Range().all);
    // Chosen times start again from the last range that had ends.
    dialog.ChoosePreset(ArchiveRangeDialog::kChosen);
    QCOMPARE(from(), QStringLiteral("2026-11-24T12:00:00Z"));
    QVERIFY(dialog.FromEdit()->isEnabled());
    dialog.ChoosePreset(ArchiveRangeDialog::kWholeMission);

    QComboBox* stations = dialog.StationBox();
    QCOMPARE(stations->count(), 3);
    QCOMPARE(stations->itemText(1), QStringLiteral("QZ1AA"));
    QCOMPARE(stations->itemText(2), QStringLiteral("QZ2BB"));
    stations->setCurrentIndex(1);
    QCOMPARE(dialog.CountLabel()->text(), QStringLiteral("2 beacons"));
    // The last pass of the station chosen.
    dialog.ChoosePreset(ArchiveRangeDialog::kLastPass);
    QCOMPARE(from(), QStringLiteral("2026-11-28T12:00:00Z"));
    QCOMPARE(dialog.Range().station, std::optional<std::string>("QZ1AA"));
    stations->setCurrentIndex(0);
    QCOMPARE(from(), QStringLiteral("2026-12-01T10:00:00Z"));

    // Times typed by hand: the range is theirs, and "one beacon" in the singular.
    dialog.FromEdit()->setDateTime(QDateTime(QDate(2026, 12, 1), QTime(10, 5), Qt::UTC));
    QCOMPARE(dialog.PresetBox()->currentIndex(), int(ArchiveRangeDialog::kChosen));
    QCOMPARE(dialog.CountLabel()->text(), QStringLiteral("1 beacon"));
    QVERIFY(!dialog.Range().all);
    QCOMPARE(dialog.Range().fromMs, std::optional<std::int64_t>(kNoonMs - 115 * kMinuteMs));
    QVERIFY(dialog.OpenButton()->isEnabled());

    // A range that holds nothing cannot be opened, and the count says why.
    struct EmptyCase {
      const char* name;
      QDateTime from, to;
      QString count;
    };
    const QDate day(2026, 12, 1);
    const std::vector<EmptyCase> empty = {
        {"no beacon between", QDateTime(day, QTime(11, 0), Qt::UTC),
         QDateTime(day, QTime(11, 30), Qt::UTC), "0 beacons: nothing to open"},
        {"From after To", QDateTime(day, QTime(10, 30), Qt::UTC),
         QDateTime(day, QTime(10, 0), Qt::UTC), "0 beacons: From must be before To"},
        {"From equal to To", QDateTime(day, QTime(10, 0), Qt::UTC),
         QDateTime(day, QTime(10, 0), Qt::UTC), "0 beacons: nothing to open"},
    };
    for (const EmptyCase& c : empty) {
      dialog.ChoosePreset(ArchiveRangeDialog::kLastPass);
      QVERIFY2(dialog.OpenButton()->isEnabled(), c.name);
      dialog.ToEdit()->setDateTime(c.to);
      dialog.FromEdit()->setDateTime(c.from);
      QVERIFY2(!dialog.OpenButton()->isEnabled(), c.name);
      QCOMPARE(dialog.CountLabel()->text(), c.count);
    }
    // An empty archive opens on nothing to open.
    const std::unique_ptr<archive::Archive> none =
        archive::OpenSqliteArchive(folder_->PathOf("none.sqlite"));
    ArchiveRangeDialog fresh(*none, QDateTime::fromMSecsSinceEpoch(kNoonMs, Qt::UTC));
    QVERIFY(!fresh.OpenButton()->isEnabled());
    fresh.ChoosePreset(ArchiveRangeDialog::kWholeMission);
    QVERIFY(!fresh.OpenButton()->isEnabled());
    QCOMPARE(fresh.CountLabel()->text(), QStringLiteral("0 beacons: nothing to open"));
  }

  void openingARangeLoadsItAsTheBatchAndItsAnalysisNamesTheStations() {
    const std::vector<std::string> captures = TwoPassesArchived();
    // The captures themselves, as a batch: what the range must show.
    window_->OpenFiles(captures);
    const std::vector<std::string> fromCaptures = Shown(window_->State());
    QCOMPARE(fromCaptures.size(), std::size_t{9});

    std::optional<archive::Range> answer = archive::Range{true, {}, {}, {}};
    window_->SetArchiveRangeDialog([&](archive::Archive&) { return answer; });
    window_->MenuFileArchiveOpen()->trigger();
    const std::string range = DataFolder() + "/ranges/archive-mission.kss";
    QCOMPARE(window_->State().inputFile, range);
    QCOMPARE(window_->State().fileList, std::vector<std::string>{range});
    QCOMPARE(Shown(window_->State()), fromCaptures);
    // Byte for byte what the range writes as a capture anywhere (the command line's export).
    std::string written;
    archive::WriteRangeCapture(*archive::OpenSqliteArchive(ArchivePath()), *answer,
                               [&](std::string_view piece) {
                                 written += piece;
                                 return true;
                               });
    QCOMPARE(ReadFile(range), written);

    window_->WriteAnalysisCSV()->trigger();
    const std::vector<std::string> analysis =
        Lines(DataFolder() + "/ranges/archive-mission-analysis.csv");
    QCOMPARE(analysis.size(), std::size_t{10});
    QVERIFY(analysis[0].starts_with("time_utc,station,"));
    QVERIFY2(analysis[1].starts_with("2017-06-03T12:00:00Z,QZ1AA,"), analysis[1].c_str());
    QVERIFY2(analysis[7].starts_with("2017-06-03T14:00:00Z,,"), analysis[7].c_str());
    QCOMPARE(Status(), DataFolder() + "/ranges/archive-mission-analysis.csv has been written");

    // A capture's batch says nobody: its stations are not the range's any more.
    window_->OpenFiles({captures[0]});
    window_->WriteAnalysisCSV()->trigger();
    const std::vector<std::string> own = Lines(folder_->PathOf("pass17-analysis.csv"));
    QCOMPARE(own.size(), std::size_t{7});
    QVERIFY2(own[1].starts_with("2017-06-03T12:00:00Z,,"), own[1].c_str());

    // Cancelled, the batch stays.
    answer.reset();
    window_->MenuFileArchiveOpen()->trigger();
    QCOMPARE(window_->State().inputFile, captures[0]);
  }

  // One station's whole mission beside all stations', and no more than the newest few kept.
  void rangesNameTheirStationAndOnlyTheNewestAreKept() {
    const std::vector<std::string> captures = TwoPassesArchived();
    const std::string ranges = DataFolder() + "/ranges/";
    std::optional<archive::Range> answer = archive::Range{true, {}, {}, {}};
    window_->SetArchiveRangeDialog([&](archive::Archive&) { return answer; });
    window_->MenuFileArchiveOpen()->trigger();
    answer->station = "QZ1AA";
    window_->MenuFileArchiveOpen()->trigger();
    QCOMPARE(window_->State().inputFile, ranges + "archive-mission-QZ1AA.kss");
    QVERIFY(Status().find("archive-mission-QZ1AA.kss") != std::string::npos);
    QCOMPARE(window_->State().store.BeaconCount(), 6);
    QVERIFY(std::filesystem::exists(ranges + "archive-mission.kss"));

    answer = archive::Range{false, kNoonMs, kNoonMs + kMinuteMs, {}};
    window_->MenuFileArchiveOpen()->trigger();
    answer->toMs = kNoonMs + 2 * kMinuteMs;
    window_->MenuFileArchiveOpen()->trigger();
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(ranges)) {
      kept.push_back(entry.path().filename().string());
    }
    std::sort(kept.begin(), kept.end());
    QCOMPARE(kept, (std::vector<std::string>{"archive-20261201T120000Z-20261201T120100Z.kss",
                                             "archive-20261201T120000Z-20261201T120200Z.kss",
                                             "archive-mission-QZ1AA.kss"}));
  }

  // Opening reads the archive alone: without one, nothing is made.
  void openingWithoutAnArchiveSaysSoAndMakesNone() {
    int dialogs = 0;
    window_->SetArchiveRangeDialog([&](archive::Archive&) {
      ++dialogs;
      return std::optional<archive::Range>();
    });
    window_->MenuFileArchiveOpen()->trigger();
    QCOMPARE(dialogs, 0);
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text, "No archive at " + ArchivePath() + ".");
    QVERIFY(!std::filesystem::exists(ArchivePath()));
  }
};

QTEST_MAIN(ArchiveWindowTest)
#include "archive_window_test.moc"

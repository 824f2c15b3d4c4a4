// A whole session in the real window (offscreen): a batch of awkwardly named captures,
// some named like the program's own outputs, loaded, browsed, reported on and
// photographed with its PNG conversion, then loaded and reported again. Every capture's
// checksum afterwards equals the one before: nothing the program writes ever lands on a
// capture.
#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>
#include <map>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "hardening/session_fixture.h"
#include "shell/main_window.h"

namespace kelvor {

class SessionChecksumTest : public QObject {
  Q_OBJECT

 private:
  static QByteArray Checksum(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
  }

 private slots:
  void CapturesAreNeverChangedByAWholeSession() {
    testdata::TempDir folder;
    // Names with blanks, non-ASCII letters and shell characters, a .txt capture chosen
    // under "All Files", and captures that bear the names the outputs would take.
    const std::vector<std::pair<std::string, int>> captures{
        {"a pass 17.kss", 5},   {"b Überflug äöü.kss", 3}, {"c $(touch pwned) `id`.kss", 2},
        {"d notes.bmp", 1},     {"d notes.csv", 2},        {"d notes.txt", 4},
        {"d notes.txt.png", 1},
    };
    std::vector<std::string> paths;
    int beacons = 0;
    for (const auto& [name, count] : captures) {
      paths.push_back(folder.Write(name, hardening::SmallCapture(count)));
      beacons += count;
    }
    std::map<std::string, QByteArray> before;
    for (const std::string& path : paths) before[path] = Checksum(path);

    shell::MainWindow window;
    testdata::RecordingMessages messages;
    window.SetMessageBoxHost(&messages);
    window.show();
    // Pictures beside the captures: the setting where a careless name would do most harm.
    window.State().imagePath = folder.Path().string() + "/";
    std::string names = folder.Path().string();
    for (const auto& capture : captures) names += '\0' + capture.first;
    window.SetOpenDialog([&] { return platform::OpenDialogResult{0, names}; });

    const std::string input = folder.PathOf("d notes.txt.png");  // last in FileList's order
    for (int round = 0; round < 2; ++round) {
      window.OpenKissfiles();
      QCOMPARE(window.State().store.BeaconCount(), beacons);
      QCOMPARE(window.State().inputFile, input);

      // Browse as a user would: a step of the scroll bar, a channel, the chart mode.
      window.Client()->PositionScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      window.Client()->ChannelOption(5)->click();
      window.Client()->BarsBox()->click();

      window.SaveTlmFile();
      QCOMPARE(window.Client()->StatusText(), folder.PathOf("d notes.tlm") + " has been written");
      window.SaveCsvFile();
      QVERIFY2(window.Client()->StatusText().find("has been written") == std::string::npos,
               window.Client()->StatusText().c_str());

      // The picture of a .png capture would be "d notes.txt.png.bmp", its PNG
      // "d notes.txt.png.png": neither names a capture, so the snapshot runs.
      window.TakeSnapshot();
      const QString png = QString::fromStdString(folder.PathOf("d notes.txt.png.png"));
      QCOMPARE(window.Client()->StatusText(), png.toStdString() + " converted and saved");
      QVERIFY(messages.shown.empty());
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(png), 60000);
      QTRY_VERIFY_WITH_TIMEOUT(
          !QFile::exists(QString::fromStdString(folder.PathOf("d notes.txt.png.bmp"))), 60000);
      QVERIFY(window.Client()->BarsBox()->isVisible());
      QVERIFY(window.Client()->SnapshotButton()->isVisible());
      QFile::remove(png);
    }

    for (const std::string& path : paths) {
      QVERIFY2(Checksum(path) == before[path], path.c_str());
    }
    QVERIFY(!QFile::exists(QString::fromStdString(folder.PathOf("pwned"))));
    QVERIFY(!QFile::exists(QStringLiteral("pwned")));
  }
};

}  // namespace kelvor

QTEST_MAIN(kelvor::SessionChecksumTest)
#include "session_checksum_test.moc"

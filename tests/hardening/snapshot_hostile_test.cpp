// Snapshots that cannot be written, in the real window (offscreen): the picture path is a
// folder, the disk is full, ImagePath holds a NUL byte from a damaged conf.ini. The status
// line says so, "B" and "S" come back, an earlier picture stays whole, nothing is written
// anywhere else, and the converter is not started.
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <string>

#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "data/small_disk.h"
#include "hardening/session_fixture.h"
#include "output/capture_guard.h"
#include "shell/main_window.h"

namespace kelvor {

namespace fs = std::filesystem;

class SnapshotHostileTest : public QObject {
  Q_OBJECT

 private:
  testdata::TempDir* folder_ = nullptr;
  shell::MainWindow* window_ = nullptr;
  testdata::RecordingMessages messages_;

  // Loads pass17.kss from the test folder, then sets ImagePath.
  void Load(const std::string& imagePath) {
    const std::string capture = folder_->Write("pass17.kss", hardening::SmallCapture(3));
    window_->SetOpenDialog([capture] { return platform::OpenDialogResult{0, capture}; });
    window_->OpenKissfiles();
    QCOMPARE(window_->State().store.BeaconCount(), 3);
    window_->State().imagePath = imagePath;
  }

  void ExpectNotSaved(const std::string& picture, const std::string& reasonPart) {
    const std::string status = window_->Client()->StatusText();
    QVERIFY2(status.starts_with(picture + " not saved: "), status.c_str());
    QVERIFY2(status.find(reasonPart) != std::string::npos, status.c_str());
    QVERIFY(window_->Client()->BarsBox()->isVisible());
    QVERIFY(window_->Client()->SnapshotButton()->isVisible());
    QVERIFY(messages_.shown.empty());
  }

 private slots:
  void init() {
    folder_ = new testdata::TempDir;
    window_ = new shell::MainWindow;
    window_->SetMessageBoxHost(&messages_);
    window_->show();
    messages_.shown.clear();
  }
  void cleanup() {
    delete window_;
    delete folder_;
  }

  void PicturePathThatIsAFolder() {
    Load(folder_->Path().string() + "/shots/");
    const std::string picture = folder_->PathOf("shots/pass17.bmp");
    fs::create_directories(picture);
    folder_->Write("shots/pass17.bmp/keep.txt", testdata::BytesOf("kept"));

    window_->TakeSnapshot();
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text, output::NotAPictureText(picture, output::PictureKind::Bmp));
    QVERIFY(window_->Client()->BarsBox()->isVisible());
    QVERIFY(window_->Client()->SnapshotButton()->isVisible());
    QCOMPARE(hardening::FileText(picture + "/keep.txt"), std::string("kept"));
    QVERIFY(!QFile::exists(QString::fromStdString(folder_->PathOf("shots/pass17.png"))));
  }

  void FullDiskKeepsTheEarlierPicture() {
    const testdata::SmallDisk disk(folder_->Path() / "disk");
    Load(disk.Path().string() + "/");
    const std::string picture = disk.PathOf("pass17.bmp");
    folder_->Write("disk/pass17.bmp", testdata::BytesOf("BM earlier picture"));

    {
      const testdata::SmallDisk::Full full(disk, 4096);
      window_->TakeSnapshot();
    }
    ExpectNotSaved(picture, "");
    QCOMPARE(hardening::FileText(picture), std::string("BM earlier picture"));
  }

  // A batch {a.bmp, a.kss} in which a.bmp is a capture, then a batch {a.kss}: the guard of
  // the current batch no longer knows a.bmp, but the picture must not replace it.
  void CaptureOfAnEarlierBatchIsNotReplaced() {
    const testdata::Bytes captureBytes = hardening::SmallCapture(2);
    const std::string bmpCapture = folder_->Write("a.bmp", captureBytes);
    const std::string kss = folder_->Write("a.kss", hardening::SmallCapture(3));
    const std::string names = folder_->Path().string() + '\0' + "a.bmp" + '\0' + "a.kss";
    window_->SetOpenDialog([names] { return platform::OpenDialogResult{0, names}; });
    window_->OpenKissfiles();
    QCOMPARE(window_->State().store.BeaconCount(), 5);
    window_->SetOpenDialog([kss] { return platform::OpenDialogResult{0, kss}; });
    window_->OpenKissfiles();
    QCOMPARE(window_->State().store.BeaconCount(), 3);
    window_->State().imagePath = folder_->Path().string() + "/";

    window_->TakeSnapshot();
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text,
             output::NotAPictureText(bmpCapture, output::PictureKind::Bmp));
    QVERIFY(hardening::FileText(bmpCapture) ==
            std::string(captureBytes.begin(), captureBytes.end()));
    QVERIFY(!QFile::exists(QString::fromStdString(folder_->PathOf("a.png"))));
  }

  // conf.ini gave IMAGE_PATH a NUL byte. The picture must not go to the path cut at the
  // NUL (here: the capture folder's file "pass17"), which would be a file nobody named.
  void ImagePathWithNulWritesNowhereElse() {
    const std::string before = folder_->Path().string() + "/pass17";
    folder_->Write("pass17", testdata::BytesOf("not a picture"));
    Load(before + std::string(1, '\0') + "/");

    window_->TakeSnapshot();
    QCOMPARE(hardening::FileText(before), std::string("not a picture"));
    ExpectNotSaved(before + std::string(1, '\0') + "/pass17.bmp", "");
  }
};

}  // namespace kelvor

QTEST_MAIN(kelvor::SnapshotHostileTest)
#include "snapshot_hostile_test.moc"

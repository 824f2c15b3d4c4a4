// The window snapshot on a small stand-in window offscreen: the picture, the status texts,
// the converter's start and every way it can go wrong.
#include "shell/snapshot.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <string>
#include <vector>

#include "output/snapshot_paths.h"

namespace kelvor::shell {
namespace {

// One message box call, kept as its three arguments.
struct Message {
  std::string text;
  platform::MessageIcon icon;
  std::string title;
};

// Records message boxes instead of showing them; init clears the list before each test.
class RecordingMessages final : public platform::MessageBoxHost {
 public:
  void ShowMessage(const std::string& text, platform::MessageIcon icon,
                   const std::string& title) override {
    shown.push_back({text, icon, title});
  }
  std::vector<Message> shown;
};

// A grey client area with a red block in view and the two controls that must stay out of
// the picture.
struct StandIn {
  // A 320×200 grey window with a red 60×40 block at (20,20), a check box at the bottom right and a
  // button at the bottom left. The tests read pixels at these geometries.
  StandIn() {
    window.resize(320, 200);
    QPalette grey = window.palette();
    grey.setColor(QPalette::Window, QColor(240, 240, 240));
    window.setPalette(grey);
    // Without auto-fill the palette's Window colour isn't painted, and the expected grey would not
    // be in the picture.
    window.setAutoFillBackground(true);
    block = new QWidget(&window);
    block->setGeometry(20, 20, 60, 40);
    QPalette red = block->palette();
    red.setColor(QPalette::Window, Qt::red);
    block->setPalette(red);
    block->setAutoFillBackground(true);
    check1 = new QCheckBox(QStringLiteral("B"), &window);
    check1->setGeometry(280, 170, 30, 20);
    command1 = new QPushButton(QStringLiteral("S"), &window);
    command1->setGeometry(8, 168, 33, 24);
    window.show();
  }
  SnapshotControls Controls() { return {&window, check1, command1}; }

  QWidget window;
  QWidget* block = nullptr;
  QCheckBox* check1 = nullptr;
  QPushButton* command1 = nullptr;
};

// Bounds are inclusive because QRect's right() and bottom() are left+width−1 and top+height−1. For
// the block (20,20,60,40) that means x from 20 to 79 and y from 20 to 59.
bool AllPixels(const QImage& image, const QRect& area, QRgb colour) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) != colour) return false;
    }
  }
  return true;
}

}  // namespace

class SnapshotTest : public QObject {
  Q_OBJECT

 private:
  // One folder for all tests; cleanup empties it and makes it again.
  QTemporaryDir dir_;
  std::vector<std::string> statuses_;
  std::vector<QStringList> launches_;
  RecordingMessages messages_;
  app::ProgramState state_;

  // Ends in "/" because imagePath is joined straight to a file name.
  std::string Folder() const { return QFile::encodeName(dir_.path()).toStdString() + "/"; }
  StatusSetter Status() {
    return [this](const std::string& text) { statuses_.push_back(text); };
  }
  // Records each argument list and returns starts as the result of starting the converter.
  ConverterLauncher Launcher(bool starts) {
    return [this, starts](const QStringList& arguments) {
      launches_.push_back(arguments);
      return starts;
    };
  }
  // Whatever the outcome, the controls must be visible again after SaveSnapshot.
  void ExpectControlsVisible(const StandIn& standIn) {
    QVERIFY(standIn.check1->isVisible());
    QVERIFY(standIn.command1->isVisible());
  }
  void ExpectNoSavedClaim() {
    for (const std::string& status : statuses_) {
      // Catches both "<bmp> saved" and "<png> converted and saved".
      QVERIFY2(!status.ends_with(" saved"), status.c_str());
    }
  }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    statuses_.clear();
    launches_.clear();
    messages_.shown.clear();
    // The picture takes its name from inputFile: pass17.kss becomes pass17.bmp inside imagePath.
    state_.imagePath = Folder();
    state_.inputFile = "/data/kiss/pass17.kss";
    state_.fileList = {"/data/kiss/pass16.kss", state_.inputFile};
  }
  void cleanup() {
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
  }

  void savesTheClientAreaWithoutTheControls() {
    StandIn standIn;
    QVERIFY(QTest::qWaitForWindowExposed(&standIn.window));
    SaveSnapshot(standIn.Controls(), state_, Status(), messages_, Launcher(true));

    const std::string picture = Folder() + "pass17.bmp";
    const QImage bmp(QFile::decodeName(picture.c_str()), "BMP");
    QVERIFY(!bmp.isNull());
    QCOMPARE(bmp.size(), standIn.window.size());
    // Grey where the controls stand means they were left out of the picture.
    QVERIFY(AllPixels(bmp, standIn.block->geometry(), qRgb(255, 0, 0)));
    QVERIFY(AllPixels(bmp, standIn.check1->geometry(), qRgb(240, 240, 240)));
    QVERIFY(AllPixels(bmp, standIn.command1->geometry(), qRgb(240, 240, 240)));

    const std::vector<std::string> expected{picture + " saved",
                                            Folder() + "pass17.png converted and saved"};
    QCOMPARE(statuses_, expected);
    QCOMPARE(launches_.size(), std::size_t{1});
    QStringList arguments;
    for (const std::string& a : output::ConverterArguments(picture))
      arguments << QString::fromStdString(a);
    // The launcher must get exactly the arguments ConverterArguments builds for the bmp.
    QCOMPARE(launches_.front(), arguments);
    QVERIFY(messages_.shown.empty());
    ExpectControlsVisible(standIn);
  }

  void missingConverterKeepsTheBmp() {
    StandIn standIn;
    QVERIFY(QTest::qWaitForWindowExposed(&standIn.window));
    // A launcher returning false keeps the bmp and gives one Information box titled "Error", and
    // no "converted" status.
    SaveSnapshot(standIn.Controls(), state_, Status(), messages_, Launcher(false));

    const std::string picture = Folder() + "pass17.bmp";
    QVERIFY(QFile::exists(QFile::decodeName(picture.c_str())));
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(messages_.shown[0].text, std::string("nconvert.exe not found"));
    QVERIFY(messages_.shown[0].icon == platform::MessageIcon::Information);
    QCOMPARE(messages_.shown[0].title, std::string("Error"));
    QCOMPARE(statuses_, std::vector<std::string>{picture + " saved"});
    ExpectControlsVisible(standIn);
  }

  void noCaptureLoadedWritesNothing() {
    StandIn standIn;
    QVERIFY(QTest::qWaitForWindowExposed(&standIn.window));
    state_.inputFile.clear();
    state_.fileList.clear();
    // With no file, the only status is "no input file". Nothing is written and nothing is
    // launched.
    SaveSnapshot(standIn.Controls(), state_, Status(), messages_, Launcher(true));

    QCOMPARE(statuses_, std::vector<std::string>{"no input file"});
    QVERIFY(QDir(dir_.path()).isEmpty());
    QVERIFY(launches_.empty());
    ExpectControlsVisible(standIn);
  }

  void pictureNamingACaptureIsRefused() {
    StandIn standIn;
    QVERIFY(QTest::qWaitForWindowExposed(&standIn.window));
    // A batch that holds pass17.kss and a capture that happens to be called pass17.bmp.
    const QString capture = dir_.filePath(QStringLiteral("pass17.bmp"));
    QFile file(capture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Three bytes read back unchanged below, showing the capture was not overwritten.
    const QByteArray bytes("\xC0\x00\xC0", 3);
    file.write(bytes);
    file.close();
    state_.inputFile = Folder() + "pass17.kss";
    state_.fileList = {QFile::encodeName(capture).toStdString(), state_.inputFile};
    SaveSnapshot(standIn.Controls(), state_, Status(), messages_, Launcher(true));

    QCOMPARE(messages_.shown.size(), std::size_t{1});
    // The message names the capture that would have been overwritten.
    QVERIFY(messages_.shown[0].text.find(state_.fileList[0]) != std::string::npos);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    QVERIFY(launches_.empty());
    ExpectNoSavedClaim();
    ExpectControlsVisible(standIn);
  }

  void unwritablePictureIsReported() {
    StandIn standIn;
    QVERIFY(QTest::qWaitForWindowExposed(&standIn.window));
    state_.imagePath = Folder() + "no such folder/";
    SaveSnapshot(standIn.Controls(), state_, Status(), messages_, Launcher(true));

    const std::string picture = state_.imagePath + "pass17.bmp";
    QCOMPARE(statuses_.size(), std::size_t{1});
    // " not saved: " is 12 characters, so a longer status means a reason follows the prefix.
    QVERIFY2(statuses_[0].starts_with(picture + " not saved: ") &&
                 statuses_[0].size() > picture.size() + 12,
             statuses_[0].c_str());
    ExpectNoSavedClaim();
    QVERIFY(launches_.empty());
    QVERIFY(messages_.shown.empty());
    ExpectControlsVisible(standIn);
  }

  // Our own nconvert sits beside this test program, as it sits beside kelvor1.
  void realConverterLeavesThePngBeside() {
    StandIn standIn;
    QVERIFY(QTest::qWaitForWindowExposed(&standIn.window));
    // A space, a semicolon and "$(...)" in the folder, and an apostrophe in the name. The picture
    // must still come out under exactly this name.
    state_.imagePath = Folder() + "kss shots; $(touch x)/";
    QVERIFY(QDir().mkpath(QFile::decodeName(state_.imagePath.c_str())));
    state_.inputFile = "/data/kiss/it's pass17.kss";
    // No launcher is passed, so SaveSnapshot starts the real converter.
    SaveSnapshot(standIn.Controls(), state_, Status(), messages_);

    QVERIFY(messages_.shown.empty());
    const QString png = QFile::decodeName((state_.imagePath + "it's pass17.png").c_str());
    const QString bmp = QFile::decodeName((state_.imagePath + "it's pass17.bmp").c_str());
    QCOMPARE(statuses_.back(), QFile::encodeName(png).toStdString() + " converted and saved");
    // Polls for up to 30 s until the png exists and the bmp is gone.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(png) && !QFile::exists(bmp), 30000);
    const QImage picture(png);
    // An indexed 8-bit picture with the button's place transparent and the red block kept.
    QCOMPARE(picture.format(), QImage::Format_Indexed8);
    QCOMPARE(picture.size(), standIn.window.size());
    QCOMPARE(qAlpha(picture.pixel(standIn.command1->geometry().center())), 0);
    QCOMPARE(picture.pixel(standIn.block->geometry().center()), qRgb(255, 0, 0));
  }

  void converterSearchLooksBesideFirstThenOnPath() {
    QTemporaryDir own, onPath, empty;
    // An owner-executable shell script that exits 0, enough to be found.
    auto makeProgram = [](const QString& folder) {
      const QString path = folder + QStringLiteral("/nconvert");
      QFile program(path);
      program.open(QIODevice::WriteOnly);
      program.write("#!/bin/sh\nexit 0\n");
      program.close();
      program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      return path;
    };
    const QString ownProgram = makeProgram(own.path());
    const QString pathProgram = makeProgram(onPath.path());
    const QByteArray savedPath = qgetenv("PATH");

    qputenv("PATH", onPath.path().toLocal8Bit());
    // A program in the listed folder wins over one on PATH; with neither present the result is
    // empty.
    QCOMPARE(FindConverter({own.path()}), ownProgram);
    QCOMPARE(FindConverter({empty.path()}), pathProgram);
    qputenv("PATH", empty.path().toLocal8Bit());
    QVERIFY(FindConverter({empty.path()}).isEmpty());

    qputenv("PATH", savedPath);
  }
};

}  // namespace kelvor::shell

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(kelvor::shell::SnapshotTest)
#include "snapshot_test.moc"

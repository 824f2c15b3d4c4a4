// The "Receive from TNC…" dialog: its defaults (Dire Wolf on this machine, a dated
// recording in the data folder), the presets, choices remembered between runs, and a
// layout that shows the recording's path whole and the sources' fields in one column.
#include "shell/receive_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "shell/text_fit.h"

namespace kelvor::live {
namespace {

// A fixed UTC start, so the expected file names, which take its date, hour and minute and drop the
// seconds, do not depend on when the test runs.
const QDateTime kStart(QDate(2026, 12, 13), QTime(1, 42, 59), Qt::UTC);

// Each test gets a fresh temporary folder with its own INI file, so choices remembered by one test
// never reach another.
class ReceiveDialogTest : public testing::Test {
 protected:
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/receive.ini", QSettings::IniFormat};
};

// The default recording goes under XDG_DATA_HOME, which the test run must set; the name is built
// from kStart.
TEST_F(ReceiveDialogTest, StartsWithDireWolfHereAndADatedRecordingInTheDataFolder) {
  shell::ReceiveDialog dialog(settings, kStart);
  const shell::ReceiveChoices choices = dialog.Choices();
  EXPECT_EQ(choices.tnc.kind, live::TncChoice::Kind::Tcp);
  EXPECT_EQ(choices.tnc.host, "127.0.0.1");
  EXPECT_EQ(choices.tnc.port, 8001);
  EXPECT_EQ(dialog.PresetBox()->currentText(), "Dire Wolf (8001)");
  EXPECT_TRUE(choices.addToArchive);
  EXPECT_EQ(QString::fromStdString(choices.recordPath),
            QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + "/kelvor1/kelvor1-20261213-0142.kss");
}

// setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the test
// emits it to make the dialog apply the preset. Two presets share port 8100, so the label must
// stay the one chosen.
TEST_F(ReceiveDialogTest, APresetSetsItsPortAndAnOtherPortShowsOther) {
  shell::ReceiveDialog dialog(settings, kStart);
  const struct {
    const char* label;
    int port;
  } presets[] = {{"UZ7HO SoundModem (8100)", 8100},
                 {"QtSoundModem (8105)", 8105},
                 {"gr-satellites (8100)", 8100},
                 {"Dire Wolf (8001)", 8001}};
  for (const auto& preset : presets) {
    const int index = dialog.PresetBox()->findText(preset.label);
    ASSERT_GE(index, 0) << preset.label;
    dialog.PresetBox()->setCurrentIndex(index);
    emit dialog.PresetBox()->activated(index);
    EXPECT_EQ(dialog.Choices().tnc.port, preset.port);
    EXPECT_EQ(dialog.PresetBox()->currentText(), preset.label);
  }
  // A port that matches no preset switches the box to "Other".
  dialog.PortBox()->setValue(9000);
  EXPECT_EQ(dialog.PresetBox()->currentText(), "Other");
}

// Accepting stores the choices in settings and creates the recording's folder; a dialog opened a
// day later reads them back, keeps the chosen folder, and names a new file from its own start.
TEST_F(ReceiveDialogTest, RemembersTheChoicesButDatesEachNewRecording) {
  QTemporaryDir recordings;
  {
    shell::ReceiveDialog dialog(settings, kStart);
    dialog.SerialButton()->setChecked(true);
    dialog.DeviceBox()->setCurrentText("/dev/ttyUSB0");
    dialog.BaudBox()->setCurrentText("1200");
    dialog.HostEdit()->setText("tnc.local");
    dialog.RecordingEdit()->setText(recordings.path() + "/pass/first.kss");
    dialog.ArchiveBox()->setChecked(false);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(QDir(recordings.path() + "/pass").exists());  // made for the recorder
  }
  shell::ReceiveDialog again(settings, kStart.addDays(1));
  const shell::ReceiveChoices choices = again.Choices();
  EXPECT_EQ(choices.tnc.kind, live::TncChoice::Kind::Serial);
  EXPECT_EQ(choices.tnc.device, "/dev/ttyUSB0");
  EXPECT_EQ(choices.tnc.baud, 1200);
  EXPECT_EQ(again.HostEdit()->text(), "tnc.local");
  EXPECT_FALSE(choices.addToArchive);
  EXPECT_FALSE(again.ArchiveBox()->isChecked());
  EXPECT_EQ(QString::fromStdString(choices.recordPath),
            recordings.path() + "/pass/kelvor1-20261214-0142.kss");
}

// First an empty serial device, then an empty recording path: each refusal keeps the dialog open
// and writes nothing to settings.
TEST_F(ReceiveDialogTest, IncompleteChoicesKeepTheDialogOpen) {
  shell::ReceiveDialog dialog(settings, kStart);
  dialog.SerialButton()->setChecked(true);
  dialog.DeviceBox()->setCurrentText("");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  dialog.TcpButton()->setChecked(true);
  dialog.RecordingEdit()->setText("");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(settings.contains("source/kind"));  // nothing remembered from a refusal
}

TEST_F(ReceiveDialogTest, OnlyAStandardBaudRateIsTaken) {
  QTemporaryDir recordings;
  const struct {
    const char* baud;
    bool taken;
  } cases[] = {{"300", true},       {"921600", true},   {"9600", true}, {"14400", false},
               {"99999999", false}, {"1000000", false}, {"0", false}};
  // The settings file is shared across cases, so each dialog sets every field it depends on rather
  // than rely on what an earlier accepted case stored.
  for (const auto& c : cases) {
    shell::ReceiveDialog dialog(settings, kStart);
    dialog.SerialButton()->setChecked(true);
    dialog.DeviceBox()->setCurrentText("/dev/ttyUSB0");
    dialog.BaudBox()->setCurrentText(c.baud);
    dialog.RecordingEdit()->setText(recordings.path() + "/pass.kss");
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.taken) << c.baud;
    if (!c.taken) {
      // A refused rate shows the list of rates the platform offers.
      EXPECT_EQ(dialog.ProblemLabel()->text(),
                QString::fromStdString("Choose " + platform::BaudRatesText() + "."))
          << c.baud;
    }
  }
}

// The recording's box shows the whole path, the file's date and time at its end included:
// the default in the data folder, and a folder chosen before, deep in a station's disk.
TEST_F(ReceiveDialogTest, TheRecordingPathShowsWhole) {
  // First pass: no remembered folder, so the default path under the data folder. Second pass: a
  // long folder with spaces is stored before the dialog is built, so the dialog starts with it.
  for (const QString& folder : {QString(), dir.path() + "/ground station north/passes 2026"}) {
    if (!folder.isEmpty()) settings.setValue("recording/folder", folder);
    shell::ReceiveDialog dialog(settings, kStart);
    dialog.show();
    // The box's width is only known once the dialog is laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QLineEdit* box = dialog.RecordingEdit();
    EXPECT_TRUE(shell::ShowsWhole(*box, box->text(), box->font()))
        << box->text().toStdString() << " in " << box->width() << " pixels";
  }
}

// The server's and the serial TNC's fields start in one column.
TEST_F(ReceiveDialogTest, TcpAndSerialFieldsLineUp) {
  shell::ReceiveDialog dialog(settings, kStart);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QWidget* fields[] = {dialog.PresetBox(), dialog.HostEdit(), dialog.PortBox(),
                             dialog.DeviceBox(), dialog.BaudBox()};
  // Each field's left edge is taken in the dialog's coordinates, so fields in different groups
  // compare directly.
  const int left = fields[0]->mapTo(&dialog, QPoint()).x();
  for (const QWidget* field : fields) {
    EXPECT_EQ(field->mapTo(&dialog, QPoint()).x(), left) << field->metaObject()->className();
  }
}

TEST(ReceiveSettings, LiveInTheUsersConfigFolder) {
  // The settings file goes under XDG_CONFIG_HOME, which the test run must set.
  EXPECT_EQ(shell::OpenReceiveSettings()->fileName(),
            QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + "/kelvor1/receive.ini");
  EXPECT_EQ(shell::OpenReceiveSettings()->format(), QSettings::IniFormat);
}

}  // namespace
}  // namespace kelvor::live

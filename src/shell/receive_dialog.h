// The "Receive from TNC…" dialog: a KISS TCP server (with the usual servers' ports) or a
// serial TNC, and the recording file; the choices are remembered in the user's config folder.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QSettings>
#include <memory>
#include <string>

#include "live/tnc_source.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kelvor::shell {

struct ReceiveChoices {
  live::TncChoice tnc;
  std::string recordPath;
  bool addToArchive = true;  // every frame recorded also goes into the archive
};

// Where recordings go unless the user picks another folder: <XDG data home>/kelvor1.
QString RecordingFolder();
// A new recording's name for a start at utc: folder + "/kelvor1-YYYYMMDD-HHMM.kss".
QString DefaultRecordingPath(const QString& folder, const QDateTime& utc);
// The dialog's settings: an INI file in the user's config folder (<XDG config>/kelvor1/
// receive.ini), apart from conf.ini and its historical rules.
std::unique_ptr<QSettings> OpenReceiveSettings();

class ReceiveDialog : public QDialog {
 public:
  // Shows the choices remembered in settings, and a new dated recording name for utcNow
  // (a new pass gets a new file; the folder is remembered).
  explicit ReceiveDialog(QSettings& settings,
                         const QDateTime& utcNow = QDateTime::currentDateTimeUtc(),
                         QWidget* parent = nullptr);

  ReceiveChoices Choices() const;
  // Takes the choices only when they are complete; makes the recording's folder and
  // remembers the choices.
  void accept() override;

  // The controls, for tests and for the window's own layout needs.
  QRadioButton* TcpButton() const { return tcp_; }
  QRadioButton* SerialButton() const { return serial_; }
  QComboBox* PresetBox() const { return preset_; }
  QLineEdit* HostEdit() const { return host_; }
  QSpinBox* PortBox() const { return port_; }
  QComboBox* DeviceBox() const { return device_; }
  QComboBox* BaudBox() const { return baud_; }
  QLineEdit* RecordingEdit() const { return recording_; }
  QCheckBox* ArchiveBox() const { return archive_; }
  QLabel* ProblemLabel() const { return problem_; }

 private:
  void Load(const QDateTime& utcNow);
  void Save();
  void UpdateEnabled();
  void BrowseRecording();
  // Widens the recording's box (and the dialog) to show its path whole.
  void FitRecordingPath();
  void ShowProblem(const QString& text);

  QSettings& settings_;
  QRadioButton* tcp_;
  QRadioButton* serial_;
  QComboBox* preset_;
  QLineEdit* host_;
  QSpinBox* port_;
  QComboBox* device_;
  QComboBox* baud_;
  QLineEdit* recording_;
  QCheckBox* archive_;
  QLabel* problem_;
};

}  // namespace kelvor::shell

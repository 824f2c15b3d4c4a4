// The "Import from SatNOGS DB…" dialog: the satellite, the range, the token and the server;
// the import then runs on a thread of its own, its progress in the dialog and the status
// line, with a Cancel button, and the window keeps painting.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>

#include "satnogs/satnogs_import.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QThread;

namespace kelvor::shell {

class SatnogsImportDialog final : public QDialog {
  Q_OBJECT

 public:
  // Imports into the archive at archivePath; the fields start from the saved settings
  // (satnogs.ini, read from and written to settingsPath).
  SatnogsImportDialog(std::string archivePath, QString settingsPath, QWidget* parent = nullptr);
  // A running import is cancelled and waited for: its pages stored so far stay.
  ~SatnogsImportDialog() override;

  // What the fields ask for; nothing, with the reason shown, when they are not complete.
  std::optional<satnogs::ImportRequest> Request();
  bool Running() const { return thread_ != nullptr; }
  // The last import's outcome, once it has finished.
  const std::optional<satnogs::ImportResult>& Result() const { return result_; }

 signals:
  // Each progress text, and the last one when the import ends.
  void StatusChanged(const QString& text);
  void ImportFinished();

 protected:
  void reject() override;

 private:
  void StartOrCancel();
  void Show(const QString& text);
  void Ended();
  void SetRunning(bool running);
  // With "From where the last import ended", the start the import will ask from.
  void ShowResumePoint();

  std::string archivePath_;
  QString settingsPath_;
  QSpinBox* norad_;
  QCheckBox* fromLast_;
  QDateTimeEdit* from_;
  QCheckBox* untilNow_;
  QDateTimeEdit* until_;
  QLineEdit* token_;
  QLineEdit* url_;
  QLabel* status_;
  QPushButton* start_;
  QPushButton* close_;
  QThread* thread_ = nullptr;
  satnogs::SatnogsImport* import_ = nullptr;  // lives on thread_
  std::optional<satnogs::ImportResult> result_;
};

}  // namespace kelvor::shell

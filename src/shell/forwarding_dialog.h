// The "Forwarding..." dialog: where a station sets whether and where its received beacons
// are forwarded (SiDS URLs, callsign, position, NORAD number, dry run).
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "sids/sids.h"

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kelvor::shell {

class ForwardingDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit ForwardingDialog(const sids::ForwardSettings& settings, QWidget* parent = nullptr);

  // What the controls say now.
  sids::ForwardSettings Settings() const;
  // Why forwarding could not start with them (only while it is switched on); empty if none.
  QString Problem() const;

 private:
  void Check();

  QCheckBox* enabled_;
  QPlainTextEdit* urls_;
  QLineEdit* callsign_;
  QDoubleSpinBox* latitude_;
  QDoubleSpinBox* longitude_;
  QSpinBox* norad_;
  QCheckBox* dryRun_;
  QLabel* problem_;
  QDialogButtonBox* buttons_;
};

// Shows the dialog with the saved settings and saves them on OK. Returns the new settings
// (for the caller to restart forwarding with), or nothing when cancelled or not saved
// (a message box then says why).
std::optional<sids::ForwardSettings> EditForwardingSettings(QWidget* parent);

}  // namespace kelvor::shell

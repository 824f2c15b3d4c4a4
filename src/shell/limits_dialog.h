// The "Limits…" dialog: a channel's red and yellow limits, each side optional, in the unit
// the grid shows; it will not accept a limit that is no number or a low above a high.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <optional>

#include "limits/limit_set.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kelvor {

class LimitsDialog final : public QDialog {
  Q_OBJECT

 public:
  // title names the channel ("Battery Volt (V)").
  LimitsDialog(const QString& title, const limits::ChannelLimits& limits,
               QWidget* parent = nullptr);

  // What the boxes say now; nothing while one of them is no number.
  std::optional<limits::ChannelLimits> Limits() const;
  // Why the boxes cannot be saved; empty if they can.
  QString Problem() const;

  // The boxes in the order red low, yellow low, yellow high, red high.
  QLineEdit* Box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }

 private:
  void Check();

  std::array<QLineEdit*, 4> boxes_{};
  QLabel* problem_;
  QDialogButtonBox* buttons_;
};

}  // namespace kelvor

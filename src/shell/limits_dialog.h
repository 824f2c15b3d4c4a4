// The "Limits…" dialog: a channel's red and yellow limits, each side optional, in the unit
// the grid shows; it will not accept a limit that is no number or a low above a high.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "limits/limit_set.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kelvor::shell {

class LimitsDialog final : public QDialog {
  Q_OBJECT

 public:
  // Saves the limits accepted; the reason when they could not be saved, else empty.
  using Save = std::function<QString(const limits::ChannelLimits&)>;

  // title names the channel ("Battery Volt (V)"); the limits show with the grid's decimal
  // separator.
  LimitsDialog(const QString& title, const limits::ChannelLimits& limits,
               char decimalSeparator = '.', QWidget* parent = nullptr);

  // OK saves with save and closes only once saved: a failure shows its reason and keeps
  // what was typed.
  void SetSave(Save save) { save_ = std::move(save); }
  void accept() override;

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
  Save save_;
};

}  // namespace kelvor::shell

// The limits dialog: four boxes over a channel's limits, checked as they are typed.
#include "shell/limits_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "limits/limits_file.h"

namespace kelvor::shell {

namespace {

using Side = std::optional<double> limits::ChannelLimits::*;
// Shows four line edits, one for each optional side of a channel's limits, and checks them on
// every edit. Check asks Problem for a sentence, shows it, and enables OK only when there is none.
// kSides maps a box's index to its ChannelLimits member, so the constructor, Limits and Box share
// one order. accept reads the boxes again and calls the save callback when one is set. It closes
// only when saving reports no failure.
constexpr std::array<Side, 4> kSides = {
    &limits::ChannelLimits::redLow, &limits::ChannelLimits::yellowLow,
    &limits::ChannelLimits::yellowHigh, &limits::ChannelLimits::redHigh};

}  // namespace

LimitsDialog::LimitsDialog(const QString& title, const limits::ChannelLimits& limits,
                           char decimalSeparator, QWidget* parent)
    : QDialog(parent),
      problem_(new QLabel),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
  setWindowTitle(tr("Limits of %1").arg(title));
  const std::array<QString, 4> names = {tr("&Red low:"), tr("&Yellow low:"), tr("Yellow &high:"),
                                        tr("Red hi&gh:")};
  const std::array<const char*, 4> keys = {"red_low", "yellow_low", "yellow_high", "red_high"};
  auto* form = new QFormLayout;
  // A side without a value leaves its box empty, showing the "none" placeholder.
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(keys[i]));
    box->setPlaceholderText(tr("none"));
    const std::optional<double>& value = limits.*kSides[i];
    // Either separator is read back; the one shown is the grid's.
    if (value) {
      std::string text = limits::LimitNumberText(*value);
      // LimitNumberText writes '.' as the separator. With a ',' separator, a value of 3.5 is shown
      // as "3,5".
      std::replace(text.begin(), text.end(), '.', decimalSeparator);
      box->setText(QString::fromStdString(text));
    }
    connect(box, &QLineEdit::textChanged, this, &LimitsDialog::Check);
    form->addRow(names[i], box);
    boxes_[i] = box;
  }
  problem_->setObjectName(QStringLiteral("problem"));
  problem_->setWordWrap(true);
  // Kept one line high while empty, so that nothing moves when a problem comes and goes.
  problem_->setMinimumHeight(problem_->fontMetrics().lineSpacing());
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("A value on a limit is within it. Empty: no limit.")));
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons_);
  buttons_->button(QDialogButtonBox::Ok)->setText(tr("&OK"));
  buttons_->button(QDialogButtonBox::Cancel)->setText(tr("&Cancel"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This runs last, so the first problem and OK's state match the limits the dialog opened with.
  Check();
}

std::optional<limits::ChannelLimits> LimitsDialog::Limits() const {
  limits::ChannelLimits limits;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    // Text made only of spaces counts as empty and means no limit on that side.
    const QString text = boxes_[i]->text().trimmed();
    if (text.isEmpty()) continue;
    const std::optional<double> value = limits::ParseLimitNumber(text.toStdString());
    // One box that is not a number makes the whole result empty, rather than that side being
    // skipped.
    if (!value) return std::nullopt;
    limits.*kSides[i] = value;
  }
  return limits;
}

// Number problems come first, and the first bad box in order is named. The side order is checked
// only when every box reads as a number; OrderProblem's "a_b" text becomes the sentence "A b.".
QString LimitsDialog::Problem() const {
  for (QLineEdit* box : boxes_) {
    const QString text = box->text().trimmed();
    if (!text.isEmpty() && !limits::ParseLimitNumber(text.toStdString())) {
      return tr("%1 is not a number.").arg(text);
    }
  }
  const std::optional<limits::ChannelLimits> limits = Limits();
  const std::string order = limits ? limits::OrderProblem(*limits) : std::string();
  if (order.empty()) return {};
  QString sentence = QString::fromStdString(order).replace(u'_', u' ');
  // front() has a character to read here, because an empty order text has already returned.
  return sentence.front().toUpper() + sentence.mid(1) + u'.';
}

void LimitsDialog::Check() {
  const QString problem = Problem();
  problem_->setText(problem);
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

}  // namespace kelvor::shell

namespace kelvor::shell {

void LimitsDialog::accept() {
  const std::optional<limits::ChannelLimits> limits = Limits();
  // With a box that is not a number, the dialog stays open and nothing is saved.
  if (!limits) return;
  if (save_) {
    const QString failure = save_(*limits);
    if (!failure.isEmpty()) {
      // The failure stays in the problem line until the next edit, when Check replaces it.
      problem_->setText(failure);
      return;
    }
  }
  QDialog::accept();
}

}  // namespace kelvor::shell

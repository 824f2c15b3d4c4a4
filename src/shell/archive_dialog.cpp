// ArchiveRangeDialog: plain Qt widgets over the archive's Count, LastPass and Stations.
#include "shell/archive_dialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "archive/capture_add.h"
#include "shell/archive_messages.h"

namespace kelvor::shell {
namespace {

// One day in milliseconds, kept as int64 so that the week preset's 7 * kDayMs (604,800,000) is
// worked out in 64 bits.
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

// missionEnd stands where the whole mission is chosen: no date would be true there.
QDateTimeEdit* UtcEdit(const QString& missionEnd, QWidget* parent) {
  auto* edit = new QDateTimeEdit(parent);
  // Both edits are in UTC, so Typed's toMSecsSinceEpoch and ShowEnds' fromMSecsSinceEpoch agree
  // with no local offset in between.
  edit->setTimeSpec(Qt::UTC);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  edit->setCalendarPopup(true);
  // Qt shows this text only while the edit holds its minimum date-time, which is why ShowEnds puts
  // both edits at minimumDateTime for the whole mission.
  edit->setSpecialValueText(missionEnd);
  return edit;
}

}  // namespace

ArchiveRangeDialog::ArchiveRangeDialog(archive::Archive& archive, const QDateTime& utcNow,
                                       QWidget* parent)
    : QDialog(parent), archive_(archive), now_(utcNow.toUTC()) {
  setWindowTitle(QStringLiteral("Open from archive"));
  preset_ = new QComboBox(this);
  preset_->addItems({QStringLiteral("Last pass"), QStringLiteral("Last 24 hours"),
                     QStringLiteral("Last 7 days"), QStringLiteral("Whole mission"),
                     QStringLiteral("Chosen times")});
  from_ = UtcEdit(QStringLiteral("the first beacon"), this);
  to_ = UtcEdit(QStringLiteral("the last beacon"), this);
  station_ = new QComboBox(this);
  // Row 0 must stay "All stations": Range reads any index above 0 as a named station.
  station_->addItem(QStringLiteral("All stations"));
  std::string problem;
  try {
    for (const std::string& name : archive_.Stations())
      station_->addItem(QString::fromStdString(name));
  } catch (const archive::ArchiveError& error) {
    problem = ArchiveProblem(error.what(), {});
  }
  count_ = new QLabel(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  open_ = buttons->button(QDialogButtonBox::Ok);
  open_->setText(QStringLiteral("&Open"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Range"), preset_);
  form->addRow(QStringLiteral("&From (UTC)"), from_);
  form->addRow(QStringLiteral("&To (UTC)"), to_);
  form->addRow(QStringLiteral("&Station"), station_);
  form->addRow(QString(), count_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // activated fires only on the user's choice, not on setCurrentIndex, so the index changes that
  // ChoosePreset and Typed make do not call ChoosePreset again.
  connect(preset_, &QComboBox::activated, this,
          [this](int index) { ChoosePreset(static_cast<Preset>(index)); });
  connect(from_, &QDateTimeEdit::dateTimeChanged, this, [this] { Typed(); });
  connect(to_, &QDateTimeEdit::dateTimeChanged, this, [this] { Typed(); });
  connect(station_, &QComboBox::currentIndexChanged, this, [this] { StationChosen(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // ChoosePreset reads station_ through Range, so every widget must exist before this call. It
  // ends in ShowCount, which overwrites the label; that is why a station-list failure is kept in
  // problem and shown only afterwards.
  ChoosePreset(kLastPass);
  if (!problem.empty()) ShowProblem(QString::fromStdString(problem));
}

// For the whole mission fromMs and toMs stay unset, so the archive takes every time. A station is
// named only when a row other than "All stations" is chosen.
archive::Range ArchiveRangeDialog::Range() const {
  archive::Range range;
  range.all = all_;
  if (!all_) {
    range.fromMs = fromMs_;
    range.toMs = toMs_;
  }
  if (station_->currentIndex() > 0) range.station = station_->currentText().toStdString();
  return range;
}

void ArchiveRangeDialog::ChoosePreset(Preset preset) {
  preset_->setCurrentIndex(preset);
  // The Chosen and Whole mission cases leave fromMs_ and toMs_ as they were, so the times last
  // shown come back when Chosen times is picked again.
  all_ = preset == kWholeMission;
  const std::int64_t now = now_.toMSecsSinceEpoch();
  switch (preset) {
    case kLastPass: {
      std::optional<archive::Range> pass;
      try {
        pass = archive_.LastPass(Range().station);
      } catch (const archive::ArchiveError& error) {
        ShowProblem(QString::fromStdString(ArchiveProblem(error.what(), {})));
        // The edits keep their old ends, and the label keeps the problem with Open disabled.
        return;
      }
      // No timed beacon: an empty range, not the previous one under a wrong name.
      fromMs_ = pass ? *pass->fromMs : now;
      toMs_ = pass ? *pass->toMs : now;
      break;
    }
    case kLast24Hours:
      fromMs_ = now - kDayMs;
      toMs_ = now;
      break;
    case kLast7Days:
      fromMs_ = now - 7 * kDayMs;
      toMs_ = now;
      break;
    case kWholeMission:
    case kChosen:
      break;
  }
  ShowEnds();
  ShowCount();
}

void ArchiveRangeDialog::ShowEnds() {
  // Each setDateTime below emits dateTimeChanged; without this flag Typed would switch the preset
  // to Chosen times and replace fromMs_ and toMs_ with the shown values.
  showing_ = true;
  // The whole mission has no ends to show; the times typed last come back with "Chosen
  // times".
  from_->setEnabled(!all_);
  to_->setEnabled(!all_);
  if (all_) {
    from_->setDateTime(from_->minimumDateTime());
    to_->setDateTime(to_->minimumDateTime());
  } else {
    // From is shown as it is. To, below, is rounded up to a whole second: a toMs_ of 12:00:03.250
    // becomes 12:00:04, while 12:00:03.000 stays as it is.
    from_->setDateTime(QDateTime::fromMSecsSinceEpoch(fromMs_, Qt::UTC));
    // The range ends before its end; a pass ends a moment after its last beacon, shown as
    // the second that holds that moment.
    to_->setDateTime(QDateTime::fromMSecsSinceEpoch((toMs_ + 999) / 1000 * 1000, Qt::UTC));
  }
  showing_ = false;
}

void ArchiveRangeDialog::Typed() {
  // Changes made by ShowEnds are not typing.
  if (showing_) return;
  all_ = false;
  fromMs_ = from_->dateTime().toMSecsSinceEpoch();
  toMs_ = to_->dateTime().toMSecsSinceEpoch();
  // setCurrentIndex does not emit activated, so the presets' ends are not recomputed over what was
  // typed.
  preset_->setCurrentIndex(kChosen);
  ShowCount();
}

void ArchiveRangeDialog::StationChosen() {
  // The last pass is the station's own.
  if (preset_->currentIndex() == kLastPass) return ChoosePreset(kLastPass);
  ShowCount();
}

void ArchiveRangeDialog::ShowCount() {
  std::uint64_t count = 0;
  try {
    count = archive_.Count(Range());
  } catch (const archive::ArchiveError& error) {
    return ShowProblem(QString::fromStdString(ArchiveProblem(error.what(), {})));
  }
  QString text =
      QString::fromStdString(archive::GroupedDigits(count) + (count == 1 ? " beacon" : " beacons"));
  // An empty range would be written as an empty capture and leave the old batch in view.
  if (!all_ && fromMs_ > toMs_) {
    text += QStringLiteral(": From must be before To");
  } else if (count == 0) {
    text += QStringLiteral(": nothing to open");
  }
  count_->setText(text);
  // Open follows the count alone. A failed count goes through ShowProblem instead and stays
  // disabled there.
  open_->setEnabled(count > 0);
}

void ArchiveRangeDialog::ShowProblem(const QString& text) {
  // The problem replaces the count, and Open stays off until a later count succeeds.
  count_->setText(text);
  open_->setEnabled(false);
}

}  // namespace kelvor::shell

// The "Open from archive…" dialog: a range of reception times in UTC, by hand or by a
// preset (the last pass, the last day or week, the whole mission), and a station, with the
// number of beacons the range holds shown as it is chosen.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <cstdint>
#include <optional>

#include "archive/archive.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace kelvor::shell {

class ArchiveRangeDialog : public QDialog {
 public:
  // The presets in the order the box lists them; kChosen is a range typed by hand.
  enum Preset { kLastPass, kLast24Hours, kLast7Days, kWholeMission, kChosen };

  // Opens on the last pass. utcNow anchors the day and the week.
  ArchiveRangeDialog(archive::Archive& archive, const QDateTime& utcNow, QWidget* parent = nullptr);

  archive::Range Range() const;
  void ChoosePreset(Preset preset);

  QComboBox* PresetBox() const { return preset_; }
  QDateTimeEdit* FromEdit() const { return from_; }
  QDateTimeEdit* ToEdit() const { return to_; }
  QComboBox* StationBox() const { return station_; }
  QLabel* CountLabel() const { return count_; }
  QPushButton* OpenButton() const { return open_; }

 private:
  // Shows the range's ends, leaving what the user typed alone.
  void ShowEnds();
  void Typed();
  void StationChosen();
  // The count, and Open only for a range that holds a beacon.
  void ShowCount();
  // Why nothing can be opened, in place of the count.
  void ShowProblem(const QString& text);

  archive::Archive& archive_;
  QDateTime now_;
  bool all_ = false;
  std::int64_t fromMs_ = 0;
  std::int64_t toMs_ = 0;
  bool showing_ = false;  // the ends are being set, not typed
  QComboBox* preset_;
  QDateTimeEdit* from_;
  QDateTimeEdit* to_;
  QComboBox* station_;
  QLabel* count_;
  QPushButton* open_;
};

}  // namespace kelvor::shell

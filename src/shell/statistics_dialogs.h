// The batch's channel statistics as a sortable table and its capture health as text: the
// window's views of what kelvor1-decode --stats and --health write.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::health {
struct BatchHealth;
}

namespace kelvor::limits {
class LimitSet;
}

namespace kelvor::reports {
struct BatchOrigins;
}

namespace kelvor::shell {

// One row per channel. Numeric columns sort by their values, not their texts; "Copy as
// CSV" and Ctrl+C copy the table as --stats writes it.
class StatisticsDialog final : public QDialog {
 public:
  // origins: an archive range's, whose untimed beacons show no time; null otherwise.
  StatisticsDialog(const beacon::BeaconStore& store, const limits::LimitSet& limits, char separator,
                   const reports::BatchOrigins* origins, QWidget* parent = nullptr);

  QTableWidget* Table() const { return table_; }
  QPushButton* CopyButton() const { return copy_; }
  // The CSV as --stats writes it, in the frames' code page.
  const std::string& Csv() const { return csv_; }
  void CopyAsCsv() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableWidget* table_ = nullptr;
  QPushButton* copy_ = nullptr;
  std::string csv_;
};

// --health's text, read-only, in a fixed-width font so its columns line up.
class HealthDialog final : public QDialog {
 public:
  explicit HealthDialog(const health::BatchHealth& health, QWidget* parent = nullptr);

  QString Text() const;

 private:
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace kelvor::shell

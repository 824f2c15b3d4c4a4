// The statistics table and the health text; both take their texts from the reports the
// command line writes, so the window and kelvor1-decode cannot disagree.
#include "shell/statistics_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <vector>

#include "qt/qt_text.h"
#include "reports/channel_statistics.h"
#include "reports/health_report.h"

namespace kelvor::shell {

namespace {

// Sorts by the number behind the text: "10" after "9", and a mode's name by its code.
class NumberItem final : public QTableWidgetItem {
 public:
  NumberItem(const QString& text, double value) : QTableWidgetItem(text), value_(value) {
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  bool operator<(const QTableWidgetItem& other) const override {
    const auto* number = dynamic_cast<const NumberItem*>(&other);
    return number != nullptr ? value_ < number->value_ : QTableWidgetItem::operator<(other);
  }

 private:
  double value_;
};

}  // namespace

StatisticsDialog::StatisticsDialog(const beacon::BeaconStore& store, const limits::LimitSet& limits,
                                   char separator, const reports::BatchOrigins* origins,
                                   QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Channel statistics"));
  const std::vector<reports::ChannelStatistics> rows =
      reports::ComputeChannelStatistics(store, &limits);
  csv_ = reports::StatisticsCSV(store, rows, origins);

  const std::vector<std::string> header = reports::StatisticsHeader();
  table_ = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(header.size()), this);
  QStringList titles;
  // The CSV's names, read as words: "minimum_time" heads "Minimum time".
  for (const std::string& name : header) {
    QString title = QString::fromStdString(name).replace(QLatin1Char('_'), QLatin1Char(' '));
    title[0] = title[0].toUpper();
    titles << title;
  }
  table_->setHorizontalHeaderLabels(titles);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const reports::ChannelStatistics& row = rows[static_cast<std::size_t>(r)];
    const std::vector<std::string> texts = reports::StatisticsRow(store, row, separator, origins);
    // Without beacons the value columns are empty; they sort before any number.
    const double none = -std::numeric_limits<double>::infinity();
    const bool any = row.count > 0;
    const double values[] = {static_cast<double>(row.count),
                             any ? row.minimum : none,
                             any ? row.maximum : none,
                             any ? row.mean : none,
                             any ? row.last : none,
                             0,
                             0,
                             any ? static_cast<double>(row.outsideYellow) : none,
                             any ? static_cast<double>(row.outsideRed) : none};
    for (int c = 0; c < static_cast<int>(texts.size()); ++c) {
      const QString text = qt::FromWindows1252(texts[static_cast<std::size_t>(c)]);
      // Caption, unit and the ISO times sort as text.
      const bool textual = c < 2 || c == 7 || c == 8;
      table_->setItem(r, c,
                      textual ? new QTableWidgetItem(text)
                              : new NumberItem(text, values[static_cast<std::size_t>(c - 2)]));
    }
  }
  // In the CSV's order until the user picks a column.
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  table_->setSortingEnabled(true);
  table_->resizeColumnsToContents();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  copy_ = buttons->addButton(QStringLiteral("&Copy as CSV"), QDialogButtonBox::ActionRole);
  connect(copy_, &QPushButton::clicked, this, [this] { CopyAsCsv(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* copyKey = new QShortcut(QKeySequence::Copy, this);
  connect(copyKey, &QShortcut::activated, this, [this] { CopyAsCsv(); });
  // The table takes Ctrl+C before any shortcut, to copy its current cell.
  table_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  // Wide enough for every column, as far as the screen allows: a fixed width cut the last
  // one off. The rows scroll, so room is kept for the vertical scroll bar.
  int width = 2 * table_->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
              layout->contentsMargins().left() + layout->contentsMargins().right();
  for (int c = 0; c < table_->columnCount(); ++c) width += table_->columnWidth(c);
  const QScreen* screen = parent != nullptr ? parent->screen() : this->screen();
  if (screen != nullptr) width = std::min(width, screen->availableGeometry().width());
  resize(width, 600);
}

bool StatisticsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    CopyAsCsv();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void StatisticsDialog::CopyAsCsv() const {
  QApplication::clipboard()->setText(qt::FromWindows1252(csv_));
}

HealthDialog::HealthDialog(const health::BatchHealth& health, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Capture health"));
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Capture names are the file system's paths, UTF-8 here, not frame texts.
  text_->setPlainText(QString::fromStdString(reports::HealthText(health)));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(760, 480);
}

QString HealthDialog::Text() const { return text_->toPlainText(); }

}  // namespace kelvor::shell

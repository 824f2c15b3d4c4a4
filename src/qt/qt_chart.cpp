// QCustomPlot behind the chart operations. Rows, values and labels are kept as given; the
// plot is rebuilt from them once per drawing, so a chart of 100,000 rows stays quick.
#include "qt/qt_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qt/qt_text.h"

namespace kelvor {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwipsPerInch = 1440.0;
// The share of a category a single bar takes; the rest is the gap to its neighbours.
constexpr double kBarWidth = 0.8;
constexpr double kOutlinedBarPixels = 4.0;

const QColor kBarFill(72, 104, 184);
const QColor kBarOutline(0, 0, 0);
const QColor kLineColour(0, 0, 160);
const QColor kPlotBackground(255, 255, 255);
const QColor kWindowBackground(240, 240, 240);

struct ValueRange {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool Empty() const { return low > high; }
};

}  // namespace

QtChart::QtChart(QWidget* parent) : QCustomPlot(parent), ticker_(new QCPAxisTickerText) {
  setBackground(kWindowBackground);
  axisRect()->setBackground(kPlotBackground);
  xAxis->setTicker(ticker_);
  xAxis->grid()->setVisible(false);
  xAxis->setSubTicks(false);
  xAxis->setRange(0.5, 1.5);
  yAxis->setRange(0, 1);
  // A 2-pixel line over thousands of rows is mostly joins; drawn as plain segments it
  // takes milliseconds instead of most of a second.
  setPlottingHint(QCP::phFastPolylines, true);
}

void QtChart::SetRowCount(int rows) {
  const auto count = static_cast<std::size_t>(std::max(0, rows));
  values_.assign(count, kNoValue);
  labels_.assign(count, std::string());
}

void QtChart::SetData(double value) {
  if (column_ == 1 && row_ >= 1 && row_ <= RowCount()) {
    values_[static_cast<std::size_t>(row_ - 1)] = value;
  }
}

void QtChart::SetRowLabel(const std::string& label) {
  if (row_ >= 1 && row_ <= RowCount()) labels_[static_cast<std::size_t>(row_ - 1)] = label;
}

bool QtChart::HasValue(int row) const { return !std::isnan(Value(row)); }

double QtChart::Value(int row) const {
  if (row < 1 || row > RowCount()) return kNoValue;
  return values_[static_cast<std::size_t>(row - 1)];
}

std::string QtChart::Label(int row) const {
  if (row < 1 || row > RowCount()) return {};
  return labels_[static_cast<std::size_t>(row - 1)];
}

// The width is in twips. Below one pixel the pen is a hairline (Qt's width 0), so width 1
// outlines a bar with one device pixel and width 30 draws a line of 2 pixels at 96 dpi.
double QtChart::PenWidthPixels() const {
  const double pixels = static_cast<double>(penWidth_) * logicalDpiX() / kTwipsPerInch;
  return pixels < 1.0 ? 0.0 : std::round(pixels);
}

QPen QtChart::SeriesPen() const {
  QPen pen(type_ == ChartType::Bar2d ? kBarOutline : kLineColour);
  pen.setWidthF(PenWidthPixels());
  return pen;
}

QList<double> QtChart::TickRows() const { return ticker_->ticks().keys(); }

QStringList QtChart::TickLabels() const { return ticker_->ticks().values(); }

void QtChart::EndDrawing() {
  // Bars per column and the label spacing depend on the axis's length in pixels, so the
  // layout has to stand first, also for a chart that has not been shown yet.
  if (viewport() != rect()) setViewport(rect());
  updateLayout();
  clearPlottables();
  drawnPerColumn_ = false;
  const int rows = RowCount();
  if (type_ == ChartType::Bar2d) {
    if (rows > kRowsDrawnOneByOne) {
      BuildBarsPerColumn();
    } else {
      BuildBars(1, rows);
    }
  } else {
    BuildLine();
  }

  ValueRange range;
  for (double v : values_) {
    if (!std::isnan(v)) range.Add(v);
  }
  if (type_ == ChartType::Bar2d) range.Add(0.0);  // bars grow from zero
  if (range.Empty()) range = ValueRange{0.0, 1.0};
  const double span = range.high - range.low;
  const double margin = span > 0 ? span * 0.05 : std::max(1.0, std::abs(range.high) * 0.05);
  yAxis->setRange(range.low - (range.low < 0 || type_ == ChartType::Line2d ? margin : 0.0),
                  range.high + margin);
  xAxis->setRange(0.5, std::max(rows, 1) + 0.5);
  updateLayout();  // the value axis's new labels may have moved the axis
  BuildCategoryAxis();
  replot();
}

void QtChart::BuildBars(int firstRow, int lastRow) {
  auto* bars = new QCPBars(xAxis, yAxis);
  bars->setWidthType(QCPBars::wtPlotCoords);
  bars->setWidth(kBarWidth);
  QPen pen = SeriesPen();
  // Bars a few pixels wide would be all outline: they take the outline in their own colour.
  const double barPixels = axisRect()->width() * kBarWidth / std::max(1, RowCount());
  if (barPixels < kOutlinedBarPixels) pen.setColor(kBarFill);
  bars->setPen(pen);
  bars->setBrush(kBarFill);
  QVector<double> keys, values;
  keys.reserve(lastRow - firstRow + 1);
  values.reserve(lastRow - firstRow + 1);
  for (int row = firstRow; row <= lastRow; ++row) {
    const double v = values_[static_cast<std::size_t>(row - 1)];
    if (std::isnan(v)) continue;
    keys.push_back(row);
    values.push_back(v);
  }
  bars->setData(keys, values, true);
}

// Every pixel column gets the highest bar above zero and the lowest below zero among its
// rows: the same ink as drawing each bar, at the cost of the columns, not the rows.
void QtChart::BuildBarsPerColumn() {
  drawnPerColumn_ = true;
  const int rows = RowCount();
  const int columns = std::clamp(axisRect()->width(), 1, rows);
  QVector<double> keys, highs, lows;
  keys.reserve(columns);
  highs.reserve(columns);
  lows.reserve(columns);
  for (int c = 0; c < columns; ++c) {
    const int first = static_cast<int>(static_cast<long long>(c) * rows / columns) + 1;
    const int last = static_cast<int>(static_cast<long long>(c + 1) * rows / columns);
    ValueRange range;
    for (int row = first; row <= last; ++row) {
      const double v = values_[static_cast<std::size_t>(row - 1)];
      if (!std::isnan(v)) range.Add(v);
    }
    if (range.Empty()) continue;
    keys.push_back((first + last) / 2.0);
    highs.push_back(std::max(0.0, range.high));
    lows.push_back(std::min(0.0, range.low));
  }
  const double columnWidth = static_cast<double>(rows) / columns;
  for (const QVector<double>* heights : {&highs, &lows}) {
    auto* bars = new QCPBars(xAxis, yAxis);
    bars->setWidthType(QCPBars::wtPlotCoords);
    bars->setWidth(columnWidth);
    bars->setPen(QPen(kBarFill, 0));
    bars->setBrush(kBarFill);
    bars->setData(keys, *heights, true);
  }
}

void QtChart::BuildLine() {
  QCPGraph* graph = addGraph(xAxis, yAxis);
  graph->setPen(SeriesPen());
  graph->setLineStyle(QCPGraph::lsLine);
  graph->setAdaptiveSampling(true);  // many rows per pixel: one min/max pair per column
  QVector<double> keys(RowCount()), values(RowCount());
  for (int row = 1; row <= RowCount(); ++row) {
    keys[row - 1] = row;
    values[row - 1] = values_[static_cast<std::size_t>(row - 1)];  // NaN leaves a gap
  }
  graph->setData(keys, values, true);
}

// Labels and ticks fall on the rows 1, 1 + n, 1 + 2n, ... . Automatic scaling labels every
// row while the labels fit side by side or turned upright, and every k-th row otherwise.
void QtChart::BuildCategoryAxis() {
  ticker_->clear();
  const int rows = RowCount();
  if (rows == 0) return;

  const QFontMetrics metrics(xAxis->tickLabelFont());
  const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 6;
  const int labelHeight = metrics.height() + 2;
  const double axisPixels = std::max(1, axisRect()->width());

  int tickEvery = std::max(1, divisionsPerTick_);
  int labelEvery = std::max(1, divisionsPerLabel_);
  if (autoScaling_) {
    tickEvery = std::max(1, static_cast<int>(std::ceil(rows * labelHeight / axisPixels)));
    labelEvery = tickEvery;
  }
  for (int row = 1; row <= rows; ++row) {
    const bool tick = (row - 1) % tickEvery == 0;
    const bool label = (row - 1) % labelEvery == 0;
    if (tick || label) {
      ticker_->addTick(
          row, label ? FromWindows1252(labels_[static_cast<std::size_t>(row - 1)]) : QString());
    }
  }
  const double pixelsPerLabel = axisPixels * labelEvery / rows;
  xAxis->setTickLabelRotation(pixelsPerLabel < labelWidth ? -90 : 0);
}

}  // namespace kelvor

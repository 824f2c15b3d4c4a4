// QCustomPlot behind the chart operations. Rows and values are kept as given, labels formed
// when shown; the plot is rebuilt from them once per drawing and for each zoomed view, from
// the rows in view only, so a chart of millions of rows stays quick.
#include "qt/qt_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/colours.h"
#include "presentation/pixel_columns.h"
#include "qt/qt_colour.h"
#include "qt/qt_text.h"

namespace kelvor::qt {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwipsPerInch = 1440.0;
// The share of a category a single bar takes; the rest is the gap to its neighbours.
constexpr double kBarWidth = 0.8;
constexpr double kOutlinedBarPixels = 4.0;
constexpr double kZoomPerNotch = 0.8;

const QColor kBarFill(72, 104, 184);
const QColor kBarOutline(0, 0, 0);
const QString kLimitsLayer = QStringLiteral("limits");
const QColor kLineColour(0, 0, 160);
const QColor kPlotBackground(255, 255, 255);
const QColor kWindowBackground = ToQColor(platform::kWindowGrey);

using ValueRange = QtChart::ValueRange;

// The range of values[0..count), rows without a value (NaN) left out: a comparison with NaN
// is false, so no test for it is needed, and the loop stays free of branches. This scan is
// what a chart of millions of rows costs: four lanes of their own keep it from waiting on
// one comparison after the other (and let the compiler use vector minimum and maximum).
ValueRange RangeOf(const double* values, std::size_t count) {
  constexpr std::size_t kLanes = 4;
  double low[kLanes], high[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) {
    low[k] = std::numeric_limits<double>::infinity();
    high[k] = -std::numeric_limits<double>::infinity();
  }
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const double v = values[i + k];
      low[k] = v < low[k] ? v : low[k];
      high[k] = v > high[k] ? v : high[k];
    }
  }
  for (; i < count; ++i) {
    const double v = values[i];
    low[0] = v < low[0] ? v : low[0];
    high[0] = v > high[0] ? v : high[0];
  }
  ValueRange range;
  for (std::size_t k = 0; k < kLanes; ++k) {
    range.low = std::min(range.low, low[k]);
    range.high = std::max(range.high, high[k]);
  }
  return range;
}

// A column given whole, as a series.
class VectorSeries final : public platform::ChartSeries {
 public:
  explicit VectorSeries(std::shared_ptr<const std::vector<double>> values)
      : values_(std::move(values)) {}
  int Rows() const override { return static_cast<int>(values_->size()); }
  double Value(int row) const override { return (*values_)[static_cast<std::size_t>(row - 1)]; }
  Extremes Range(int first, int last) const override {
    return RangeOf(values_->data() + (first - 1), static_cast<std::size_t>(last - first + 1));
  }

 private:
  std::shared_ptr<const std::vector<double>> values_;
};

// A series cut to the rows the chart counts.
class TruncatedSeries final : public platform::ChartSeries {
 public:
  TruncatedSeries(const platform::ChartSeries& series, int rows) : series_(series), rows_(rows) {}
  int Rows() const override { return std::min(series_.Rows(), rows_); }
  double Value(int row) const override { return series_.Value(row); }
  Extremes Range(int first, int last) const override { return series_.Range(first, last); }

 private:
  const platform::ChartSeries& series_;
  int rows_;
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
  axisPadding_ = xAxis->padding();
  // The series is built anew on every zoom; the limit lines stay above it all the same.
  addLayer(kLimitsLayer, layer(QStringLiteral("main")), QCustomPlot::limAbove);
}

void QtChart::changeEvent(QEvent* event) {
  // QCustomPlot gives its axes the widget's font once, when it is made; a font set later
  // would reach the widget but none of the labels.
  if (event->type() == QEvent::FontChange) {
    QFont bold = font();
    bold.setBold(true);
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
      axis->setTickLabelFont(font());
      axis->setLabelFont(font());
      axis->setSelectedTickLabelFont(bold);
      axis->setSelectedLabelFont(bold);
    }
  }
  QCustomPlot::changeEvent(event);
}

void QtChart::KeepFootClear(int pixels) {
  // The padding is the blank the automatic margin leaves below the labels.
  xAxis->setPadding(axisPadding_ + std::max(0, pixels));
}

void QtChart::SetRowCount(int rows) {
  rows_ = std::max(0, rows);
  // Nothing is allocated per row here: a series given whole brings its own column.
  cellValues_.reset();
  series_.reset();
  std::vector<std::string>().swap(cellLabels_);
  labelSource_ = nullptr;
  timeline_.reset();
  limitLines_.clear();
}

void QtChart::SetTimeline(std::shared_ptr<const platform::ChartTimeline> timeline) {
  timeline_ = std::move(timeline);
}

void QtChart::SetData(double value) {
  if (column_ != 1 || row_ < 1 || row_ > rows_) return;
  if (!cellValues_) {
    // The first cell: a column of its own, keeping what a series gave before it.
    cellValues_ = std::make_shared<std::vector<double>>(static_cast<std::size_t>(rows_), kNoValue);
    for (int row = 1; row <= rows_; ++row) {
      (*cellValues_)[static_cast<std::size_t>(row - 1)] = RawValue(row);
    }
    series_ = std::make_shared<VectorSeries>(cellValues_);
  }
  (*cellValues_)[static_cast<std::size_t>(row_ - 1)] = value;
}

void QtChart::SetRowLabel(const std::string& label) {
  if (row_ < 1 || row_ > rows_) return;
  if (cellLabels_.empty()) {
    cellLabels_.resize(static_cast<std::size_t>(rows_));
    if (labelSource_) {
      for (int row = 1; row <= rows_; ++row)
        cellLabels_[static_cast<std::size_t>(row - 1)] = Label(row);
      labelSource_ = nullptr;
    }
  }
  cellLabels_[static_cast<std::size_t>(row_ - 1)] = label;
}

void QtChart::SetSeries(std::shared_ptr<const std::vector<double>> values,
                        const platform::RowLabelSource& labels) {
  cellValues_.reset();
  series_ = values ? std::make_shared<VectorSeries>(std::move(values)) : nullptr;
  std::vector<std::string>().swap(cellLabels_);
  labelSource_ = labels;
}

void QtChart::SetSeries(std::shared_ptr<const platform::ChartSeries> series,
                        const platform::RowLabelSource& labels) {
  cellValues_.reset();
  series_ = std::move(series);
  std::vector<std::string>().swap(cellLabels_);
  labelSource_ = labels;
}

double QtChart::RawValue(int row) const {
  return series_ && row >= 1 && row <= series_->Rows() ? series_->Value(row) : kNoValue;
}

bool QtChart::HasValue(int row) const { return !std::isnan(Value(row)); }

double QtChart::Value(int row) const {
  if (row < 1 || row > rows_) return kNoValue;
  return RawValue(row);
}

std::string QtChart::Label(int row) const {
  if (row < 1 || row > rows_) return {};
  if (labelSource_) {
    // Only rows with a value got a label from the series.
    return series_ && row <= series_->Rows() ? labelSource_(row) : std::string();
  }
  const auto index = static_cast<std::size_t>(row - 1);
  return index < cellLabels_.size() ? cellLabels_[index] : std::string();
}

// The width is in twips. Below one pixel the pen is a hairline (Qt's width 0), so width 1
// outlines a bar with one device pixel and width 30 draws a line of 2 pixels at 96 dpi.
double QtChart::PenWidthPixels() const {
  const double pixels = static_cast<double>(penWidth_) * logicalDpiX() / kTwipsPerInch;
  return pixels < 1.0 ? 0.0 : std::round(pixels);
}

QPen QtChart::SeriesPen() const {
  QPen pen(type_ == platform::ChartType::Bar2d ? kBarOutline : kLineColour);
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
  drawnType_ = type_;
  drawnTimeline_ = timeline_;
  dragging_ = false;
  const int rows = RowCount();
  const QCPRange whole = WholeRange();
  // The time view measures its bars in pixels of the range in view: the range of the
  // drawing before this one would make them as wide or as thin as that one was.
  xAxis->setRange(whole);
  BuildWholeHistory();

  // Drawn per column, the columns' ranges already cover every row.
  ValueRange range = columnsRange_;
  if (drawnTimeline_) {
    // Only the rows placed in time count: an untimed row's value is nowhere to be seen.
    if (!drawnPerColumn_ && series_ && drawnTimeline_->Points() > 0) {
      range = drawnTimeline_->Range(*series_, 0, drawnTimeline_->Points() - 1);
    }
  } else if (!drawnPerColumn_ && series_ && std::min(series_->Rows(), rows) >= 1) {
    range = series_->Range(1, std::min(series_->Rows(), rows));
  }
  if (type_ == platform::ChartType::Bar2d) range.Add(0.0);  // bars grow from zero
  for (const platform::ChartLimitLine& line : limitLines_) range.Add(line.value);
  if (range.Empty()) range = ValueRange{0.0, 1.0};
  const double span = range.high - range.low;
  const double margin = span > 0 ? span * 0.05 : std::max(1.0, std::abs(range.high) * 0.05);
  yAxis->setRange(
      range.low - (range.low < 0 || type_ == platform::ChartType::Line2d ? margin : 0.0),
      range.high + margin);
  BuildLimitLines();
  const int axisPixels = axisRect()->width();
  updateLayout();  // the value axis's new labels may have moved the axis
  if (axisRect()->width() != axisPixels) {
    // Columns and bar widths follow the axis's pixels: drawn again for the axis as it now
    // stands, the whole history looks as it will after a zoom and a double-click.
    clearPlottables();
    BuildWholeHistory();
  }
  if (drawnTimeline_) {
    BuildTimeAxis(whole.lower, whole.upper);
  } else {
    BuildCategoryAxis(1, rows);
  }
  replot();
}

void QtChart::BuildWholeHistory() {
  const int rows = RowCount();
  const QCPRange whole = xAxis->range();
  if (drawnTimeline_) {
    BuildTimeView(whole.lower, whole.upper);
  } else if (drawnType_ == platform::ChartType::Bar2d) {
    if (rows > kRowsDrawnOneByOne) {
      BuildRowsPerColumn(1, rows);
    } else {
      BuildBars(1, rows, rows);
    }
  } else if (rows > kRowsDrawnOneByOne) {
    BuildRowsPerColumn(1, rows);
  } else {
    BuildLine(1, rows);
  }
}

void QtChart::BuildLimitLines() {
  for (QCPItemStraightLine* item : limitItems_) removeItem(item);
  limitItems_.clear();
  drawnLimitLines_ = limitLines_;
  for (const platform::ChartLimitLine& line : drawnLimitLines_) {
    // A straight line has no ends: it spans the x axis however far it is zoomed or panned.
    auto* item = new QCPItemStraightLine(this);
    item->setLayer(kLimitsLayer);
    item->setAntialiased(false);  // one sharp row of dashes, not two blurred ones
    item->point1->setCoords(0, line.value);
    item->point2->setCoords(1, line.value);
    QPen pen(ToQColor(line.colour));
    pen.setStyle(Qt::DashLine);
    item->setPen(pen);
    item->setSelectable(false);
    limitItems_.push_back(item);
  }
}

QCPRange QtChart::WholeRange() const {
  if (!drawnTimeline_) return QCPRange(0.5, std::max(rows_, 1) + 0.5);
  const platform::ChartTimeline& timeline = *drawnTimeline_;
  if (timeline.Points() == 0) return QCPRange(0, kFewestMsInView);
  const auto first = static_cast<double>(timeline.Ms(0));
  const auto last = static_cast<double>(timeline.Ms(timeline.Points() - 1));
  // A margin keeps the first and last bar whole, and a single instant gets a span.
  const double margin = std::max((last - first) * 0.02, kFewestMsInView / 2);
  return QCPRange(first - margin, last + margin);
}

bool QtChart::Zoomed() const {
  const QCPRange view = xAxis->range();
  const QCPRange whole = WholeRange();
  const double slack = drawnTimeline_ ? 1e-3 : 1e-9;
  return view.lower > whole.lower + slack || view.upper < whole.upper - slack;
}

void QtChart::ZoomAround(double row, double factor) {
  if (rows_ == 0 || !(factor > 0)) return;
  const QCPRange view = xAxis->range();
  // Zooming in stops at a few rows (or seconds); the place under the pointer stays put all
  // the same.
  const double fewest = drawnTimeline_ ? std::min(kFewestMsInView, WholeRange().size())
                                       : std::min(kFewestRowsInView, rows_);
  factor = std::max(factor, fewest / view.size());
  ShowRows(row - (row - view.lower) * factor, row + (view.upper - row) * factor);
}

void QtChart::PanBy(double rows) {
  const QCPRange view = xAxis->range();
  ShowRows(view.lower + rows, view.upper + rows);
}

void QtChart::ShowWholeHistory() {
  const QCPRange whole = WholeRange();
  ShowRows(whole.lower, whole.upper);
}

// Keeps the span asked for inside the history, shifting it back in where it overhangs.
void QtChart::ShowRows(double lower, double upper) {
  const QCPRange whole = WholeRange();
  const double first = whole.lower;
  const double last = whole.upper;
  if (upper - lower >= last - first) {
    lower = first;
    upper = last;
  } else if (lower < first) {
    upper += first - lower;
    lower = first;
  } else if (upper > last) {
    lower -= upper - last;
    upper = last;
  }
  const QCPRange view = xAxis->range();
  if (view.lower == lower && view.upper == upper) return;
  xAxis->setRange(lower, upper);
  DrawView();
}

// The rows in view drawn again: bars only for those rows (per pixel column when they are
// many), a line that was drawn per column likewise (with a row either side, so that it runs
// on past the view's edges), and the labels thinned for the rows in view. A line drawn row
// by row stays as it is: QCustomPlot shows what is in view of it itself.
void QtChart::DrawView() {
  const QCPRange view = xAxis->range();
  if (drawnTimeline_) {
    clearPlottables();
    BuildTimeView(view.lower, view.upper);
    BuildTimeAxis(view.lower, view.upper);
    replot();
    return;
  }
  const int firstRow = std::max(1, static_cast<int>(std::floor(view.lower - 0.5)) + 1);
  const int lastRow = std::min(rows_, static_cast<int>(std::ceil(view.upper + 0.5)) - 1);
  if (drawnType_ == platform::ChartType::Bar2d) {
    clearPlottables();
    drawnPerColumn_ = false;
    if (lastRow - firstRow + 1 > kRowsDrawnOneByOne) {
      BuildRowsPerColumn(firstRow, lastRow);
    } else if (firstRow <= lastRow) {
      BuildBars(firstRow, lastRow, view.size());
    }
  } else if (rows_ > kRowsDrawnOneByOne) {
    clearPlottables();
    drawnPerColumn_ = false;
    if (lastRow - firstRow + 1 > kRowsDrawnOneByOne) {
      BuildRowsPerColumn(firstRow, lastRow);
    } else if (firstRow <= lastRow) {
      BuildLine(std::max(1, firstRow - 1), std::min(rows_, lastRow + 1));
    }
  }
  BuildCategoryAxis(firstRow, lastRow);
  replot();
}

void QtChart::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0 || rows_ == 0) {
    event->ignore();
    return;
  }
  // One notch (120) shows 80 % of the rows; turning back shows them again.
  ZoomAround(xAxis->pixelToCoord(event->position().x()), std::pow(kZoomPerNotch, delta / 120.0));
  event->accept();
}

void QtChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    dragStartPixel_ = event->position().x();
    dragStartRange_ = xAxis->range();
  }
  QCustomPlot::mousePressEvent(event);
}

void QtChart::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && axisRect()->width() > 0) {
    // The rows follow the pointer: dragging to the right brings earlier rows into view.
    const double rows =
        -(event->position().x() - dragStartPixel_) * dragStartRange_.size() / axisRect()->width();
    ShowRows(dragStartRange_.lower + rows, dragStartRange_.upper + rows);
  }
  QCustomPlot::mouseMoveEvent(event);
}

void QtChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QCustomPlot::mouseReleaseEvent(event);
}

void QtChart::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ShowWholeHistory();
  QCustomPlot::mouseDoubleClickEvent(event);
}

void QtChart::BuildBars(int firstRow, int lastRow, double rowsAcross) {
  auto* bars = new QCPBars(xAxis, yAxis);
  bars->setWidthType(QCPBars::wtPlotCoords);
  bars->setWidth(kBarWidth);
  QPen pen = SeriesPen();
  // Bars a few pixels wide would be all outline: they take the outline in their own colour.
  const double barPixels = axisRect()->width() * kBarWidth / std::max(1.0, rowsAcross);
  if (barPixels < kOutlinedBarPixels) pen.setColor(kBarFill);
  bars->setPen(pen);
  bars->setBrush(kBarFill);
  QVector<double> keys, values;
  keys.reserve(lastRow - firstRow + 1);
  values.reserve(lastRow - firstRow + 1);
  for (int row = firstRow; row <= lastRow; ++row) {
    const double v = RawValue(row);
    if (std::isnan(v)) continue;
    keys.push_back(row);
    values.push_back(v);
  }
  bars->setData(keys, values, true);
}

// Above a few thousand rows each pixel column draws its rows' extremes: the same ink as
// drawing each row, at the cost of the columns.
void QtChart::BuildRowsPerColumn(int firstRow, int lastRow) {
  const VectorSeries none(std::make_shared<const std::vector<double>>());
  const platform::ChartSeries& series = series_ ? *series_ : none;
  // Rows past the chart's own count are not drawn even when the series has them.
  const TruncatedSeries shown(series, rows_);
  DrawColumns(presentation::RowsPerPixelColumn(shown, firstRow, lastRow, axisRect()->width()));
}

void QtChart::DrawColumns(const presentation::PixelColumns& columns) {
  drawnPerColumn_ = true;
  columnsRange_ = columns.range;
  if (drawnType_ == platform::ChartType::Bar2d) {
    for (const std::vector<double>* heights : {&columns.barHighs, &columns.barLows}) {
      auto* bars = new QCPBars(xAxis, yAxis);
      bars->setWidthType(QCPBars::wtPlotCoords);
      bars->setWidth(columns.columnWidth);
      bars->setPen(QPen(kBarFill, 0));
      bars->setBrush(kBarFill);
      bars->setData(QVector<double>(columns.barKeys.begin(), columns.barKeys.end()),
                    QVector<double>(heights->begin(), heights->end()), true);
    }
    return;
  }
  QCPGraph* graph = addGraph(xAxis, yAxis);
  graph->setPen(SeriesPen());
  graph->setLineStyle(QCPGraph::lsLine);
  graph->setAdaptiveSampling(false);  // two points a column are what is drawn
  graph->setData(QVector<double>(columns.lineKeys.begin(), columns.lineKeys.end()),
                 QVector<double>(columns.lineValues.begin(), columns.lineValues.end()), true);
}

// Rows firstRow..lastRow, a point each (a row without a value leaves a gap).
void QtChart::BuildLine(int firstRow, int lastRow) {
  QCPGraph* graph = addGraph(xAxis, yAxis);
  graph->setPen(SeriesPen());
  graph->setLineStyle(QCPGraph::lsLine);
  graph->setAdaptiveSampling(true);  // many rows per pixel: one min/max pair per column
  const int count = std::max(0, lastRow - firstRow + 1);
  QVector<double> keys(count), values(count);
  for (int i = 0; i < count; ++i) {
    keys[i] = firstRow + i;
    values[i] = RawValue(firstRow + i);  // NaN leaves a gap
  }
  graph->setData(keys, values, true);
}

// Labels and ticks fall on the rows 1, 1 + n, 1 + 2n, ... . The whole history takes the
// spacing it was given; a zoomed view thins by the same rule for the rows in it. Automatic
// scaling labels every row while the labels fit side by side or turned upright, and every
// k-th row otherwise.
void QtChart::BuildCategoryAxis(int firstRow, int lastRow) {
  ticker_->clear();
  if (rows_ == 0 || firstRow > lastRow) return;

  const QFontMetrics metrics(xAxis->tickLabelFont());
  const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 6;
  const int labelHeight = metrics.height() + 2;
  const double axisPixels = std::max(1, axisRect()->width());
  // Rows across the axis: the whole count, or the span of the zoomed view.
  const double rowsAcross = Zoomed() ? xAxis->range().size() : rows_;

  int tickEvery = std::max(1, divisionsPerTick_);
  int labelEvery = std::max(1, divisionsPerLabel_);
  bool automatic = autoScaling_;
  if (Zoomed()) {
    const int inView = lastRow - firstRow + 1;
    automatic = inView <= platform::kAutoScaledRows;
    if (!automatic) tickEvery = labelEvery = platform::ChartThinning(inView);
  }
  if (automatic) {
    tickEvery = std::max(1, static_cast<int>(std::ceil(rowsAcross * labelHeight / axisPixels)));
    labelEvery = tickEvery;
  }
  // Ticks first, so that a row that is both keeps its label.
  const auto firstOf = [firstRow](int every) {
    return 1 + static_cast<int>((static_cast<long long>(firstRow) - 1 + every - 1) / every) * every;
  };
  for (long long row = firstOf(tickEvery); row <= lastRow; row += tickEvery) {
    ticker_->addTick(static_cast<double>(row), QString());
  }
  for (long long row = firstOf(labelEvery); row <= lastRow; row += labelEvery) {
    ticker_->addTick(static_cast<double>(row), FromWindows1252(Label(static_cast<int>(row))));
  }
  const double pixelsPerLabel = axisPixels * labelEvery / rowsAcross;
  xAxis->setTickLabelRotation(pixelsPerLabel < labelWidth ? -90 : 0);
}

// Few points in view are drawn one by one; more than the pixels can tell apart, per pixel
// column of time.
void QtChart::BuildTimeView(double lower, double upper) {
  drawnPerColumn_ = false;
  const platform::ChartTimeline& timeline = *drawnTimeline_;
  if (!series_ || timeline.Points() == 0) return;
  const std::size_t first = timeline.FirstAtOrAfter(static_cast<std::int64_t>(std::ceil(lower)));
  const std::size_t end = timeline.FirstAtOrAfter(static_cast<std::int64_t>(std::floor(upper)) + 1);
  if (end - first > static_cast<std::size_t>(kRowsDrawnOneByOne)) {
    DrawColumns(
        presentation::TimesPerPixelColumn(timeline, *series_, lower, upper, axisRect()->width()));
    return;
  }
  if (drawnType_ == platform::ChartType::Bar2d) {
    if (first < end) BuildTimePerPoint(first, end - 1);
    return;
  }
  // A line runs on to the points either side of the view, as a line by rows does.
  const std::size_t from = first > 0 ? first - 1 : 0;
  const std::size_t to = std::min(end, timeline.Points() - 1);
  BuildTimePerPoint(from, to);
}

void QtChart::BuildTimePerPoint(std::size_t first, std::size_t last) {
  const platform::ChartTimeline& timeline = *drawnTimeline_;
  QVector<double> keys, values;
  keys.reserve(static_cast<qsizetype>(last - first + 2));
  values.reserve(static_cast<qsizetype>(last - first + 2));
  if (drawnType_ == platform::ChartType::Bar2d) {
    // As wide as the closest two points in view leave room for, a pixel at least.
    double closest = axisRect()->width();
    for (std::size_t k = first; k <= last; ++k) {
      const double v = RawValue(timeline.Row(k));
      if (std::isnan(v)) continue;
      const auto key = static_cast<double>(timeline.Ms(k));
      if (!keys.isEmpty() && key > keys.back()) {
        closest = std::min(closest, xAxis->coordToPixel(key) - xAxis->coordToPixel(keys.back()));
      }
      keys.push_back(key);
      values.push_back(v);
    }
    auto* bars = new QCPBars(xAxis, yAxis);
    bars->setWidthType(QCPBars::wtAbsolute);
    const double barPixels = std::clamp(closest * kBarWidth, 1.0, 16.0);
    bars->setWidth(barPixels);
    QPen pen = SeriesPen();
    if (barPixels < kOutlinedBarPixels) pen.setColor(kBarFill);
    bars->setPen(pen);
    bars->setBrush(kBarFill);
    bars->setData(keys, values, true);
    return;
  }
  QCPGraph* graph = addGraph(xAxis, yAxis);
  graph->setPen(SeriesPen());
  graph->setLineStyle(QCPGraph::lsLine);
  graph->setAdaptiveSampling(true);
  for (std::size_t k = first; k <= last; ++k) {
    if (k > first && timeline.GapBetween(k - 1, k)) {
      // A point without a value between two passes breaks the line there.
      keys.push_back(
          static_cast<double>(timeline.Ms(k - 1) + (timeline.Ms(k) - timeline.Ms(k - 1)) / 2));
      values.push_back(kNoValue);
    }
    keys.push_back(static_cast<double>(timeline.Ms(k)));
    values.push_back(RawValue(timeline.Row(k)));
  }
  graph->setData(keys, values, true);
}

// Round times as far apart as the widest label needs, labelled for the span in view.
void QtChart::BuildTimeAxis(double lower, double upper) {
  ticker_->clear();
  xAxis->setTickLabelRotation(0);
  const platform::ChartTimeline& timeline = *drawnTimeline_;
  if (timeline.Points() == 0 || !timeline.Ticks()) return;
  const QFontMetrics metrics(xAxis->tickLabelFont());
  const auto first = static_cast<std::int64_t>(std::ceil(lower));
  const auto last = static_cast<std::int64_t>(std::floor(upper));
  constexpr int kLabelGap = 16;
  int labelWidth = metrics.horizontalAdvance(QStringLiteral("00-00 00:00")) + kLabelGap;
  std::vector<platform::TimeTick> ticks =
      timeline.Ticks()(first, last, axisRect()->width() / labelWidth);
  // Labels wider than that (a date before a time of day) ask for fewer ticks.
  int widest = 0;
  for (const platform::TimeTick& tick : ticks) {
    widest = std::max(widest, metrics.horizontalAdvance(FromWindows1252(tick.label)));
  }
  if (widest + kLabelGap > labelWidth) {
    labelWidth = widest + kLabelGap;
    ticks = timeline.Ticks()(first, last, axisRect()->width() / labelWidth);
  }
  for (const platform::TimeTick& tick : ticks) {
    ticker_->addTick(static_cast<double>(tick.ms), FromWindows1252(tick.label));
  }
}

}  // namespace kelvor::qt

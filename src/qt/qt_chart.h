// The history chart's operations drawn with QCustomPlot: one series as bars or as a line,
// one category per row with its own label, thinned labels and ticks, or the rows placed by
// reception time on a time axis; the wheel zooms the x axis, dragging pans it and a
// double-click shows the whole history again.
#pragma once

#include <qcustomplot.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/chart_control.h"
#include "platform/chart_timeline.h"

namespace kelvor::presentation {
struct PixelColumns;
}

namespace kelvor::qt {

class QtChart final : public QCustomPlot, public platform::ChartControl {
 public:
  // Above this many rows (in view) a bar per row would be narrower than the chart's pixels:
  // the bars, and the line, are drawn per pixel column (the column's lowest and highest
  // value) instead.
  static constexpr int kRowsDrawnOneByOne = 2000;
  // Zooming in stops at this many rows in view.
  static constexpr int kFewestRowsInView = 5;
  // On the time axis, zooming in stops at this span in view.
  static constexpr double kFewestMsInView = 10000;

  // The lowest and highest value of some rows, as a series gives them.
  using ValueRange = platform::ChartSeries::Extremes;

  explicit QtChart(QWidget* parent = nullptr);

  void SetChartType(platform::ChartType type) override { type_ = type; }
  void SetSeriesPenWidth(float width) override { penWidth_ = width; }
  void SetRowCount(int rows) override;
  int RowCount() const override { return rows_; }
  void SetCategoryAutoScaling(bool automatic) override { autoScaling_ = automatic; }
  void SetDivisionsPerLabel(int rows) override { divisionsPerLabel_ = rows; }
  void SetDivisionsPerTick(int rows) override { divisionsPerTick_ = rows; }
  void SetRow(int row) override { row_ = row; }
  void SetColumn(int column) override { column_ = column; }
  void SetData(double value) override;
  void SetRowLabel(const std::string& label) override;
  // Keeps the column as given and asks for the labels of the rows it labels only.
  void SetSeries(std::shared_ptr<const std::vector<double>> values,
                 const platform::RowLabelSource& labels) override;
  // Reads the series for the rows it draws and the extremes of each pixel column's rows.
  void SetSeries(std::shared_ptr<const platform::ChartSeries> series,
                 const platform::RowLabelSource& labels) override;
  void SetTimeline(std::shared_ptr<const platform::ChartTimeline> timeline) override;
  void SetLimitLines(std::vector<platform::ChartLimitLine> lines) override {
    limitLines_ = std::move(lines);
  }
  // Builds the plot from the rows given, the whole history in view, and repaints once.
  void EndDrawing() override;

  // What the chart holds, as the drawing left it.
  platform::ChartType Type() const { return type_; }
  float PenWidth() const { return penWidth_; }
  bool AutoScaling() const { return autoScaling_; }
  int DivisionsPerLabel() const { return divisionsPerLabel_; }
  int DivisionsPerTick() const { return divisionsPerTick_; }
  bool HasValue(int row) const;
  double Value(int row) const;       // 1-based; NaN for a row that got no value
  std::string Label(int row) const;  // 1-based; the bytes given

  // What the plot shows: the pen in pixels (0 is a hairline), the category ticks and their
  // texts, and whether the series (bars or line) is drawn per pixel column.
  double PenWidthPixels() const;
  QList<double> TickRows() const;
  QStringList TickLabels() const;
  bool DrawnPerColumn() const { return drawnPerColumn_; }
  // Whether the x axis is reception time (then ranges and ticks are milliseconds since
  // 1970-01-01 UTC), and the timeline it places the rows by.
  bool ByTime() const { return drawnTimeline_ != nullptr; }
  const platform::ChartTimeline* Timeline() const { return drawnTimeline_.get(); }
  // The limit lines the drawing shows, dashed across the whole x axis.
  const std::vector<platform::ChartLimitLine>& LimitLines() const { return drawnLimitLines_; }

  // The x axis in view, in rows (row n spans n - 0.5 to n + 0.5) or, by time, in ms.
  QCPRange RowsInView() const { return xAxis->range(); }
  bool Zoomed() const;
  // What the wheel, a drag and a double-click do, for the window and for measurements:
  // factor below 1 zooms in around row (which stays where it is on the screen).
  void ZoomAround(double row, double factor);
  void PanBy(double rows);
  void ShowWholeHistory();
  // Keeps the chart's lowest `pixels` free of the beacon axis and its labels, whatever their
  // turn or the zoom: the window sets its "B" there.
  void KeepFootClear(int pixels);

 protected:
  // The axes' labels follow the widget's font.
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  double RawValue(int row) const;  // 1-based, no range check beyond the series
  void ShowRows(double lower, double upper);
  // What the x axis spans with the whole history in view.
  QCPRange WholeRange() const;
  void DrawView();
  // The plottables of the whole history, for the range already set on the x axis.
  void BuildWholeHistory();
  void BuildBars(int firstRow, int lastRow, double rowsAcross);
  void BuildRowsPerColumn(int firstRow, int lastRow);
  // Bars or the line, as the drawing's type is, from the columns' extremes.
  void DrawColumns(const presentation::PixelColumns& columns);
  void BuildLine(int firstRow, int lastRow);
  void BuildCategoryAxis(int firstRow, int lastRow);
  // The points within lower..upper (ms) of the timeline drawn, and its ticks.
  void BuildTimeView(double lower, double upper);
  void BuildTimePerPoint(std::size_t first, std::size_t last);
  void BuildTimeAxis(double lower, double upper);
  QPen SeriesPen() const;
  void BuildLimitLines();

  platform::ChartType type_ = platform::ChartType::Bar2d;
  float penWidth_ = 1;
  bool autoScaling_ = true;
  int divisionsPerLabel_ = 1;
  int divisionsPerTick_ = 1;
  int row_ = 1;
  int column_ = 1;
  int rows_ = 0;
  // Values set cell by cell go to cellValues_ (which the series then reads); a series given
  // whole is only referred to.
  std::shared_ptr<std::vector<double>> cellValues_;
  std::shared_ptr<const platform::ChartSeries> series_;
  std::vector<std::string> cellLabels_;  // sized on the first label set cell by cell
  platform::RowLabelSource labelSource_;
  std::shared_ptr<const platform::ChartTimeline> timeline_;       // as given for the next drawing
  std::shared_ptr<const platform::ChartTimeline> drawnTimeline_;  // as the drawing shown uses it
  bool drawnPerColumn_ = false;
  std::vector<platform::ChartLimitLine> limitLines_;  // as given for the next drawing
  std::vector<platform::ChartLimitLine> drawnLimitLines_;
  std::vector<QCPItemStraightLine*> limitItems_;
  ValueRange columnsRange_;  // every value the columns drawn cover
  platform::ChartType drawnType_ = platform::ChartType::Bar2d;
  bool dragging_ = false;
  double dragStartPixel_ = 0;
  QCPRange dragStartRange_;
  QSharedPointer<QCPAxisTickerText> ticker_;
  int axisPadding_ = 0;  // QCustomPlot's own blank below the beacon axis's labels
};

}  // namespace kelvor::qt

// The history chart's operations drawn with QCustomPlot: one series as bars or as a line,
// one category per row with its own label, thinned labels and ticks when asked.
#pragma once

#include <qcustomplot.h>

#include <string>
#include <vector>

#include "platform/chart_control.h"

namespace kelvor {

class QtChart final : public QCustomPlot, public ChartControl {
 public:
  // Above this many rows a bar per row would be narrower than the chart's pixels: the bars
  // are drawn per pixel column (the column's lowest and highest value) instead.
  static constexpr int kRowsDrawnOneByOne = 2000;

  explicit QtChart(QWidget* parent = nullptr);

  void SetChartType(ChartType type) override { type_ = type; }
  void SetSeriesPenWidth(float width) override { penWidth_ = width; }
  void SetRowCount(int rows) override;
  int RowCount() const override { return static_cast<int>(values_.size()); }
  void SetCategoryAutoScaling(bool automatic) override { autoScaling_ = automatic; }
  void SetDivisionsPerLabel(int rows) override { divisionsPerLabel_ = rows; }
  void SetDivisionsPerTick(int rows) override { divisionsPerTick_ = rows; }
  void SetRow(int row) override { row_ = row; }
  void SetColumn(int column) override { column_ = column; }
  void SetData(double value) override;
  void SetRowLabel(const std::string& label) override;
  // Builds the plot from the rows given and repaints once.
  void EndDrawing() override;

  // What the chart holds, as the drawing left it.
  ChartType Type() const { return type_; }
  float PenWidth() const { return penWidth_; }
  bool AutoScaling() const { return autoScaling_; }
  int DivisionsPerLabel() const { return divisionsPerLabel_; }
  int DivisionsPerTick() const { return divisionsPerTick_; }
  bool HasValue(int row) const;
  double Value(int row) const;       // 1-based; NaN for a row that got no value
  std::string Label(int row) const;  // 1-based; the bytes given

  // What the plot shows: the pen in pixels (0 is a hairline), the category ticks and their
  // texts, and whether the bars are drawn per pixel column.
  double PenWidthPixels() const;
  QList<double> TickRows() const;
  QStringList TickLabels() const;
  bool DrawnPerColumn() const { return drawnPerColumn_; }

 private:
  void BuildBars(int firstRow, int lastRow);
  void BuildBarsPerColumn();
  void BuildLine();
  void BuildCategoryAxis();
  QPen SeriesPen() const;

  ChartType type_ = ChartType::Bar2d;
  float penWidth_ = 1;
  bool autoScaling_ = true;
  int divisionsPerLabel_ = 1;
  int divisionsPerTick_ = 1;
  int row_ = 1;
  int column_ = 1;
  std::vector<double> values_;
  std::vector<std::string> labels_;
  bool drawnPerColumn_ = false;
  QSharedPointer<QCPAxisTickerText> ticker_;
};

}  // namespace kelvor

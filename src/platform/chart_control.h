// The chart operations the history chart is drawn with, and nothing else. The window
// implements them with a real plot; tests and the command-line tool keep them in memory.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/colours.h"

namespace kelvor::platform {

class ChartTimeline;

enum class ChartType { Bar2d = 1, Line2d = 3 };

// Up to this many rows the labels are spaced automatically; above it, ChartThinning rules.
inline constexpr int kAutoScaledRows = 40;

// Label and tick spacing above 40 rows: rows / 40, a half going to the even neighbour.
int ChartThinning(int rows);

// A row's label (bytes, shown as Windows-1252), formed when the chart asks for it.
using RowLabelSource = std::function<std::string(int row)>;

// A series read where its values are kept, for histories of millions of rows: the chart
// asks for the rows it draws one by one and, per pixel column, for the extremes of the rows
// the column covers, and never copies the series.
class ChartSeries {
 public:
  // The lowest and highest value of some rows; empty when none of them has a value.
  struct Extremes {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void Add(double v) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
    bool Empty() const { return low > high; }
  };
  virtual ~ChartSeries() = default;
  // Rows 1..Rows() have a value.
  virtual int Rows() const = 0;
  virtual double Value(int row) const = 0;
  // The lowest and highest value of rows first..last, both inside 1..Rows().
  virtual Extremes Range(int first, int last) const = 0;
};

// A value drawn as a dashed line across the whole chart: a limit of the channel charted.
struct ChartLimitLine {
  double value = 0;
  Rgb colour;
  friend bool operator==(const ChartLimitLine&, const ChartLimitLine&) = default;
};

class ChartControl {
 public:
  virtual ~ChartControl() = default;
  virtual void SetChartType(ChartType type) = 0;
  // In twips: 1 is a hairline, 30 is 2 pixels at 96 dpi.
  virtual void SetSeriesPenWidth(float width) = 0;
  // Rows are 32-bit here: a station's store can hold more than 32767 beacons.
  virtual void SetRowCount(int rows) = 0;
  virtual int RowCount() const = 0;
  virtual void SetCategoryAutoScaling(bool automatic) = 0;
  virtual void SetDivisionsPerLabel(int rows) = 0;
  virtual void SetDivisionsPerTick(int rows) = 0;
  virtual void SetRow(int row) = 0;                        // 1-based
  virtual void SetColumn(int column) = 0;                  // 1-based
  virtual void SetData(double value) = 0;                  // the current cell
  virtual void SetRowLabel(const std::string& label) = 0;  // bytes, shown as Windows-1252

  // The whole series at once, after SetRowCount: values[i] and labels(i + 1) for rows
  // 1..values->size() (rows beyond get neither), as if set cell by cell, which is what this
  // default does. A chart of millions of rows keeps the column as it is and forms only the
  // labels it shows.
  virtual void SetSeries(std::shared_ptr<const std::vector<double>> values,
                         const RowLabelSource& labels) {
    const int rows = RowCount();
    for (int row = 1; row <= rows && static_cast<std::size_t>(row) <= values->size(); ++row) {
      SetRow(row);
      SetColumn(1);
      SetData((*values)[static_cast<std::size_t>(row - 1)]);
      SetRowLabel(labels(row));
    }
  }

  // The same for a series read where it is kept: row r gets series->Value(r) for rows
  // 1..series->Rows(). This default sets every cell; the window's chart reads only what it
  // draws.
  virtual void SetSeries(std::shared_ptr<const ChartSeries> series, const RowLabelSource& labels) {
    const int rows = RowCount();
    for (int row = 1; row <= rows && row <= series->Rows(); ++row) {
      SetRow(row);
      SetColumn(1);
      SetData(series->Value(row));
      SetRowLabel(labels(row));
    }
  }

  // The x axis of this drawing: with a timeline, the reception times of its points (rows
  // without a time are not drawn); without (nullptr, as SetRowCount leaves it), the rows.
  // Given after SetRowCount and before EndDrawing.
  virtual void SetTimeline(std::shared_ptr<const ChartTimeline> timeline) = 0;
  // The limit lines of this drawing, given like the timeline; SetRowCount leaves none. The
  // value axis takes them in, so that a limit shows beside the values it bounds.
  virtual void SetLimitLines(std::vector<ChartLimitLine> lines) = 0;

  // Called once a full drawing has been given, so a real chart repaints once, not per cell.
  virtual void EndDrawing() {}
  // A chart nobody looks at (the command-line tool's) is not drawn: at millions of beacons
  // the drawing would cost more than reading the captures.
  virtual bool Shown() const { return true; }
};

}  // namespace kelvor::platform

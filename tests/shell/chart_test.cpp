// The chart layer over QCustomPlot: rows, values and labels as given, the pen width in
// twips, thinned category labels, and per-column bars for very long histories.
#include <QtTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/chart_control.h"
#include "platform/chart_timeline.h"
#include "presentation/time_axis.h"
#include "qt/qt_chart.h"

using kelvor::platform::ChartTimeline;
using kelvor::platform::ChartType;
using kelvor::qt::QtChart;

namespace {

// Draws rows the way the history chart does: type, pen, count, scaling, then every cell.
void Draw(QtChart& chart, ChartType type, float pen, const std::vector<double>& values,
          const std::vector<std::string>& labels, int every = 0) {
  chart.SetChartType(type);
  chart.SetSeriesPenWidth(pen);
  chart.SetRowCount(static_cast<int>(values.size()));
  chart.SetCategoryAutoScaling(every == 0);
  if (every > 0) {
    chart.SetDivisionsPerTick(every);
    chart.SetDivisionsPerLabel(every);
  }
  for (int row = 1; row <= chart.RowCount(); ++row) {
    chart.SetRow(row);
    chart.SetColumn(1);
    chart.SetData(values[static_cast<std::size_t>(row - 1)]);
    if (!labels.empty()) chart.SetRowLabel(labels[static_cast<std::size_t>(row - 1)]);
  }
  chart.EndDrawing();
}

int DrawnPoints(QtChart& chart) {
  int points = 0;
  for (int i = 0; i < chart.plottableCount(); ++i) {
    if (auto* bars = qobject_cast<QCPBars*>(chart.plottable(i))) points += bars->data()->size();
    if (auto* graph = qobject_cast<QCPGraph*>(chart.plottable(i))) {
      points += graph->data()->size();
    }
  }
  return points;
}

// The value range the drawn plottables cover.
QCPRange DrawnValues(QtChart& chart) {
  QCPRange range(0, 0);
  bool first = true;
  for (int i = 0; i < chart.plottableCount(); ++i) {
    bool found = false;
    const QCPRange r = chart.plottable(i)->getValueRange(found);
    if (!found) continue;
    range = first ? r : QCPRange(std::min(range.lower, r.lower), std::max(range.upper, r.upper));
    first = false;
  }
  return range;
}

// Events as the window gets them, sent straight to the chart (offscreen, nothing shown).
void Wheel(QtChart& chart, double x, int delta) {
  const QPointF at(x, chart.axisRect()->center().y());
  QWheelEvent event(at, chart.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&chart, &event);
}

void Mouse(QtChart& chart, QEvent::Type type, double x) {
  const QPointF at(x, chart.axisRect()->center().y());
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, chart.mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                    Qt::NoModifier);
  QApplication::sendEvent(&chart, &event);
}

std::vector<std::string> TimeLabels(int rows) {
  std::vector<std::string> labels;
  for (int r = 1; r <= rows; ++r) labels.push_back(std::string("t").append(std::to_string(r)));
  return labels;
}

// The ticks inside the view, which are what the user sees.
QList<double> TicksInView(const QtChart& chart) {
  QList<double> inView;
  for (double row : chart.TickRows()) {
    if (chart.RowsInView().contains(row)) inView.push_back(row);
  }
  return inView;
}

constexpr double kMinute = 60'000;
constexpr std::int64_t kFirstMs = 1'496'491'200'000;  // 2017-06-03 12:00:00 UTC

// Passes of `perPass` beacons 20 s apart, a pass every 95 minutes; values 1, 2, 3, ... and
// rows from 1, with `untimed` rows (of value 1000) before each pass that have no time.
struct Passes {
  std::shared_ptr<std::vector<double>> values = std::make_shared<std::vector<double>>();
  std::shared_ptr<const ChartTimeline> timeline;
};
Passes MakePasses(int passes, int perPass, int untimed = 0) {
  Passes out;
  std::vector<std::int64_t> ms;
  std::vector<int> rows;
  int untimedCount = 0;
  for (int p = 0; p < passes; ++p) {
    for (int u = 0; u < untimed; ++u, ++untimedCount) out.values->push_back(1000);
    for (int b = 0; b < perPass; ++b) {
      out.values->push_back(static_cast<double>(ms.size() + 1));
      rows.push_back(static_cast<int>(out.values->size()));
      ms.push_back(kFirstMs + p * 95 * 60'000LL + b * 20'000LL);
    }
  }
  out.timeline = std::make_shared<ChartTimeline>(std::move(ms), std::move(rows), untimedCount,
                                                 &kelvor::presentation::TimeAxisTicks);
  return out;
}

void DrawByTime(QtChart& chart, ChartType type, const Passes& passes) {
  chart.SetChartType(type);
  chart.SetSeriesPenWidth(type == ChartType::Line2d ? 30 : 1);
  chart.SetRowCount(static_cast<int>(passes.values->size()));
  chart.SetTimeline(passes.timeline);
  chart.SetSeries(passes.values, nullptr);
  chart.EndDrawing();
}

// The line's points where it breaks (NaN), as keys.
QList<double> LineBreaks(QtChart& chart) {
  QList<double> breaks;
  auto* graph = qobject_cast<QCPGraph*>(chart.plottable(0));
  if (graph == nullptr) return breaks;
  for (const QCPGraphData& point : *graph->data()) {
    if (std::isnan(point.value)) breaks.push_back(point.key);
  }
  return breaks;
}

}  // namespace

class ChartTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    chart_ = std::make_unique<QtChart>();
    // The size the history chart has on the main window at 96 dpi.
    chart_->resize(657, 249);
    chart_->replot();
  }
  void cleanup() { chart_.reset(); }

  void penWidthIsTwips_data() {
    QTest::addColumn<float>("twips");
    QTest::addColumn<double>("pixelsAt96");
    QTest::newRow("bar outline 1 is a hairline") << 1.0f << 0.0;
    QTest::newRow("line 30 is two pixels") << 30.0f << 2.0;
    QTest::newRow("one pixel is 15 twips") << 15.0f << 1.0;
  }
  void penWidthIsTwips() {
    QFETCH(float, twips);
    QFETCH(double, pixelsAt96);
    // The expected pixels are given for 96 dpi, the offscreen platform's, which the tests run
    // on; a skip here would go uncounted in the suite's summary.
    QCOMPARE(chart_->logicalDpiX(), 96);
    Draw(*chart_, ChartType::Line2d, twips, {1, 2, 3}, {});
    QCOMPARE(chart_->PenWidth(), twips);
    QCOMPARE(chart_->PenWidthPixels(), pixelsAt96);
    auto* graph = qobject_cast<QCPGraph*>(chart_->plottable(0));
    QVERIFY(graph != nullptr);
    QCOMPARE(graph->pen().widthF(), pixelsAt96);
  }

  void barsAndLineDrawOneSeries() {
    Draw(*chart_, ChartType::Bar2d, 1, {3.1, -2, 7}, {});
    QCOMPARE(chart_->Type(), ChartType::Bar2d);
    QCOMPARE(chart_->plottableCount(), 1);
    QVERIFY(qobject_cast<QCPBars*>(chart_->plottable(0)) != nullptr);
    QCOMPARE(DrawnPoints(*chart_), 3);

    Draw(*chart_, ChartType::Line2d, 30, {3.1, -2, 7}, {});
    QCOMPARE(chart_->Type(), ChartType::Line2d);
    QCOMPARE(chart_->plottableCount(), 1);
    QVERIFY(qobject_cast<QCPGraph*>(chart_->plottable(0)) != nullptr);
    QCOMPARE(DrawnPoints(*chart_), 3);
  }

  // Many beacons in one second, and beacons before the first time frame, share labels or
  // have none: each keeps its own row, tick and label.
  void repeatedAndEmptyLabelsKeepTheirRows() {
    Draw(*chart_, ChartType::Bar2d, 1, {1, 2, 3, 4, 5},
         {"", "", "12:00:00", "12:00:00", "12:00:01"});
    QCOMPARE(chart_->RowCount(), 5);
    QCOMPARE(chart_->TickRows(), (QList<double>{1, 2, 3, 4, 5}));
    QCOMPARE(chart_->TickLabels(), (QStringList{"", "", "12:00:00", "12:00:00", "12:00:01"}));
    QCOMPARE(DrawnPoints(*chart_), 5);
    QCOMPARE(chart_->Label(4), std::string("12:00:00"));
    QCOMPARE(chart_->Value(4), 4.0);
  }

  void labelsAreWindows1252() {
    Draw(*chart_, ChartType::Bar2d, 1, {1}, {"\x80\xE9"});
    QCOMPARE(chart_->TickLabels(), QStringList{QStringLiteral("\u20AC\u00E9")});
    QCOMPARE(chart_->Label(1), std::string("\x80\xE9"));
  }

  void thinnedLabelsFallEveryNRowsFromTheFirst_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("every");
    QTest::addColumn<QList<double>>("ticks");
    QTest::newRow("10 rows every 3") << 10 << 3 << QList<double>{1, 4, 7, 10};
    QTest::newRow("41 rows every 1") << 41 << 1 << [] {
      QList<double> all;
      for (int r = 1; r <= 41; ++r) all.push_back(r);
      return all;
    }();
    QTest::newRow("100 rows every 25") << 100 << 25 << QList<double>{1, 26, 51, 76};
  }
  void thinnedLabelsFallEveryNRowsFromTheFirst() {
    QFETCH(int, rows);
    QFETCH(int, every);
    QFETCH(QList<double>, ticks);
    std::vector<double> values(static_cast<std::size_t>(rows), 1.0);
    std::vector<std::string> labels;
    for (int r = 1; r <= rows; ++r) labels.push_back(std::string("t").append(std::to_string(r)));
    Draw(*chart_, ChartType::Bar2d, 1, values, labels, every);
    QVERIFY(!chart_->AutoScaling());
    QCOMPARE(chart_->DivisionsPerLabel(), every);
    QCOMPARE(chart_->DivisionsPerTick(), every);
    QCOMPARE(chart_->TickRows(), ticks);
    QCOMPARE(chart_->TickLabels().front(), QStringLiteral("t1"));
    QCOMPARE(chart_->RowCount(), rows);
    QCOMPARE(DrawnPoints(*chart_), rows);  // thinning is for labels, never for rows
  }

  // Automatic scaling labels every row while upright labels fit, and otherwise the
  // fewest rows apart that keeps them from overlapping.
  void automaticScalingLabelsAsManyRowsAsFit_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("5 rows") << 5;
    QTest::newRow("40 rows") << 40;
  }
  void automaticScalingLabelsAsManyRowsAsFit() {
    QFETCH(int, rows);
    std::vector<double> values(static_cast<std::size_t>(rows), 2.5);
    std::vector<std::string> labels(static_cast<std::size_t>(rows), "12:34:56");
    Draw(*chart_, ChartType::Bar2d, 1, values, labels);
    QVERIFY(chart_->AutoScaling());
    const QList<double> ticks = chart_->TickRows();
    QCOMPARE(ticks.front(), 1.0);
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    const double pixelsPerRow = chart_->xAxis->coordToPixel(2) - chart_->xAxis->coordToPixel(1);
    const int labelHeight = QFontMetrics(chart_->xAxis->tickLabelFont()).height();
    QVERIFY(step * pixelsPerRow >= labelHeight);
    if (step > 1) QVERIFY((step - 1) * pixelsPerRow < labelHeight + 2);
    QCOMPARE(ticks.size(), static_cast<qsizetype>((rows - 1) / static_cast<int>(step) + 1));
    if (rows == 5) QCOMPARE(ticks.size(), 5);
  }

  void noRowsDrawsAnEmptyChart() {
    Draw(*chart_, ChartType::Line2d, 30, {}, {});
    QCOMPARE(chart_->RowCount(), 0);
    QCOMPARE(DrawnPoints(*chart_), 0);
    QVERIFY(chart_->TickRows().isEmpty());
  }

  void rowsWithoutDataShowNothing() {
    chart_->SetChartType(ChartType::Bar2d);
    chart_->SetRowCount(3);
    chart_->SetRow(2);
    chart_->SetColumn(1);
    chart_->SetData(9);
    chart_->SetRow(4);  // beyond the rows: ignored
    chart_->SetData(7);
    chart_->EndDrawing();
    QVERIFY(!chart_->HasValue(1));
    QCOMPARE(chart_->Value(2), 9.0);
    QVERIFY(!chart_->HasValue(3));
    QCOMPARE(DrawnPoints(*chart_), 1);
  }

  void newRowCountForgetsEarlierCells() {
    Draw(*chart_, ChartType::Bar2d, 1, {1, 2}, {"a", "b"});
    chart_->SetRowCount(2);
    QVERIFY(!chart_->HasValue(1));
    QCOMPARE(chart_->Label(1), std::string());
  }

  // Past a few thousand rows the bars are drawn per pixel column: the rows stay whole and
  // the column drawing keeps every extreme, a single spike included.
  void longHistoriesKeepEveryRowAndEveryExtreme() {
    const int rows = 100000;
    std::vector<double> values(static_cast<std::size_t>(rows), 4.0);
    values[54320] = 250.0;
    values[77] = -40.0;
    Draw(*chart_, ChartType::Bar2d, 1, values, {}, 2500);
    QCOMPARE(chart_->RowCount(), rows);
    QCOMPARE(chart_->Value(54321), 250.0);
    QVERIFY(chart_->DrawnPerColumn());
    QVERIFY(DrawnPoints(*chart_) < 2 * 1000);
    const QCPRange drawn = DrawnValues(*chart_);
    QCOMPARE(drawn.upper, 250.0);
    QCOMPARE(drawn.lower, -40.0);
    QCOMPARE(chart_->TickRows().size(), 40);
  }

  // A long line is drawn per pixel column too, through each column's lowest and highest
  // value: a spike one row wide keeps its height, a column without values leaves a gap,
  // and the value axis spans them all.
  void longLinesAreDrawnPerColumnAndKeepEveryExtreme() {
    const int rows = 100000;
    auto values = std::make_shared<std::vector<double>>(static_cast<std::size_t>(rows - 500), 4.0);
    (*values)[54320] = 250.0;
    (*values)[77] = -40.0;
    chart_->SetChartType(ChartType::Line2d);
    chart_->SetSeriesPenWidth(30);
    chart_->SetRowCount(rows);
    chart_->SetSeries(values, nullptr);
    chart_->EndDrawing();
    QVERIFY(chart_->DrawnPerColumn());
    QCOMPARE(chart_->plottableCount(), 1);
    auto* graph = qobject_cast<QCPGraph*>(chart_->plottable(0));
    QVERIFY(graph != nullptr);
    QVERIFY(graph->data()->size() < 2 * 1000);  // two points a pixel column at most
    const QCPRange drawn = DrawnValues(*chart_);
    QCOMPARE(drawn.upper, 250.0);
    QCOMPARE(drawn.lower, -40.0);
    QVERIFY(chart_->yAxis->range().contains(250.0) && chart_->yAxis->range().contains(-40.0));
    // The spike's column is where row 54321 is, and the last rows (no value) are a gap.
    double spikeKey = 0;
    bool gapAtTheEnd = false;
    for (const QCPGraphData& point : *graph->data()) {
      if (point.value == 250.0) spikeKey = point.key;
      if (point.key > rows - 400 && std::isnan(point.value)) gapAtTheEnd = true;
    }
    const double rowsPerColumn = double(rows) / chart_->axisRect()->width();
    QVERIFY2(std::abs(spikeKey - 54321) <= rowsPerColumn, qPrintable(QString::number(spikeKey)));
    QVERIFY(gapAtTheEnd);
    QCOMPARE(graph->pen().widthF(), chart_->PenWidthPixels());
  }

  // Up to kRowsDrawnOneByOne rows the line has a point per row, as always.
  void shortLinesHaveAPointPerRow() {
    std::vector<double> values(static_cast<std::size_t>(QtChart::kRowsDrawnOneByOne));
    for (std::size_t r = 0; r < values.size(); ++r) values[r] = static_cast<double>(r % 13);
    Draw(*chart_, ChartType::Line2d, 30, values, {}, 50);
    QVERIFY(!chart_->DrawnPerColumn());
    auto* graph = qobject_cast<QCPGraph*>(chart_->plottable(0));
    QCOMPARE(graph->data()->size(), QtChart::kRowsDrawnOneByOne);
    QCOMPARE(graph->data()->at(7)->key, 8.0);
    QCOMPARE(graph->data()->at(7)->value, 7.0);
  }

  // Zoomed in to few rows, a long line drawn per column (as in zoomedColumnsKeepTheExtremesInView)
  // is drawn again with a point per row in view and one either side, so the line runs on
  // past the edges.
  void zoomedLongLinesAreDrawnForTheRowsInView() {
    const int rows = 100000;
    std::vector<double> values(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) values[static_cast<std::size_t>(r)] = r % 7;
    values[54320] = 250.0;  // row 54321
    Draw(*chart_, ChartType::Line2d, 30, values, {}, 2500);
    chart_->ZoomAround(50000, 0.1);
    chart_->PanBy(-20000);

    chart_->ZoomAround(30000, 0.1);  // 1,000 rows
    const QCPRange view = chart_->RowsInView();
    const int firstRow = static_cast<int>(std::floor(view.lower - 0.5)) + 1;
    const int lastRow = static_cast<int>(std::ceil(view.upper + 0.5)) - 1;
    QVERIFY(!chart_->DrawnPerColumn());
    auto* graph = qobject_cast<QCPGraph*>(chart_->plottable(0));
    QCOMPARE(graph->data()->size(), lastRow - firstRow + 3);
    QCOMPARE(graph->data()->constBegin()->key, double(firstRow - 1));
    QCOMPARE((graph->data()->constEnd() - 1)->key, double(lastRow + 1));
    QCOMPARE(graph->data()->constBegin()->value, values[static_cast<std::size_t>(firstRow - 2)]);
  }

  // A bar a few pixels wide would show only its outline: such bars are outlined in their
  // own colour, wide ones in black.
  void narrowBarsAreNotAllOutline() {
    Draw(*chart_, ChartType::Bar2d, 1, std::vector<double>(5, 1.0), {});
    auto* wide = qobject_cast<QCPBars*>(chart_->plottable(0));
    QCOMPARE(wide->pen().color(), QColor(Qt::black));
    Draw(*chart_, ChartType::Bar2d, 1, std::vector<double>(1000, 1.0), {}, 25);
    auto* narrow = qobject_cast<QCPBars*>(chart_->plottable(0));
    QCOMPARE(narrow->pen().color(), narrow->brush().color());
    QCOMPARE(narrow->pen().widthF(), 0.0);
  }

  void shortHistoriesDrawABarPerRow() {
    std::vector<double> values(static_cast<std::size_t>(QtChart::kRowsDrawnOneByOne), 1.0);
    Draw(*chart_, ChartType::Bar2d, 1, values, {}, 50);
    QVERIFY(!chart_->DrawnPerColumn());
    QCOMPARE(DrawnPoints(*chart_), QtChart::kRowsDrawnOneByOne);
  }

  // The wheel zooms the beacon axis around the pointer: the row under it stays under it,
  // one notch in shows 80 % of the rows, back out returns to the whole history, and
  // zooming in stops at a few rows.
  void wheelZoomsAroundThePointer_data() {
    QTest::addColumn<double>("row");
    QTest::newRow("middle") << 500.0;
    QTest::newRow("near the first row") << 3.0;
    QTest::newRow("near the last row") << 990.0;
  }
  void wheelZoomsAroundThePointer() {
    QFETCH(double, row);
    Draw(*chart_, ChartType::Bar2d, 1, std::vector<double>(1000, 1.0), TimeLabels(1000), 25);
    QVERIFY(!chart_->Zoomed());
    const double x = chart_->xAxis->coordToPixel(row);
    Wheel(*chart_, x, 120);
    QVERIFY(chart_->Zoomed());
    QCOMPARE(chart_->RowsInView().size(), 0.8 * 1000);
    QVERIFY(std::abs(chart_->xAxis->pixelToCoord(x) - row) < 1e-6);
    Wheel(*chart_, x, 240);
    QVERIFY(std::abs(chart_->RowsInView().size() - 0.8 * 0.8 * 0.8 * 1000) < 1e-6);
    QVERIFY(std::abs(chart_->xAxis->pixelToCoord(x) - row) < 1e-6);
    Wheel(*chart_, x, -360);
    QVERIFY(!chart_->Zoomed());
    Wheel(*chart_, x, -120);  // beyond the whole history: nothing more to show
    QCOMPARE(chart_->RowsInView(), QCPRange(0.5, 1000.5));
    Wheel(*chart_, x, 120 * 100);
    QCOMPARE(chart_->RowsInView().size(), double(QtChart::kFewestRowsInView));
    QVERIFY(chart_->RowsInView().contains(row));
  }

  // Dragging moves the rows with the pointer, keeps the span and stops at the history's ends.
  void dragPansTheView() {
    Draw(*chart_, ChartType::Bar2d, 1, std::vector<double>(1000, 1.0), TimeLabels(1000), 25);
    chart_->ZoomAround(500, 0.1);
    const QCPRange before = chart_->RowsInView();
    QCOMPARE(before.size(), 100.0);
    const double rowsPerPixel = before.size() / chart_->axisRect()->width();
    const double x = chart_->axisRect()->center().x();
    Mouse(*chart_, QEvent::MouseButtonPress, x);
    Mouse(*chart_, QEvent::MouseMove, x + 50);
    QVERIFY(std::abs(chart_->RowsInView().lower - (before.lower - 50 * rowsPerPixel)) < 1e-6);
    Mouse(*chart_, QEvent::MouseMove, x - 80);
    QVERIFY(std::abs(chart_->RowsInView().lower - (before.lower + 80 * rowsPerPixel)) < 1e-6);
    QCOMPARE(chart_->RowsInView().size(), before.size());
    Mouse(*chart_, QEvent::MouseMove, x + 1e6);  // far past the first row
    QCOMPARE(chart_->RowsInView(), QCPRange(0.5, 100.5));
    Mouse(*chart_, QEvent::MouseButtonRelease, x + 1e6);
    Mouse(*chart_, QEvent::MouseMove, x);  // no button held: no pan
    QCOMPARE(chart_->RowsInView(), QCPRange(0.5, 100.5));
  }

  // A double-click shows the whole history again, drawn as the first drawing was.
  void doubleClickReturnsToTheFirstDrawing_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("every");
    QTest::addColumn<bool>("line");
    QTest::newRow("bars per row") << 1000 << 25 << false;
    QTest::newRow("bars per column") << 100000 << 2500 << false;
    QTest::newRow("automatic labels") << 30 << 0 << false;
    QTest::newRow("line per row") << 1000 << 25 << true;
    QTest::newRow("line per column") << 100000 << 2500 << true;
  }
  void doubleClickReturnsToTheFirstDrawing() {
    QFETCH(int, rows);
    QFETCH(int, every);
    QFETCH(bool, line);
    std::vector<double> values(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) values[static_cast<std::size_t>(r)] = r % 97 - 20;
    Draw(*chart_, line ? ChartType::Line2d : ChartType::Bar2d, 1, values, TimeLabels(rows), every);
    const QList<double> ticks = chart_->TickRows();
    const QStringList labels = chart_->TickLabels();
    const int points = DrawnPoints(*chart_);
    const bool perColumn = chart_->DrawnPerColumn();
    const double rotation = chart_->xAxis->tickLabelRotation();

    chart_->ZoomAround(rows / 3.0, 0.2);
    chart_->PanBy(rows / 50.0);
    QVERIFY(chart_->Zoomed());
    QVERIFY(chart_->TickRows() != ticks);
    Mouse(*chart_, QEvent::MouseButtonPress, 300);
    Mouse(*chart_, QEvent::MouseButtonRelease, 300);
    Mouse(*chart_, QEvent::MouseButtonDblClick, 300);
    Mouse(*chart_, QEvent::MouseButtonRelease, 300);
    QVERIFY(!chart_->Zoomed());
    QCOMPARE(chart_->TickRows(), ticks);
    QCOMPARE(chart_->TickLabels(), labels);
    QCOMPARE(DrawnPoints(*chart_), points);
    QCOMPARE(chart_->DrawnPerColumn(), perColumn);
    QCOMPARE(chart_->xAxis->tickLabelRotation(), rotation);
  }

  // The labels of a zoomed view are thinned for the rows in it by the rule of the first
  // drawing (rows / 40 above 40 rows, automatic below), on the rows 1, 1 + n, ... as ever.
  void zoomedLabelsAreThinnedForTheRowsInView_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("a tenth: 10,000 rows") << 0.1 << false;
    QTest::newRow("a hundredth: 1,000 rows") << 0.01 << false;
    QTest::newRow("30 rows") << 0.0003 << true;
  }
  void zoomedLabelsAreThinnedForTheRowsInView() {
    QFETCH(double, factor);
    QFETCH(bool, automatic);
    const int rows = 100000;
    Draw(*chart_, ChartType::Bar2d, 1, std::vector<double>(rows, 1.0), TimeLabels(rows), 2500);
    chart_->ZoomAround(43210.7, factor);
    const QCPRange view = chart_->RowsInView();
    const int firstRow = static_cast<int>(std::floor(view.lower - 0.5)) + 1;
    const int lastRow = static_cast<int>(std::ceil(view.upper + 0.5)) - 1;
    const int inView = lastRow - firstRow + 1;
    const QList<double> ticks = TicksInView(*chart_);
    QVERIFY(ticks.size() >= 2);
    const int step = static_cast<int>(ticks[1] - ticks[0]);
    if (automatic) {
      const double pixelsPerRow = chart_->xAxis->coordToPixel(2) - chart_->xAxis->coordToPixel(1);
      const int labelHeight = QFontMetrics(chart_->xAxis->tickLabelFont()).height();
      QVERIFY(step * pixelsPerRow >= labelHeight);
    } else {
      QCOMPARE(step, kelvor::platform::ChartThinning(inView));
    }
    for (double row : ticks) {
      QCOMPARE((static_cast<int>(row) - 1) % step, 0);
      QCOMPARE(
          chart_->TickLabels()[chart_->TickRows().indexOf(row)],
          QString::fromStdString(std::string("t").append(std::to_string(static_cast<int>(row)))));
    }
    // Rows in view are drawn one by one once they are few enough, and every one of them.
    QCOMPARE(chart_->DrawnPerColumn(), inView > QtChart::kRowsDrawnOneByOne);
    if (!chart_->DrawnPerColumn()) QCOMPARE(DrawnPoints(*chart_), inView);
  }

  // Per pixel column in a zoomed view too, for bars and lines alike: a spike in view is
  // drawn, one outside is not, and the value axis stays as the whole history set it.
  void zoomedColumnsKeepTheExtremesInView_data() {
    QTest::addColumn<bool>("line");
    QTest::addColumn<double>("base");  // every row's value is base + row % cycle ...
    QTest::addColumn<int>("cycle");
    QTest::addColumn<double>("highestOutside");  // ... but the spike's
    QTest::newRow("bars, level") << false << 4.0 << 1 << 4.0;
    QTest::newRow("line, varying") << true << 0.0 << 7 << 6.0;
  }
  void zoomedColumnsKeepTheExtremesInView() {
    QFETCH(bool, line);
    QFETCH(double, base);
    QFETCH(int, cycle);
    QFETCH(double, highestOutside);
    const int rows = 100000;
    std::vector<double> values(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) values[static_cast<std::size_t>(r)] = base + r % cycle;
    values[54320] = 250.0;  // row 54321
    Draw(*chart_, line ? ChartType::Line2d : ChartType::Bar2d, line ? 30 : 1, values, {}, 2500);
    chart_->ZoomAround(50000, 0.1);
    QVERIFY(chart_->DrawnPerColumn());
    QCOMPARE(DrawnValues(*chart_).upper, 250.0);
    chart_->PanBy(-20000);
    QVERIFY(!chart_->RowsInView().contains(54321));
    QCOMPARE(DrawnValues(*chart_).upper, highestOutside);
    QCOMPARE(chart_->yAxis->range().upper, 250.0 + 250.0 * 0.05);  // the value axis stays
  }

  // A series given whole: every row reads back, but only the labelled rows' labels are formed.
  void seriesGivenWholeFormsOnlyTheLabelsShown() {
    const int rows = 100000;
    auto values = std::make_shared<std::vector<double>>(static_cast<std::size_t>(rows - 10));
    for (int r = 0; r < rows - 10; ++r) (*values)[static_cast<std::size_t>(r)] = r;
    int formed = 0;
    chart_->SetChartType(ChartType::Bar2d);
    chart_->SetSeriesPenWidth(1);
    chart_->SetRowCount(rows);
    chart_->SetCategoryAutoScaling(false);
    chart_->SetDivisionsPerTick(2500);
    chart_->SetDivisionsPerLabel(2500);
    chart_->SetSeries(values, [&formed](int row) {
      ++formed;
      return std::string("t").append(std::to_string(row));
    });
    chart_->EndDrawing();
    QCOMPARE(formed, 40);
    QCOMPARE(chart_->TickLabels()[1], QStringLiteral("t2501"));
    QCOMPARE(chart_->Value(77), 76.0);
    QCOMPARE(chart_->Label(rows - 10), std::string("t99990"));
    QVERIFY(!chart_->HasValue(rows - 9));  // rows beyond the series have neither
    QCOMPARE(chart_->Label(rows - 9), std::string());
    chart_->ZoomAround(5000, 0.01);
    QVERIFY(formed < 40 + 45);
  }

  // By time, each timed row is a point at its time; untimed rows are nowhere and do not
  // stretch the value axis; the line breaks between passes and nowhere else.
  void timeAxisPlacesRowsByTimeAndBreaksTheLineBetweenPasses_data() {
    QTest::addColumn<bool>("line");
    QTest::newRow("bars") << false;
    QTest::newRow("line") << true;
  }
  void timeAxisPlacesRowsByTimeAndBreaksTheLineBetweenPasses() {
    QFETCH(bool, line);
    const Passes passes = MakePasses(2, 10, 2);
    DrawByTime(*chart_, line ? ChartType::Line2d : ChartType::Bar2d, passes);
    QVERIFY(chart_->ByTime());
    QVERIFY(!chart_->DrawnPerColumn());
    QCOMPARE(DrawnPoints(*chart_), 20 + (line ? 1 : 0));
    QVERIFY(chart_->RowsInView().contains(kFirstMs));
    QVERIFY(chart_->RowsInView().contains(kFirstMs + 95 * kMinute + 9 * 20'000));
    QVERIFY2(chart_->yAxis->range().upper < 1000,
             qPrintable(QString::number(chart_->yAxis->range().upper)));
    if (line) {
      const QList<double> breaks = LineBreaks(*chart_);
      QCOMPARE(breaks.size(), 1);
      QVERIFY(breaks[0] > kFirstMs + 3 * kMinute && breaks[0] < kFirstMs + 95 * kMinute);
    }
    // A span of under two hours: times of day on round minutes.
    QVERIFY(chart_->TickLabels().size() >= 2);
    for (const QString& label : chart_->TickLabels()) {
      QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:00$")).match(label).hasMatch(),
               qPrintable(label));
    }
    QCOMPARE(chart_->xAxis->tickLabelRotation(), 0.0);

    // The beacon axis again once the drawing has no timeline.
    Draw(*chart_, ChartType::Bar2d, 1, {1, 2, 3}, {"a", "b", "c"});
    QVERIFY(!chart_->ByTime());
    QCOMPARE(chart_->TickLabels(), (QStringList{"a", "b", "c"}));
    QCOMPARE(chart_->RowsInView(), QCPRange(0.5, 3.5));
  }

  // Zoom, pan and double-click work in time; labels follow the span in view: dates and
  // times across days, times of day within an hour.
  void timeAxisZoomsAndPansInTime() {
    const Passes passes = MakePasses(60, 30);  // about four days
    DrawByTime(*chart_, ChartType::Line2d, passes);
    const QCPRange whole = chart_->RowsInView();
    const QStringList wholeLabels = chart_->TickLabels();
    QVERIFY(!wholeLabels.isEmpty());
    for (const QString& label : wholeLabels) QCOMPARE(label.size(), 11);  // "MM-DD HH:MM"

    const double around = kFirstMs + 10 * 95 * kMinute + 5 * 20'000;
    chart_->ZoomAround(around, 0.01);
    QVERIFY(chart_->Zoomed());
    QVERIFY(std::abs(chart_->RowsInView().size() - whole.size() * 0.01) < 1);
    QVERIFY(chart_->RowsInView().contains(around));
    for (const QString& label : chart_->TickLabels()) QCOMPARE(label.size(), 8);  // "HH:MM:SS"
    // Few points in view: a point each, and one either side.
    QVERIFY(!chart_->DrawnPerColumn());
    QVERIFY(DrawnPoints(*chart_) < 100);

    chart_->PanBy(-whole.size());  // far past the start: stops there
    QCOMPARE(chart_->RowsInView().lower, whole.lower);
    chart_->ZoomAround(around, 1e-9);  // stops at a few seconds
    QCOMPARE(chart_->RowsInView().size(), QtChart::kFewestMsInView);

    Mouse(*chart_, QEvent::MouseButtonDblClick, 300);
    Mouse(*chart_, QEvent::MouseButtonRelease, 300);
    QCOMPARE(chart_->RowsInView(), whole);
    QCOMPARE(chart_->TickLabels(), wholeLabels);
  }

  // The first drawing by time looks as the same whole view does after a zoom and a
  // double-click, and as on a chart that never showed rows: the bars' width comes from the
  // time range, not from the range the chart showed before.
  void timeAxisFirstDrawingLooksAsTheWholeViewAgain_data() {
    QTest::addColumn<bool>("line");
    QTest::newRow("bars") << false;
    QTest::newRow("line") << true;
  }
  void timeAxisFirstDrawingLooksAsTheWholeViewAgain() {
    QFETCH(bool, line);
    const ChartType type = line ? ChartType::Line2d : ChartType::Bar2d;
    const Passes passes = MakePasses(3, 30);
    QtChart fresh;
    fresh.resize(chart_->size());
    fresh.replot();
    DrawByTime(fresh, type, passes);
    const QImage freshLook = fresh.toPixmap().toImage();

    Draw(*chart_, ChartType::Bar2d, 1, std::vector<double>(1000, 5.0), TimeLabels(1000), 25);
    DrawByTime(*chart_, type, passes);
    const QImage first = chart_->toPixmap().toImage();
    chart_->ZoomAround(kFirstMs + 95 * kMinute, 0.1);
    Mouse(*chart_, QEvent::MouseButtonDblClick, 300);
    Mouse(*chart_, QEvent::MouseButtonRelease, 300);
    QVERIFY(!chart_->Zoomed());
    QVERIFY(first == chart_->toPixmap().toImage());
    QVERIFY(first == freshLook);
  }

  // A zoomed view of a few hours across midnight dates the new day's first tick, and the
  // wider labels still stand apart.
  void timeAxisZoomedAcrossMidnightShowsTheDate() {
    DrawByTime(*chart_, ChartType::Bar2d, MakePasses(10, 30));
    const double midnight = kFirstMs + 12 * 60 * kMinute;  // 2017-06-04 00:00 UTC
    chart_->ZoomAround(midnight, 0.15);
    QVERIFY(chart_->RowsInView().contains(midnight));
    const QStringList labels = chart_->TickLabels();
    QVERIFY2(
        labels.filter(QRegularExpression(QStringLiteral("^06-04 \\d\\d:\\d\\d:\\d\\d$"))).size() ==
            1,
        qPrintable(labels.join(", ")));
    const QFontMetrics metrics(chart_->xAxis->tickLabelFont());
    const QList<double> ticks = chart_->TickRows();
    for (qsizetype i = 1; i < ticks.size(); ++i) {
      const double apart =
          chart_->xAxis->coordToPixel(ticks[i]) - chart_->xAxis->coordToPixel(ticks[i - 1]);
      const int halves =
          (metrics.horizontalAdvance(labels[i - 1]) + metrics.horizontalAdvance(labels[i])) / 2;
      QVERIFY2(apart > halves, qPrintable(labels[i - 1] + " / " + labels[i]));
    }
  }

  // More points than pixels: per pixel column of time, each column's extremes, a spike
  // kept, and the line still broken between passes (not between every column).
  void manyTimedPointsAreDrawnPerColumnWithTheirGaps() {
    Passes passes = MakePasses(40, 200);
    (*passes.values)[4321] = 99999;
    DrawByTime(*chart_, ChartType::Line2d, passes);
    QVERIFY(chart_->DrawnPerColumn());
    QVERIFY(DrawnPoints(*chart_) < 3 * chart_->axisRect()->width());
    QCOMPARE(DrawnValues(*chart_).upper, 99999.0);
    QCOMPARE(LineBreaks(*chart_).size(), 39);

    DrawByTime(*chart_, ChartType::Bar2d, passes);
    QVERIFY(chart_->DrawnPerColumn());
    QCOMPARE(DrawnValues(*chart_).upper, 99999.0);
    QCOMPARE(DrawnValues(*chart_).lower, 0.0);
  }

 private:
  std::unique_ptr<QtChart> chart_;
};

QTEST_MAIN(ChartTest)
#include "chart_test.moc"

// What the window paints, checked pixel by pixel offscreen: the window's grey whatever the
// style, the frames on their layout rectangles, the scroll bar's thumb, texts that fit their
// boxes, the status line's tooltip and a snapshot that shows the window as it stands.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>
#include <memory>
#include <string>

#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "qt/qt_chart.h"
#include "shell/info_window.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"
#include "shell/text_fit.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

namespace {

constexpr QRgb kGrey = qRgb(240, 240, 240);
constexpr QRgb kWhitePixel = qRgb(255, 255, 255);

// The place of a control in the client area's coordinates.
QRect InClient(const ViewWidget* client, const QWidget* control) {
  return QRect(control->mapTo(client, QPoint(0, 0)), control->size());
}

// Light, even areas (4 x 4 pixels of one colour) that are neither `background` nor white:
// a style's own fill where the window's colour belongs. Text edges are never this even.
QStringList ForeignFills(const QImage& image, QRgb background, const QList<QRect>& skipped) {
  QStringList found;
  for (int y = 0; y + 3 < image.height(); ++y) {
    for (int x = 0; x + 3 < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (c == background || c == kWhitePixel) continue;
      if (qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200) continue;
      bool inSkipped = false;
      for (const QRect& r : skipped) inSkipped = inSkipped || r.intersects(QRect(x, y, 4, 4));
      if (inSkipped) continue;
      bool even = true;
      for (int dy = 0; dy < 4 && even; ++dy) {
        for (int dx = 0; dx < 4 && even; ++dx) even = image.pixel(x + dx, y + dy) == c;
      }
      if (even) {
        found << QStringLiteral("(%1,%2,%3) at %4,%5")
                     .arg(qRed(c))
                     .arg(qGreen(c))
                     .arg(qBlue(c))
                     .arg(x)
                     .arg(y);
        if (found.size() > 5) return found;
        x += 3;
      }
    }
  }
  return found;
}

// The first row, from `from` down, whose pixel in column x is not the window's grey.
int FirstMarkedRow(const QImage& image, int x, int from, int to) {
  for (int y = from; y <= to; ++y) {
    if (image.pixel(x, y) != kGrey) return y;
  }
  return -1;
}

// Columns of the image whose pixels are not all `background`: where ink is.
std::pair<int, int> InkColumns(const QImage& image, QRgb background) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixel(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

QImage Grab(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class LookTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  std::vector<QStringList> launches_;
  QString defaultStyle_;

  ViewWidget* Client() { return window_->Client(); }

  void NewWindow() {
    MakeWindow().SetProgramEnd([] {});
    window_->SetConverterLauncher([this](const QStringList& arguments) {
      launches_.push_back(arguments);
      return true;
    });
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void Load(const Bytes& capture, const std::string& name = "pass.kss") {
    const std::string path = folder_->Write(name, capture);
    window_->SetOpenDialog([path] { return platform::OpenDialogResult{0, path}; });
    window_->OpenKissfiles();
  }

  // The BMP "S" wrote for pass.kss into the test folder.
  QImage SnapshotPicture() {
    window_->State().imagePath = folder_->Path().string() + "/";
    QTest::mouseClick(Client()->SnapshotButton(), Qt::LeftButton);
    const QImage picture(QString::fromStdString(folder_->PathOf("pass.bmp")), "BMP");
    return picture.convertToFormat(QImage::Format_RGB32);
  }

  // Compares two pictures of the client area outside "B", "T" and "S".
  void ExpectSameOutsideButtons(const QImage& picture, const QImage& expected) {
    QCOMPARE(picture.size(), expected.size());
    const QRect b =
        InClient(Client(), Client()->BarsBox()) | InClient(Client(), Client()->TimeAxisBox());
    const QRect s = InClient(Client(), Client()->SnapshotButton());
    int differing = 0;
    QPoint firstDifference;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (b.contains(x, y) || s.contains(x, y)) continue;
        if (picture.pixel(x, y) != expected.pixel(x, y)) {
          if (differing++ == 0) firstDifference = QPoint(x, y);
        }
      }
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, the first at %2,%3")
                                            .arg(differing)
                                            .arg(firstDifference.x())
                                            .arg(firstDifference.y())));
  }

 private slots:
  void initTestCase() { defaultStyle_ = QApplication::style()->name(); }
  void init() {
    NewFolder();
    launches_.clear();
  }
  void cleanup() {
    CloseWindowAndFolder();
    QApplication::setStyle(QStyleFactory::create(defaultStyle_));
  }

  // Every control the layout gives the window's grey paints exactly 240, 240, 240: before
  // a load (grey value boxes) and after a channel click, under each style Qt has here.
  void greyControlsPaintTheWindowGrey_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("loaded");
    for (const QString& style : QStyleFactory::keys()) {
      QTest::addRow("%s before a load", qPrintable(style)) << style << false;
      QTest::addRow("%s after a channel click", qPrintable(style)) << style << true;
    }
  }
  void greyControlsPaintTheWindowGrey() {
    QFETCH(QString, style);
    QFETCH(bool, loaded);
    QApplication::setStyle(QStyleFactory::create(style));
    NewWindow();
    if (loaded) {
      Load(SampleCapture(12));
      QTest::mouseClick(Client()->ChannelOption(10), Qt::LeftButton);
    }
    const QImage image = Grab(Client());
    // The scroll bar, the push button and the chart take their colours from elsewhere.
    const QList<QRect> others{InClient(Client(), Client()->PositionScrollBar()),
                              InClient(Client(), Client()->SnapshotButton()),
                              InClient(Client(), Client()->ChartWidget())};
    const QStringList fills = ForeignFills(image, kGrey, others);
    QVERIFY2(fills.isEmpty(), qPrintable(fills.join("; ")));
  }

  void infoWindowFrameIsWhiteInside_data() {
    QTest::addColumn<QString>("style");
    for (const QString& style : QStyleFactory::keys()) QTest::newRow(qPrintable(style)) << style;
  }
  void infoWindowFrameIsWhiteInside() {
    QFETCH(QString, style);
    QApplication::setStyle(QStyleFactory::create(style));
    InfoWindowHost host;
    InfoWindow* info = host.Show();
    QVERIFY(QTest::qWaitForWindowExposed(info));
    const QImage image = Grab(info);
    const QRect picture = info->findChild<QLabel*>(QStringLiteral("Image1"))->geometry();
    const QStringList fills = ForeignFills(image, kWhitePixel, {picture});
    QVERIFY2(fills.isEmpty(), qPrintable(fills.join("; ")));
  }

  // The border runs on the frame's own rectangle: its top edge above the controls inside
  // (the first grid row, the chart), with and without a caption; the other edges on the
  // rectangle's left, right and bottom.
  void framesDrawAtTheLayoutsRectangles_data() {
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Frame2") << "Frame2" << QString();
    QTest::newRow("Frame1 without caption") << "Frame1" << QString();
    QTest::newRow("Frame1 with caption") << "Frame1" << QStringLiteral("Battery Volt (V)");
  }
  void framesDrawAtTheLayoutsRectangles() {
    QFETCH(QString, frame);
    QFETCH(QString, caption);
    NewWindow();
    QGroupBox* box = frame == "Frame2" ? Client()->GridFrame() : Client()->ChartFrame();
    const QWidget* firstInside = frame == "Frame2"
                                     ? static_cast<QWidget*>(Client()->ChannelOption(0))
                                     : Client()->ChartWidget();
    if (!caption.isEmpty()) Client()->SetChartTitle(caption.toStdString());
    const QImage image = Grab(Client());
    const QRect r = InClient(Client(), box);
    const int insideTop = InClient(Client(), firstInside).top();

    // The top edge, looked for right of any caption, runs through the middle of a caption
    // line, above the first control inside.
    const int top = FirstMarkedRow(image, r.right() - 4, r.top(), r.bottom());
    const int captionMiddle = r.top() + QFontMetrics(box->font()).height() / 2;
    QVERIFY2(
        top >= r.top() && top <= captionMiddle + 1 && top < insideTop,
        qPrintable(QStringLiteral("top edge at %1, controls from %2").arg(top).arg(insideTop)));
    for (int y = top + 2; y < r.bottom(); ++y) {
      QVERIFY2(image.pixel(r.left(), y) != kGrey, qPrintable(QStringLiteral("left at %1").arg(y)));
      QVERIFY2(image.pixel(r.right(), y) != kGrey,
               qPrintable(QStringLiteral("right at %1").arg(y)));
    }
    for (int x = r.left() + 2; x < r.right(); ++x) {
      QVERIFY2(image.pixel(x, r.bottom()) != kGrey,
               qPrintable(QStringLiteral("bottom at %1").arg(x)));
    }
    // Outside the rectangle the window stays grey.
    QCOMPARE(image.pixel(r.left() - 1, (r.top() + r.bottom()) / 2), kGrey);
    QCOMPARE(image.pixel(r.right() + 1, (r.top() + r.bottom()) / 2), kGrey);
    QCOMPARE(image.pixel((r.left() + r.right()) / 2, r.bottom() + 1), kGrey);
  }

  // With the maximum below the minimum (a batch without beacons) the position is 1, the
  // minimum: the thumb is drawn where a bar of that size at its minimum has it, the left.
  void scrollThumbIsAtTheLeftWhenTheMaximumIsBelowTheMinimum() {
    NewWindow();
    Load(KissFile({TimeFrame("2017-06-03 12:00:00")}), "empty.kss");
    QCOMPARE(window_->State().position.Max(), 0);
    QCOMPARE(window_->State().position.Value(), 1);
    QScrollBar* bar = Client()->PositionScrollBar();

    // A bar of the same size beside it in the same window, so it is drawn in the same state.
    QScrollBar atMinimum(Qt::Horizontal, bar->parentWidget());
    atMinimum.setGeometry(bar->geometry().translated(0, -bar->height()));
    atMinimum.show();
    atMinimum.setPageStep(bar->pageStep());
    atMinimum.setRange(bar->minimum(), bar->maximum());
    atMinimum.setValue(bar->minimum());
    QCOMPARE(Grab(bar), Grab(&atMinimum));

    // The arrows step towards the end they point to: the right one towards the maximum,
    // and the thumb follows to the right.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2));
    QCOMPARE(window_->State().position.Value(), 0);
    QCOMPARE(bar->value(), bar->maximum());
  }

  // The position box shows its text whole, up to seven-digit counts.
  void positionTextFitsItsBox_data() {
    QTest::addColumn<QString>("text");
    for (const char* text : {"#1 / 12", "#1000 / 1000", "#32767 / 99999", "#9999999 / 9999999"}) {
      QTest::newRow(text) << QString::fromLatin1(text);
    }
  }
  void positionTextFitsItsBox() {
    QFETCH(QString, text);
    NewWindow();
    QLineEdit* box = Client()->PositionBox();
    Client()->SetPositionText(text.toStdString());
    QCOMPARE(box->text(), text);
    const QImage image = Grab(box);
    const auto [first, last] = InkColumns(image, kGrey);
    // Cut text starts at the box's edge and is narrower than the whole text.
    const QRect whole = QFontMetrics(box->font()).tightBoundingRect(text);
    QVERIFY2(first > 1 && last - first + 1 >= whole.width() - 1,
             qPrintable(QStringLiteral("ink %1..%2, text %3 wide, font %4 %5pt")
                            .arg(first)
                            .arg(last)
                            .arg(whole.width())
                            .arg(box->font().family())
                            .arg(box->font().pointSizeF())));
    // The text keeps the box's right alignment and the window's grey around it.
    QVERIFY(last >= image.width() - 6);
  }

  // Every position of one count shows in one font: the window's face, made smaller only as
  // far as the count's widest text needs, so stepping through a batch changes no face.
  void positionTextKeepsOneFontThroughACount_data() {
    QTest::addColumn<int>("count");
    for (int count : {12, 1000, 99999, 9999999})
      QTest::newRow(qPrintable(QString::number(count))) << count;
  }
  void positionTextKeepsOneFontThroughACount() {
    QFETCH(int, count);
    NewWindow();
    QLineEdit* box = Client()->PositionBox();
    const QString last = QStringLiteral("#%1 / %1").arg(count);
    Client()->SetPositionText(last.toStdString());
    const QFont font = box->font();
    QCOMPARE(QFontInfo(font).family(), QFontInfo(Client()->font()).family());
    for (int position : {1, count / 10 - 1, count - 1}) {
      if (position < 1) continue;
      const QString text = QStringLiteral("#%1 / %2").arg(position).arg(count);
      Client()->SetPositionText(text.toStdString());
      QVERIFY2(box->font() == font, qPrintable(text + " in " + box->font().toString() + ", " +
                                               last + " in " + font.toString()));
    }
  }

  // A value too wide for its box in the window's face is shown whole in a narrower or
  // smaller one; an ordinary value after it has the box's own face again.
  void wideValuesShowWhole_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("value");
    QTest::newRow("lowest 32-bit value") << 50 << QStringLiteral("-2147483648");
    QTest::newRow("lowest 32-bit value, Satellite Mode's narrow box")
        << 65 << QStringLiteral("-2147483648");
    QTest::newRow("highest 32-bit value") << 46 << QStringLiteral("2147483647");
    QTest::newRow("SCIENCE") << 65 << QStringLiteral("SCIENCE");
    QTest::newRow("two decimals") << 3 << QStringLiteral("-32768.00");
  }
  void wideValuesShowWhole() {
    QFETCH(int, channel);
    QFETCH(QString, value);
    NewWindow();
    QLineEdit* box = Client()->ValueBox(channel);
    const QFont own = box->font();
    Client()->SetValueBoxText(channel, value.toStdString());
    QCOMPARE(box->text(), value);
    QVERIFY2(ShowsWhole(*box, value, box->font()),
             qPrintable(box->font().family() + " " + QString::number(box->font().pointSizeF())));
    // The text is not scrolled within the box: it starts at the left edge.
    QCOMPARE(box->cursorPosition(), 0);
    Client()->SetValueBoxText(channel, "7");
    QCOMPARE(box->font(), own);
  }

  // The time labels are drawn in the window's font, not the toolkit's default.
  void chartAxesUseTheWindowsFont() {
    NewWindow();
    Load(SampleCapture(12));
    const qt::QtChart* chart = Client()->ChartWidget();
    for (const QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
      QCOMPARE(QFontInfo(axis->tickLabelFont()).family(), QFontInfo(Client()->font()).family());
      QCOMPARE(axis->tickLabelFont().pointSizeF(), Client()->font().pointSizeF());
    }
  }

  // "B", "T" and the note on untimed beacons sit in the chart's foot; the chart draws
  // nothing under them, so no label is hidden, whether the labels lie across or stand
  // upright, zoomed or not, by beacon or by time.
  void barsBoxCoversNoChartLabel_data() {
    QTest::addColumn<int>("beacons");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<double>("zoom");  // 1: the whole history
    QTest::addColumn<bool>("byTime");
    QTest::newRow("12 beacons, labels across") << 12 << true << 1.0 << false;
    QTest::newRow("60 beacons, labels upright") << 60 << true << 1.0 << false;
    QTest::newRow("60 beacons as a line") << 60 << false << 1.0 << false;
    QTest::newRow("3000 beacons") << 3000 << true << 1.0 << false;
    QTest::newRow("60 beacons zoomed to the last, labels across") << 60 << true << 0.1 << false;
    QTest::newRow("60 beacons zoomed to the last, upright") << 60 << true << 0.5 << false;
    QTest::newRow("60 beacons by time") << 60 << true << 1.0 << true;
    QTest::newRow("3000 beacons by time, zoomed") << 3000 << false << 0.1 << true;
  }
  void barsBoxCoversNoChartLabel() {
    QFETCH(int, beacons);
    QFETCH(bool, bars);
    QFETCH(double, zoom);
    QFETCH(bool, byTime);
    NewWindow();
    // By time, a beacon ahead of the first time frame, so that the note shows.
    Load(byTime ? Concat({KissFrame(SampleBeacon(0)), SampleCapture(beacons)})
                : SampleCapture(beacons));
    if (!bars) QTest::mouseClick(Client()->BarsBox(), Qt::LeftButton);
    if (byTime) QTest::mouseClick(Client()->TimeAxisBox(), Qt::LeftButton);
    QCOMPARE(Client()->UntimedLabel()->isVisible(), byTime);
    qt::QtChart* chart = Client()->ChartWidget();
    if (zoom < 1.0) chart->ZoomAround(chart->RowsInView().upper, zoom);
    QVERIFY(!chart->TickLabels().isEmpty());
    const QImage image = Grab(chart);
    for (const QWidget* control : {static_cast<const QWidget*>(Client()->BarsBox()),
                                   static_cast<const QWidget*>(Client()->TimeAxisBox()),
                                   static_cast<const QWidget*>(Client()->UntimedLabel())}) {
      const QRect r = InClient(Client(), control).translated(-InClient(Client(), chart).topLeft());
      QVERIFY(image.rect().contains(r));
      for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
          QVERIFY2(image.pixel(x, y) == kGrey,
                   qPrintable(QStringLiteral("chart ink at %1,%2 under %3")
                                  .arg(x)
                                  .arg(y)
                                  .arg(control->objectName())));
        }
      }
    }
  }

  // From six digits on the window's face would shrink to a few pixels: the text keeps a
  // readable size and the box takes the room it needs from the status line's end, which
  // stays clear of it and gives its whole text as a tooltip when it is cut.
  void longPositionTextStaysReadable_data() {
    QTest::addColumn<QString>("text");
    for (const char* text : {"#123456 / 123456", "#2000000 / 2001484", "#12345678 / 12345678"}) {
      QTest::newRow(text) << QString::fromLatin1(text);
    }
  }
  void longPositionTextStaysReadable() {
    QFETCH(QString, text);
    NewWindow();
    const std::string longPath = "/" + std::string(200, 'p') + "/pass.kss";
    Client()->SetStatusText(longPath);
    QLineEdit* box = Client()->PositionBox();
    Client()->SetPositionText(text.toStdString());
    QVERIFY(ShowsWhole(*box, text, box->font()));
    // The digits' height in pixels, from the ink of a "0".
    const QRect zero = QFontMetrics(box->font()).tightBoundingRect(QStringLiteral("0"));
    QVERIFY2(zero.height() >= 7,
             qPrintable(
                 QStringLiteral("%1 px, %2 pt").arg(zero.height()).arg(box->font().pointSizeF())));
    const QImage image = Grab(box);
    const auto [first, last] = InkColumns(image, kGrey);
    QVERIFY(first > 1 && last >= image.width() - 6);
    const QRect status = Client()->StatusBox()->geometry();
    QVERIFY(status.right() < box->geometry().left());
    QCOMPARE(box->geometry().right(), Client()->PositionScrollBar()->geometry().left() - 8);
    QVERIFY(!Client()->StatusBox()->toolTip().isEmpty());

    // A short count gives the status line its whole width back.
    const int widened = box->width();
    Client()->SetPositionText("#2 / 12");
    QCOMPARE(Client()->StatusBox()->width(), status.width() + widened - box->width());
  }

  // A dark desktop theme: what is drawn on the window's fixed grey keeps the window's own
  // dark text, so the captions and the position text stay readable on it.
  void textOnTheWindowGreyIgnoresADarkTheme() {
    struct PaletteBack {
      QPalette saved = QApplication::palette();
      ~PaletteBack() { QApplication::setPalette(saved); }
    } back;
    QPalette dark(QColor(53, 53, 53), QColor(42, 42, 42));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      dark.setColor(role, QColor(238, 238, 236));
    }
    QApplication::setPalette(dark);
    NewWindow();
    Load(SampleCapture(12));
    const auto texts = [](QWidget* control) {
      QRect inside = control->rect();
      if (auto* box = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        inside = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      }
      const QImage image = Grab(control).copy(inside);
      int darkest = 255;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
          darkest = std::min(darkest, qGray(image.pixel(x, y)));
      }
      // On the grey, near its right end, and in dark ink.
      return QStringLiteral("%1 %2")
          .arg(image.pixel(image.width() - 1, image.height() / 2) == kGrey ? "grey" : "other")
          .arg(darkest < 100 ? "dark" : "light");
    };
    for (QWidget* control : {static_cast<QWidget*>(Client()->BarsBox()),
                             static_cast<QWidget*>(Client()->TimeAxisBox()),
                             static_cast<QWidget*>(Client()->PositionBox()),
                             static_cast<QWidget*>(Client()->ReceptionTimeCaption()),
                             static_cast<QWidget*>(Client()->ReceptionTimeLabel())}) {
      QVERIFY2(texts(control) == QStringLiteral("grey dark"),
               qPrintable(control->objectName() + ": " + texts(control)));
    }
  }

  // A short count keeps the box's own face after a long one.
  void shortPositionTextKeepsTheWindowFont() {
    NewWindow();
    Client()->SetPositionText("#9999999 / 9999999");
    Client()->SetPositionText("#2 / 12");
    QCOMPARE(Client()->PositionBox()->font(), Client()->font());
  }

  void statusTooltipShowsTheWholePathWhenItIsCut() {
    NewWindow();
    const std::string shortPath = "/tmp/pass.kss";
    Client()->SetStatusText(shortPath);
    QCOMPARE(Client()->StatusBox()->toolTip(), QString());

    const std::string longPath =
        "/home/station/captures/2017/june/ground station north/pass seventeen of the "
        "third of june with long name.kss";
    Client()->SetStatusText(longPath);
    QCOMPARE(Client()->StatusBox()->toolTip(), QString::fromStdString(longPath));
    // The box still shows the beginning of the path.
    QCOMPARE(Client()->StatusBox()->cursorPosition(), 0);

    Client()->SetStatusText(shortPath);
    QCOMPARE(Client()->StatusBox()->toolTip(), QString());
  }

  // After a channel click and "S", the picture is the client area as it was shown, outside
  // "B" and "S": the focus leaving "S" selects no text and the picture has no focus frame.
  void snapshotAfterAChannelClickIsTheClientAreaAsShown() {
    NewWindow();
    Load(SampleCapture(12));
    QTest::mouseClick(Client()->ChannelOption(10), Qt::LeftButton);
    const QImage shown = Grab(Client());
    const QImage picture = SnapshotPicture();
    QVERIFY(!picture.isNull());
    ExpectSameOutsideButtons(picture, shown);
    QVERIFY(!Client()->StatusBox()->hasSelectedText());
    // Where "S" was, the window's grey.
    const QRect s = InClient(Client(), Client()->SnapshotButton());
    QCOMPARE(picture.pixel(s.center()), kGrey);
    QCOMPARE(launches_.size(), std::size_t{1});
  }

  // A channel chosen with the keys shows a focus frame in the window; the picture has none.
  void snapshotAfterKeyboardChoiceHasNoFocusFrame() {
    NewWindow();
    Load(SampleCapture(12));
    QTest::mouseClick(Client()->ChannelOption(3), Qt::LeftButton);
    QTest::keyClick(Client()->ChannelOption(3), Qt::Key_Down);
    QVERIFY(Client()->ChannelOption(6)->hasFocus());
    QWidget* focused = QApplication::focusWidget();
    focused->clearFocus();
    const QImage unfocused = Grab(Client());
    focused->setFocus(Qt::TabFocusReason);

    const QImage picture = SnapshotPicture();
    ExpectSameOutsideButtons(picture, unfocused);
  }
};

QTEST_MAIN(LookTest)
#include "look_test.moc"

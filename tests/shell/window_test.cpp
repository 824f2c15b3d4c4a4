// Form1 driven through its real widgets offscreen: layout, looks, menus, start-up state,
// option buttons, "B", the scroll bar and the texts from frames.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "qt/qt_chart.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"
#include "shell/window_layout.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

namespace {

// Base is the palette role for an edit field's background and Text for its characters; the colour
// checks below read these two.
QColor BaseColour(const QWidget* w) { return w->palette().color(QPalette::Base); }
QColor TextColour(const QWidget* w) { return w->palette().color(QPalette::Text); }

}  // namespace

// Every slot starts from init's shown window and fresh folder, both from MainWindowFixture, and
// cleanup closes them. A slot therefore sees a window that has never loaded anything unless it
// calls Load.
class WindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  // Layout expectations are written in twips, 1440 to the inch, and converted at the window's
  // logical horizontal DPI. At 96 dpi that is 15 twips a pixel, so 10305 x 11010 twips becomes 687
  // x 734 pixels.
  int Px(int twips) const { return TwipsToPixels(twips, window_->logicalDpiX()); }

  // Loads one capture through "Open Kissfile" with the dialog answering its path.
  void Load(const Bytes& capture, const std::string& name = "pass.kss") {
    // The dialog stub captures the path by value because it is called after Load has returned. It
    // answers with result 0 and that single path, so the menu item reads exactly this file.
    const std::string path = folder_->Write(name, capture);
    window_->SetOpenDialog([path] { return platform::OpenDialogResult{0, path}; });
    window_->MenuFileOpen()->trigger();
  }

  void ClickArrow(bool right) {
    QScrollBar* bar = window_->Client()->PositionScrollBar();
    // The click lands 4 pixels in from either end at mid-height, which is where the horizontal
    // bar's arrow buttons sit.
    const QPoint at =
        right ? QPoint(bar->width() - 4, bar->height() / 2) : QPoint(4, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, at);
  }

 private slots:
  void init() {
    // The fixture's folder must exist before the window is made.
    NewFolder();
    // Exit ends the process; here it only closes the windows.
    MakeWindow().SetProgramEnd([] {});
    window_->show();
    // Waiting until the window is exposed lets geometry, palette and focus checks run against a
    // window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() { CloseWindowAndFolder(); }

  void formIsFixedCentredAndTitled() {
    QCOMPARE(window_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kelvor1 Telemetry Decoder (QZ9QZ)   "));
    // Equal minimum and maximum sizes make the form fixed-size, and the maximise button is removed
    // to match.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window_->Client()->size(), QSize(Px(10305), Px(11010)));
    QCOMPARE(window_->palette().color(QPalette::Window), QColor(240, 240, 240));
    QVERIFY(!window_->windowIcon().pixmap(64, 64).isNull());
    const QRect screen = window_->screen()->availableGeometry();
    // The frame's centre may be off by one pixel, because an odd difference between screen and
    // frame widths cannot be halved exactly.
    QVERIFY(qAbs(window_->frameGeometry().center().x() - screen.center().x()) <= 1);
  }

  // The design's size where the screen has room for it, centred; on a laptop's 1024 x 600
  // and on 2560 x 1440 scaled by 2 the window's frame stays on the screen, the client area
  // keeps the design's size and scrolls, and its lowest controls (the status line, the
  // position and its scroll bar) can be brought into view.
  void theWindowFitsItsScreen_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<bool>("fits");
    // Each rectangle is a screen's available area, with the taskbar's height already taken off.
    // The scaled case is 2560 x 1440 at factor 2, or 1280 x 720 logical pixels, with 27 taken at
    // the top. The narrow second screen starts at x 1920, so the frame must move there.
    QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1080 - 40) << true;
    QTest::newRow("1024 x 600") << QRect(0, 0, 1024, 600 - 32) << false;
    QTest::newRow("2560 x 1440 scaled by 2") << QRect(0, 27, 1280, 720 - 27) << false;
    QTest::newRow("a second screen, narrow") << QRect(1920, 0, 600, 1000) << false;
  }
  void theWindowFitsItsScreen() {
    QFETCH(QRect, screen);
    QFETCH(bool, fits);
    // FitToScreen needs the central widget as a ClientScroller, so the test fails at once if it is
    // some other widget.
    auto* scroller = dynamic_cast<ClientScroller*>(window_->centralWidget());
    QVERIFY(scroller != nullptr);
    FitToScreen(*window_, *scroller, screen);
    // Without processing events, the scroll bars would keep the ranges they had before the resize,
    // and the visibility checks below would read stale values.
    QApplication::processEvents();  // the scroll bars' ranges follow the new size
    const QRect frame = window_->frameGeometry();
    const QString where = QStringLiteral("%1,%2 %3x%4")
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height());
    QVERIFY2(screen.contains(frame), qPrintable(where));
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    QCOMPARE(window_->Client()->size(), QSize(Px(10305), Px(11010)));
    // The scroller equals the client only when everything fits. On the smaller screens it is
    // smaller than the client, which keeps the design size and scrolls.
    QCOMPARE(scroller->size() == window_->Client()->size(), fits);
    if (fits) {
      QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1, qPrintable(where));
      QVERIFY2(qAbs(frame.center().y() - screen.center().y()) <= 1, qPrintable(where));
    }
    const auto inView = [scroller](const QWidget* control) {
      // The control's origin is mapped into the scroller's coordinates and its whole rectangle
      // must lie inside the viewport's geometry, so a control cut off at an edge counts as out of
      // view.
      const QRect shown(control->mapTo(scroller, QPoint()), control->size());
      return scroller->viewport()->geometry().contains(shown);
    };
    scroller->ensureWidgetVisible(window_->Client()->StatusBox());
    QVERIFY(inView(window_->Client()->StatusBox()));
    // Tab from the top scrolls the scroll bar it reaches into view.
    scroller->verticalScrollBar()->setValue(0);
    scroller->horizontalScrollBar()->setValue(0);
    // The window is activated so that the focus set on the position box and the Tab key press are
    // delivered.
    window_->activateWindow();
    window_->Client()->PositionBox()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window_->Client()->PositionBox(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window_->Client()->PositionScrollBar());
    QVERIFY(inView(window_->Client()->PositionScrollBar()));
  }

  // The client area's size on a screen: the design's where it fits, else the room, with a
  // scroll bar's width or height added on the side it scrolls along, as far as room allows.
  void clientAreaTakesTheRoomItNeeds_data() {
    QTest::addColumn<QSize>("room");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("a screen it fits") << QSize(1900, 1000) << QSize(687, 734);
    QTest::newRow("exactly") << QSize(687, 734) << QSize(687, 734);
    // 687 fits in 1024 but 734 does not fit in 540, so the height becomes the room and a 15-pixel
    // vertical bar widens the area to 702.
    QTest::newRow("1024 x 600") << QSize(1024, 540) << QSize(687 + 15, 540);
    QTest::newRow("2560 x 1440 scaled by 2") << QSize(1280, 660) << QSize(687 + 15, 660);
    // The height must scroll, but 687 + 15 = 702 exceeds the 690 pixels of room, so the width
    // stops at 690.
    QTest::newRow("the bar makes it too wide") << QSize(690, 600) << QSize(690, 600);
    // Only the width is short here, so the horizontal bar adds 15 to the height: 734 + 15 = 749,
    // which fits in 900.
    QTest::newRow("too narrow only") << QSize(600, 900) << QSize(600, 734 + 15);
  }
  void clientAreaTakesTheRoomItNeeds() {
    QFETCH(QSize, room);
    QFETCH(QSize, expected);
    // 687 x 734 is the design size at 96 dpi and 15 is the scroll bar's thickness passed in.
    QCOMPARE(ScrolledClientSize(QSize(687, 734), room, 15), expected);
  }

  void controlsSitWhereTheLayoutSays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("twips");
    // Each rectangle is in twips and relative to the named container, since a widget's geometry is
    // measured in its parent's coordinates.
    QTest::newRow("Frame2") << "Frame2"
                            << "Form1Client" << QRect(120, 120, 10095, 5775);
    QTest::newRow("Frame1") << "Frame1"
                            << "Form1Client" << QRect(120, 6360, 10095, 4095);
    QTest::newRow("MSChart1") << "MSChart1"
                              << "Frame1" << QRect(120, 240, 9855, 3735);
    QTest::newRow("Check1") << "Check1"
                            << "Frame1" << QRect(9600, 3720, 375, 255);
    QTest::newRow("Check2") << "Check2"
                            << "Frame1" << QRect(9225, 3720, 375, 255);
    QTest::newRow("Label7") << "Label7"
                            << "Frame1" << QRect(4800, 3720, 4365, 255);
    QTest::newRow("Label6") << "Label6"
                            << "Form1Client" << QRect(240, 6000, 3255, 255);
    QTest::newRow("Label4") << "Label4"
                            << "Form1Client" << QRect(7200, 6000, 975, 255);
    QTest::newRow("Label5") << "Label5"
                            << "Form1Client" << QRect(8400, 6000, 1815, 255);
    QTest::newRow("Command1") << "Command1"
                              << "Form1Client" << QRect(120, 10560, 495, 315);
    QTest::newRow("Text4") << "Text4"
                           << "Form1Client" << QRect(720, 10560, 6855, 285);
    QTest::newRow("Text2") << "Text2"
                           << "Form1Client" << QRect(7800, 10560, 975, 285);
    QTest::newRow("HScroll1") << "HScroll1"
                              << "Form1Client" << QRect(8880, 10560, 1335, 375);
  }
  void controlsSitWhereTheLayoutSays() {
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, twips);
    // findChild searches all descendants by object name, so the parent check is what confirms each
    // control sits in the expected container.
    auto* control = window_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->geometry(),
             QRect(Px(twips.x()), Px(twips.y()), Px(twips.width()), Px(twips.height())));
  }

  void channelControlsSitInTheGrid_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("container");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    // The grid's columns start at 120, 3480 and 6840 twips, 3360 apart, and its rows are 240 twips
    // apart, so channel 3 in the second row sits at 240 + 240 = 480.
    QTest::newRow("0 upper left") << 0 << "Frame2" << 120 << 240;
    QTest::newRow("3 second row") << 3 << "Frame2" << 120 << 480;
    QTest::newRow("12 before 10") << 12 << "Frame2" << 120 << 960;
    QTest::newRow("13 middle") << 13 << "Frame2" << 3480 << 1200;
    QTest::newRow("48 last upper row") << 48 << "Frame2" << 120 << 3360;
    QTest::newRow("63 right column") << 63 << "Frame2" << 6840 << 2640;
    QTest::newRow("65 after 63") << 65 << "Frame2" << 6840 << 2880;
    QTest::newRow("66") << 66 << "Frame2" << 6840 << 3120;
    QTest::newRow("16 lower block") << 16 << "Frame2" << 120 << 3720;
    QTest::newRow("31 lower middle") << 31 << "Frame2" << 3480 << 5400;
    QTest::newRow("39 lower right") << 39 << "Frame2" << 6840 << 5400;
    // Channels 9 and 64 sit on the client itself at left 11400 twips, beyond the client's
    // 10305-twip width, so they are laid out but never visible.
    QTest::newRow("9 off the window") << 9 << "Form1Client" << 11400 << 5520;
    QTest::newRow("64 off the window") << 64 << "Form1Client" << 11400 << 5760;
  }
  void channelControlsSitInTheGrid() {
    QFETCH(int, channel);
    QFETCH(QString, container);
    QFETCH(int, left);
    QFETCH(int, top);
    QRadioButton* option = window_->Client()->ChannelOption(channel);
    QCOMPARE(option->objectName(), QStringLiteral("Option1_%1").arg(channel));
    QCOMPARE(option->parentWidget()->objectName(), container);
    // Every option is 1815 x 255 twips. Its value box sits 1920 twips to its right and its unit
    // label 2760 twips to its right, on the same top.
    QCOMPARE(option->geometry(), QRect(Px(left), Px(top), Px(1815), Px(255)));
    QCOMPARE(window_->Client()->ValueBox(channel)->geometry(),
             QRect(Px(left + 1920), Px(top), Px(735), Px(285)));
    QCOMPARE(window_->Client()->UnitLabel(channel)->geometry(),
             QRect(Px(left + 2760), Px(top), Px(375), Px(255)));
  }

  void channels9And64AreNeverSeen() {
    for (int channel : {9, 64}) {
      for (QWidget* w : {static_cast<QWidget*>(window_->Client()->ChannelOption(channel)),
                         static_cast<QWidget*>(window_->Client()->ValueBox(channel)),
                         static_cast<QWidget*>(window_->Client()->UnitLabel(channel))}) {
        // These widgets' parent is the client, so their geometry and the client's own rect share
        // coordinates, and no overlap means nothing of them shows.
        QVERIFY(!window_->Client()->rect().intersects(w->geometry()));
      }
    }
  }

  void startUpLeavesEverythingEmpty() {
    // The captions come from the design before any load: channel 9 keeps the default "Option1", 64
    // shows "-" and channel 16 has no unit.
    QCOMPARE(window_->Client()->ChannelOption(3)->text(), QStringLiteral("Battery Volt"));
    QCOMPARE(window_->Client()->UnitLabel(3)->text(), QStringLiteral("V"));
    QCOMPARE(window_->Client()->ChannelOption(9)->text(), QStringLiteral("Option1"));
    QCOMPARE(window_->Client()->ChannelOption(64)->text(), QStringLiteral("-"));
    QCOMPARE(window_->Client()->UnitLabel(16)->text(), QString());
    for (int i = 0; i < beacon::kChannelCount; ++i) {
      QVERIFY(window_->Client()->ValueBox(i)->text().isEmpty());
      // Before a load, every value box is empty with the grey window colour, and no option is
      // ticked even though the view already counts channel 0 as selected.
      QCOMPARE(BaseColour(window_->Client()->ValueBox(i)), QColor(240, 240, 240));
      QVERIFY(!window_->Client()->ChannelOption(i)->isChecked());
    }
    QCOMPARE(window_->Client()->ChartFrame()->title(), QString());
    QVERIFY(window_->Client()->ReceptionTimeLabel()->text().isEmpty());
    QVERIFY(window_->Client()->BeaconTextLabel()->text().isEmpty());
    QVERIFY(window_->Client()->PositionBox()->text().isEmpty());
    QVERIFY(window_->Client()->StatusBox()->text().isEmpty());
    QVERIFY(window_->Client()->BarsBox()->isChecked());
    QVERIFY(!window_->Client()->TimeAxisBox()->isChecked());
    QVERIFY(!window_->Client()->UntimedLabel()->isVisible());
    QCOMPARE(window_->View().SelectedChannel(), 0);
    // The position starts at 1, not 0, with no beacons loaded.
    QCOMPARE(window_->State().position.Value(), 1);
  }

  void withoutSettingsTheSnapshotButtonShowsAndPicturesGoBesideTheProgram() {
    // The window reads conf.ini beside the program: a stray one there would change what this
    // checks, so it fails the test (QtTest's skips go uncounted in the suite's summary).
    const std::string strayConfIni =
        QCoreApplication::applicationDirPath().toStdString() + "/conf.ini";
    QVERIFY2(!std::filesystem::exists(strayConfIni), ("remove " + strayConfIni).c_str());
    QVERIFY(window_->Client()->SnapshotButton()->isVisible());
    // With no settings, pictures are saved in the program's folder; the path keeps a trailing
    // slash so a file name can be appended directly.
    QCOMPARE(window_->State().imagePath,
             QCoreApplication::applicationDirPath().toStdString() + "/");
  }

  void controlsLookAsDesigned() {
    // Value box 14 draws grey text while its neighbour 13 draws black.
    QCOMPARE(TextColour(window_->Client()->ValueBox(14)), QColor(128, 128, 128));
    QCOMPARE(TextColour(window_->Client()->ValueBox(13)), QColor(0, 0, 0));
    // The condensed face is accepted by the matched family's name or by the requested stretch,
    // because QFontInfo reports whichever installed family the system actually matched.
    const QString narrow = QFontInfo(window_->Client()->ValueBox(65)->font()).family();
    QVERIFY2(narrow.contains("Narrow") || narrow.contains("Condensed") ||
                 window_->Client()->ValueBox(65)->font().stretch() == QFont::Condensed,
             qPrintable(narrow));
    QVERIFY(!QFontInfo(window_->Client()->ValueBox(64)->font()).family().contains("Narrow"));
    QCOMPARE(window_->Client()->ValueBox(65)->font().pointSizeF(), 8.25);
    for (int i = 0; i < beacon::kChannelCount; ++i)
      QVERIFY(window_->Client()->ValueBox(i)->isReadOnly());

    // The status and position boxes are frameless. The status box is read-only with grey text, and
    // the position box is right-aligned.
    QVERIFY(!window_->Client()->StatusBox()->hasFrame());
    QVERIFY(window_->Client()->StatusBox()->isReadOnly());
    QCOMPARE(TextColour(window_->Client()->StatusBox()), QColor(128, 128, 128));
    QVERIFY(!window_->Client()->PositionBox()->hasFrame());
    QVERIFY(window_->Client()->PositionBox()->alignment() & Qt::AlignRight);

    QVERIFY(window_->Client()->BeaconTextLabel()->font().bold());
    QCOMPARE(window_->Client()->BeaconTextLabel()->palette().color(QPalette::WindowText),
             QColor(0, 0, 128));
    QVERIFY(window_->Client()->ReceptionTimeLabel()->font().bold());
    QCOMPARE(window_->Client()->ReceptionTimeCaption()->text(), QStringLiteral("RX Time"));
    QCOMPARE(window_->Client()->GridFrame()->title(), QStringLiteral("Beacon"));
    QVERIFY(window_->Client()->GridFrame()->font().bold());
    QCOMPARE(window_->Client()->GridFrame()->palette().color(QPalette::WindowText),
             QColor(128, 128, 128));
    QCOMPARE(window_->Client()->ChannelOption(0)->palette().color(QPalette::WindowText),
             QColor(0, 0, 0));
    QVERIFY(!window_->Client()->ChannelOption(0)->font().bold());
    QCOMPARE(window_->Client()->ChartFrame()->font().pointSizeF(), 9.75);
    QVERIFY(window_->Client()->ChartFrame()->font().bold());
    QCOMPARE(window_->Client()->SnapshotButton()->text(), QStringLiteral("S"));
    QCOMPARE(window_->Client()->BarsBox()->text(), QStringLiteral("B"));
    // "T" is "B"'s twin: its own letter, no mnemonic, no tooltip, the same face and size.
    const QCheckBox* t = window_->Client()->TimeAxisBox();
    QCOMPARE(t->text(), QStringLiteral("T"));
    QCOMPARE(t->toolTip(), window_->Client()->BarsBox()->toolTip());
    QCOMPARE(t->font(), window_->Client()->BarsBox()->font());
    QCOMPARE(t->size(), window_->Client()->BarsBox()->size());
    // "T" shares "B"'s row and size and must not overlap it.
    QCOMPARE(t->geometry().top(), window_->Client()->BarsBox()->geometry().top());
    QVERIFY(!t->geometry().intersects(window_->Client()->BarsBox()->geometry()));
    QCOMPARE(window_->Client()->ChartWidget()->toolTip(), QStringLiteral("graphical value"));
  }

  void menusCarryTheirItems() {
    const QList<QAction*> titles = window_->menuBar()->actions();
    QCOMPARE(titles.size(), 4);
    QCOMPARE(ShownText(titles[0]), QStringLiteral("File"));
    QCOMPARE(ShownText(titles[1]), QStringLiteral("TLM File"));
    QCOMPARE(ShownText(titles[2]), QStringLiteral("Channel"));
    QCOMPARE(ShownText(titles[3]), QStringLiteral("Info"));
    QCOMPARE(titles[0]->menu()->objectName(), QStringLiteral("MnuFile"));
    QCOMPARE(titles[1]->menu()->objectName(), QStringLiteral("MnuSettings"));
    QCOMPARE(titles[2]->menu()->objectName(), QStringLiteral("MnuChannel"));
    // "Info" has no items: the title itself is the command.
    QCOMPARE(titles[3]->menu(), nullptr);
    QCOMPARE(titles[3], window_->MnuInfo());

    auto texts = [](QMenu* menu) {
      QStringList list;
      // Each entry pairs the shown text with the object name, so a renamed action fails even if
      // its text is unchanged.
      for (QAction* a : menu->actions()) list << ShownText(a) + "=" + a->objectName();
      return list;
    };
    QCOMPARE(texts(titles[0]->menu()),
             (QStringList{"Open Kissfile=MenuFileOpen", "Receive from TNC…=MenuFileReceive",
                          "Forwarding…=MenuFileForwarding", "Add to archive…=MenuFileArchiveAdd",
                          "Open from archive…=MenuFileArchiveOpen",
                          "Import from SatNOGS DB…=MenuFileSatnogsImport", "Exit=MenuFileExit"}));
    QCOMPARE(texts(titles[1]->menu()),
             (QStringList{"Write CSV File=WriteCSVFile", "Write TLM File=WriteTLMFile",
                          "Write Analysis CSV=WriteAnalysisCSV",
                          "Channel statistics…=MenuChannelStatistics",
                          "Capture health…=MenuCaptureHealth"}));
    QCOMPARE(texts(titles[2]->menu()), (QStringList{"Limits…=MenuChannelLimits"}));

    // Every title, and every item within its menu, has a letter of its own for the keys.
    auto expectOwnLetters = [](const QList<QAction*>& actions) {
      QList<QKeySequence> letters;
      for (const QAction* a : actions) {
        // QKeySequence::mnemonic gives the key sequence marked by "&" in the text, or an empty one
        // when there is none. Each sequence must be present and unlike every earlier one in the
        // same list.
        const QKeySequence letter = QKeySequence::mnemonic(a->text());
        QVERIFY2(!letter.isEmpty(), qPrintable(a->text()));
        QVERIFY2(!letters.contains(letter), qPrintable(a->text()));
        letters << letter;
      }
    };
    expectOwnLetters(titles);
    expectOwnLetters(titles[0]->menu()->actions());
    expectOwnLetters(titles[1]->menu()->actions());
  }

  void infoOpensOneWindowAndExitClosesItWithTheMainWindow() {
    // Triggering Info twice must still leave a single visible Info window.
    window_->MnuInfo()->trigger();
    window_->MnuInfo()->trigger();
    QWidgetList infos;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != window_.get() && w->isVisible() && w->windowTitle() == QStringLiteral("Info")) {
        infos << w;
      }
    }
    QCOMPARE(infos.size(), 1);
    // QPointer turns null if the Info window is deleted, so the check below holds whether Exit
    // deletes it or only hides it.
    QPointer<QWidget> info = infos.front();
    window_->MenuFileExit()->trigger();
    QVERIFY(!window_->isVisible());
    QVERIFY(info.isNull() || !info->isVisible());
  }

  // Before any load, "B" unticks and draws channel 0 as a line of no rows.
  void bBeforeAnyLoadDrawsAnEmptyLine() {
    // Before any load, one click unticks "B". The chart becomes a line with pen width 30 over zero
    // rows, and the selection, title and values stay empty.
    QTest::mouseClick(window_->Client()->BarsBox(), Qt::LeftButton);
    QVERIFY(!window_->Client()->BarsBox()->isChecked());
    const qt::QtChart& chart = *window_->Client()->ChartWidget();
    QCOMPARE(chart.Type(), platform::ChartType::Line2d);
    QCOMPARE(chart.PenWidth(), 30.0f);
    QCOMPARE(chart.RowCount(), 0);
    QCOMPARE(window_->View().SelectedChannel(), 0);
    QCOMPARE(window_->Client()->ChartFrame()->title(), QString());
    QVERIFY(window_->Client()->ValueBox(0)->text().isEmpty());
  }

  // A click on a channel of 300,000 beacons (about 490 a pixel column, so the columns take
  // whole groups from the extremes index): bars and line drawn per pixel column keep a
  // one-beacon spike at its height, and so does a zoomed view around it, down to a bar per
  // beacon. The store is filled through the frame intake, as a batch would fill it.
  void longHistoriesKeepASpikeInBarsAndLine() {
    constexpr int kBeacons = 300000;
    constexpr int kSpike = 5100;
    {
      app::FrameIntake intake(window_->State().capture, window_->State().store);
      // The time frame comes first so every beacon after it gets a reception time. Cycling 997
      // distinct sample beacons by k % 997 keeps the data varied without building 300,000 beacons.
      intake.OnFrame(TimeFrame(RxTimeText(12 * 3600)));
      std::vector<Bytes> pass;
      for (int k = 0; k < 997; ++k) pass.push_back(SampleBeacon(k));
      for (int k = 0; k < kBeacons; ++k) {
        // The spike goes in at 0-based k = kSpike - 1, which is row kSpike in the chart's rows
        // counted from 1.
        if (k == kSpike - 1) {
          Bytes spike = SampleBeacon(k);
          // 0x27 * 256 + 0x0F = 9984 + 15 = 9999.
          spike[13] = 0x0F;  // channel 4 (little-endian 16 bits): 9999
          spike[14] = 0x27;
          intake.OnFrame(spike);
        } else {
          intake.OnFrame(pass[static_cast<std::size_t>(k) % pass.size()]);
        }
      }
    }
    // The intake fills the store directly, so the view is told the position changed before the
    // chart is read.
    window_->View().PositionChanged();
    qt::QtChart& chart = *window_->Client()->ChartWidget();
    // Returns the highest value any plottable covers, or -1 when none reports a range, so a
    // missing or cut spike cannot match 9999.
    const auto highestDrawn = [&chart] {
      double high = -1;
      for (int i = 0; i < chart.plottableCount(); ++i) {
        bool found = false;
        const QCPRange r = chart.plottable(i)->getValueRange(found);
        if (found) high = std::max(high, r.upper);
      }
      return high;
    };
    window_->Client()->ChannelOption(4)->click();
    QCOMPARE(chart.RowCount(), kBeacons);
    QCOMPARE(chart.Value(kSpike), 9999.0);
    QVERIFY(chart.DrawnPerColumn());
    QCOMPARE(highestDrawn(), 9999.0);
    // The first click on "B" switches the bars to a line, and the next one switches it back to
    // bars before zooming.
    QTest::mouseClick(window_->Client()->BarsBox(), Qt::LeftButton);
    QCOMPARE(chart.Type(), platform::ChartType::Line2d);
    QVERIFY(chart.DrawnPerColumn());
    QCOMPARE(highestDrawn(), 9999.0);
    QTest::mouseClick(window_->Client()->BarsBox(), Qt::LeftButton);
    chart.ZoomAround(kSpike, 0.5);
    QVERIFY(chart.DrawnPerColumn());
    QCOMPARE(highestDrawn(), 9999.0);
    // At this zoom there are few enough beacons for one bar each, so the chart stops drawing per
    // pixel column and the spike must still be drawn at full height.
    chart.ZoomAround(kSpike, 0.001);  // 150 beacons: a bar each
    QVERIFY(!chart.DrawnPerColumn());
    QCOMPARE(highestDrawn(), 9999.0);
  }

  void bSwitchesTheSelectedChannelBetweenBarsAndLine() {
    Load(SampleCapture(12));
    qt::QtChart& chart = *window_->Client()->ChartWidget();
    // A load draws bars of channel 3, so row 5 must equal that beacon's channel 3 value after the
    // switch to a line.
    QCOMPARE(chart.Type(), platform::ChartType::Bar2d);
    QTest::mouseClick(window_->Client()->BarsBox(), Qt::LeftButton);
    QCOMPARE(chart.Type(), platform::ChartType::Line2d);
    QCOMPARE(chart.PenWidth(), 30.0f);
    QCOMPARE(chart.RowCount(), 12);
    QCOMPARE(chart.Value(5), window_->State().store.At(5)->Values[3]);
    QTest::mouseClick(window_->Client()->BarsBox(), Qt::LeftButton);
    QCOMPARE(chart.Type(), platform::ChartType::Bar2d);
    // Bars use pen width 1 and the line uses 30.
    QCOMPARE(chart.PenWidth(), 1.0f);
    QCOMPARE(window_->Client()->PositionText(), std::string("#1 / 12"));  // the grid is not touched
  }

  // "T" puts the chart on reception time: two passes two hours apart, with beacons before
  // the first time frame left out and counted; off again, the beacon axis as it was,
  // pixel for pixel.
  void tSwitchesTheChartToReceptionTimeAndBack() {
    Bytes capture;
    // Three beacons come before any time frame, then two passes of 8 at 12:00 and 14:00, for 19
    // rows. 16 of them are timed and 3 untimed.
    for (int k = 0; k < 3; ++k) {
      const Bytes beacon = KissFrame(SampleBeacon(k));
      capture.insert(capture.end(), beacon.begin(), beacon.end());
    }
    for (const Bytes& pass : {SampleCapture(8, 12 * 3600), SampleCapture(8, 14 * 3600, 8)}) {
      capture.insert(capture.end(), pass.begin(), pass.end());
    }
    Load(capture);
    ViewWidget* client = window_->Client();
    qt::QtChart& chart = *client->ChartWidget();
    QTest::mouseClick(client->BarsBox(), Qt::LeftButton);  // a line, to see the gap
    QCOMPARE(chart.RowCount(), 19);
    QVERIFY(!chart.ByTime());
    const QStringList beaconLabels = chart.TickLabels();
    // Without the focus frame of whichever box was clicked last.
    const auto look = [client] {
      // Focus is cleared before each grab so a focus frame cannot make the two pictures differ.
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
      return client->grab().toImage();
    };
    const QImage before = look();

    QTest::mouseClick(client->TimeAxisBox(), Qt::LeftButton);
    QVERIFY(chart.ByTime());
    QCOMPARE(chart.Timeline()->Points(), std::size_t{16});
    QCOMPARE(chart.Timeline()->Untimed(), 3);
    QVERIFY(client->UntimedLabel()->isVisible());
    QCOMPARE(client->UntimedLabel()->text(), QStringLiteral("3 beacons without a time"));
    QCOMPARE(chart.Type(), platform::ChartType::Line2d);
    auto* graph = qobject_cast<QCPGraph*>(chart.plottable(0));
    QVERIFY(graph != nullptr);
    int breaks = 0;
    // A NaN value breaks the line, and exactly one break must separate the two passes; the
    // 13:00:00 tick then falls in the gap.
    for (const QCPGraphData& point : *graph->data()) breaks += std::isnan(point.value) ? 1 : 0;
    QCOMPARE(breaks, 1);
    QVERIFY(chart.TickLabels().contains(QStringLiteral("13:00:00")));
    // A channel chosen while "T" is on is drawn by time too.
    client->ChannelOption(5)->click();
    QVERIFY(chart.ByTime());
    // Channel 3 is selected again so that the final picture shows the same channel as the one
    // taken before "T" was ticked.
    client->ChannelOption(3)->click();

    QTest::mouseClick(client->TimeAxisBox(), Qt::LeftButton);
    QVERIFY(!chart.ByTime());
    QVERIFY(!client->UntimedLabel()->isVisible());
    QCOMPARE(chart.TickLabels(), beaconLabels);
    QCOMPARE(look(), before);
  }

  // No file loaded: the scroll bar comes back to 1 and nothing shows.
  void scrollingBeforeAnyLoadShowsNothing() {
    ClickArrow(true);
    // Before a load, the right arrow still leaves the position at 1, and both boxes stay empty.
    QCOMPARE(window_->State().position.Value(), 1);
    // Position 1 is the minimum, at the left end also now that the maximum is below it.
    QCOMPARE(window_->Client()->PositionScrollBar()->value(),
             window_->Client()->PositionScrollBar()->minimum());
    QVERIFY(window_->Client()->PositionBox()->text().isEmpty());
    QVERIFY(window_->Client()->ValueBox(3)->text().isEmpty());
  }

  void optionClickSelectsTitlesAndChartsTheChannel() {
    Load(SampleCapture(12));
    QTest::mouseClick(window_->Client()->ChannelOption(10), Qt::LeftButton);
    QCOMPARE(window_->View().SelectedChannel(), 10);
    QCOMPARE(window_->Client()->ChartFrame()->title(), QStringLiteral("ADCS Curr (mA)"));
    QVERIFY(window_->Client()->ChannelOption(10)->isChecked());
    QVERIFY(!window_->Client()->ChannelOption(3)->isChecked());
    // The selected channel's box turns pale yellow and the others white. Channel 64's box is white
    // as well, even though it is never seen.
    QCOMPARE(BaseColour(window_->Client()->ValueBox(10)), QColor(255, 255, 192));
    QCOMPARE(BaseColour(window_->Client()->ValueBox(3)), QColor(255, 255, 255));
    QCOMPARE(window_->Client()->ValueBoxColour(64), platform::kWhite);
    const qt::QtChart& chart = *window_->Client()->ChartWidget();
    QCOMPARE(chart.RowCount(), 12);
    // Rows run from 1 to 12, the same numbering as store.At.
    for (int row = 1; row <= 12; ++row) {
      QCOMPARE(chart.Value(row), window_->State().store.At(row)->Values[10]);
    }

    QTest::mouseClick(window_->Client()->ChannelOption(61), Qt::LeftButton);
    QCOMPARE(window_->Client()->ChartFrame()->title(), QStringLiteral("Boot Cause"));
  }

  void clickingTheMarkedOptionKeepsItMarked() {
    Load(SampleCapture(3));
    // Channel 3 is already marked after a load, and clicking it again must not clear the mark.
    QTest::mouseClick(window_->Client()->ChannelOption(3), Qt::LeftButton);
    QVERIFY(window_->Client()->ChannelOption(3)->isChecked());
    QCOMPARE(window_->View().SelectedChannel(), 3);
  }

  void scrollBarStepsOneBeaconAndIgnoresADragUntilReleased() {
    Load(SampleCapture(12));
    QCOMPARE(window_->Client()->PositionScrollBar()->minimum(), 1);
    QCOMPARE(window_->Client()->PositionScrollBar()->maximum(), 12);

    ClickArrow(true);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#2 / 12"));
    const beacon::BeaconRecord second = *window_->State().store.At(2);
    // The reception time shown is the first 19 characters of the beacon's RxTime.
    QCOMPARE(window_->Client()->ReceptionTime(), second.RxTime.substr(0, 19));

    // A page step moves by a single beacon as well, taking #2 to #3.
    window_->Client()->PositionScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#3 / 12"));

    QScrollBar* bar = window_->Client()->PositionScrollBar();
    // While the slider is held down, its position leaves the model at 3. Only the release applies
    // 9.
    bar->setSliderDown(true);
    bar->setSliderPosition(9);
    QCOMPARE(window_->State().position.Value(), 3);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#3 / 12"));
    bar->setSliderDown(false);
    QCOMPARE(window_->State().position.Value(), 9);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#9 / 12"));

    ClickArrow(false);
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#8 / 12"));
  }

  // A shorter batch pulls the position back; the widget follows the model.
  void aShorterBatchMovesThePositionAndTheThumb() {
    Load(SampleCapture(20));
    // The model is moved directly to 9, and the next load of 5 beacons must pull both the position
    // and the thumb back to 5.
    window_->State().position.SetValue(9);
    Load(SampleCapture(5), "short.kss");
    QCOMPARE(window_->Client()->PositionBox()->text(), QStringLiteral("#5 / 5"));
    QCOMPARE(window_->Client()->PositionScrollBar()->value(), 5);
    QCOMPARE(window_->Client()->PositionScrollBar()->maximum(), 5);
  }

  void frameTextsAreShownThroughWindows1252() {
    const Bytes beacon =
        BeaconFrameBuilder().SetText(139, std::string("\x80QZ\xE9\0\0", 6)).Frame();
    Load(KissFile({TimeFrame("2017-06-03 \x84\x31\x32:00:00 extra"), beacon}));
    QCOMPARE(window_->Client()->BeaconTextLabel()->text(), QStringLiteral("\u20ACQZ\u00E9"));
    QCOMPARE(window_->Client()->BeaconText(), std::string("\x80QZ\xE9\0\0", 6));
    // The first 19 characters: the quote mark takes the place of the last digit.
    QCOMPARE(window_->Client()->ReceptionTimeLabel()->text(),
             QStringLiteral("2017-06-03 \u201E12:00:0"));
  }

  void snapshotWithoutACaptureClaimsNoPictureAndShowsItsButtonsAgain() {
    // A snapshot with nothing loaded must not report a saved picture and must leave "B" and "S"
    // visible.
    QTest::mouseClick(window_->Client()->SnapshotButton(), Qt::LeftButton);
    QVERIFY(!window_->Client()->StatusBox()->text().endsWith(QStringLiteral("saved")));
    QVERIFY(window_->Client()->BarsBox()->isVisible());
    QVERIFY(window_->Client()->SnapshotButton()->isVisible());
  }

  void reportsAreWrittenBesideTheCapture() {
    window_->WriteTLMFile()->trigger();
    // Without a load, the report items only write "no input file" to the status line.
    QCOMPARE(window_->Client()->StatusBox()->text(), QStringLiteral("no input file"));

    Load(SampleCapture(4), "pass17.kss");
    window_->WriteTLMFile()->trigger();
    // The report takes the capture's name with a new extension in the same folder, so pass17.kss
    // gives pass17.tlm, and the status names the full path.
    const std::string tlm = folder_->PathOf("pass17.tlm");
    QVERIFY(std::filesystem::exists(tlm));
    QCOMPARE(window_->Client()->StatusText(), tlm + " has been written");
    window_->WriteCSVFile()->trigger();
    QVERIFY(std::filesystem::exists(folder_->PathOf("pass17.csv")));
  }
};

// QTEST_MAIN supplies main() with a QApplication. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"

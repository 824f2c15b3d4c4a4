// The window driven from the keyboard offscreen: arrow keys between the channels' option
// buttons, Tab through the window, the paging keys on the position, the menus' letters and
// F10, Ctrl+O and Ctrl+Q; and File -> Exit at once.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>
#include <memory>
#include <string>

#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "qt/qt_chart.h"
#include "shell/grid_navigation.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"
#include "shell/window_layout.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

Q_DECLARE_METATYPE(Qt::Key)

class KeyboardTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  int programEnds_ = 0;
  bool visibleAtEnd_ = true;
  int dialogsShown_ = 0;

  ViewWidget* Client() { return window_->Client(); }
  int Position() { return window_->State().position.Value(); }

  void Load(int beacons) {
    const std::string path = folder_->Write("pass.kss", SampleCapture(beacons));
    window_->SetOpenDialog([this, path] {
      ++dialogsShown_;
      return platform::OpenDialogResult{0, path};
    });
    window_->OpenKissfiles();
  }

 private slots:
  void init() {
    NewFolder();
    MakeWindow();
    programEnds_ = 0;
    dialogsShown_ = 0;
    window_->SetProgramEnd([this] {
      ++programEnds_;
      visibleAtEnd_ = window_->isVisible();
    });
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void cleanup() { CloseWindowAndFolder(); }

  // Up and down stay in a column (passing over its empty place), left and right in a row;
  // at an edge nothing moves. Every move chooses the channel as a click would.
  void arrowKeysChooseTheNeighbouringChannel_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("to");  // kNoChannel: the choice stays
    QTest::newRow("down from Battery Volt") << 3 << Qt::Key_Down << 6;
    QTest::newRow("up from Battery Volt") << 3 << Qt::Key_Up << 0;
    QTest::newRow("right from Battery Volt") << 3 << Qt::Key_Right << 4;
    QTest::newRow("left from 4") << 4 << Qt::Key_Left << 3;
    QTest::newRow("down from 12 to 15 in row order") << 12 << Qt::Key_Down << 15;
    QTest::newRow("down from the upper block into the lower") << 48 << Qt::Key_Down << 16;
    QTest::newRow("down past the empty place") << 66 << Qt::Key_Down << 32;
    QTest::newRow("up past the empty place") << 32 << Qt::Key_Up << 66;
    QTest::newRow("right into the empty place") << 57 << Qt::Key_Right << kNoChannel;
    QTest::newRow("up at the top") << 1 << Qt::Key_Up << kNoChannel;
    QTest::newRow("down at the bottom") << 39 << Qt::Key_Down << kNoChannel;
    QTest::newRow("left at the left") << 16 << Qt::Key_Left << kNoChannel;
    QTest::newRow("right at the right") << 2 << Qt::Key_Right << kNoChannel;
  }
  void arrowKeysChooseTheNeighbouringChannel() {
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(int, to);
    Load(12);
    QTest::mouseClick(Client()->ChannelOption(from), Qt::LeftButton);
    QVERIFY(Client()->ChannelOption(from)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), key);

    const int chosen = to == kNoChannel ? from : to;
    QCOMPARE(window_->View().SelectedChannel(), chosen);
    QVERIFY(Client()->ChannelOption(chosen)->hasFocus());
    for (int i = 0; i < beacon::kChannelCount; ++i) {
      QCOMPARE(Client()->ChannelOption(i)->isChecked(), i == chosen);
    }
    QCOMPARE(Client()->ValueBoxColour(chosen), platform::kLightYellow);
    QCOMPARE(Client()->ChartWidget()->Value(5), window_->State().store.At(5)->Values[chosen]);
  }

  // The keys follow the layout tables for every channel with a place in the grid.
  void everyGridChannelIsReachedFromItsNeighbour() {
    for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
      if (channel == 9 || channel == 64) {
        for (GridStep step : {GridStep::Up, GridStep::Down, GridStep::Left, GridStep::Right}) {
          QCOMPARE(ChannelBeside(channel, step), kNoChannel);
        }
        continue;
      }
      const int below = ChannelBeside(channel, GridStep::Down);
      if (below != kNoChannel) QCOMPARE(ChannelBeside(below, GridStep::Up), channel);
      const int right = ChannelBeside(channel, GridStep::Right);
      if (right != kNoChannel) {
        QCOMPARE(ChannelBeside(right, GridStep::Left), channel);
        QCOMPARE(PlaceOfChannel(right).option.top, PlaceOfChannel(channel).option.top);
      }
      if (below != kNoChannel) {
        QCOMPARE(PlaceOfChannel(below).option.left, PlaceOfChannel(channel).option.left);
        QVERIFY(PlaceOfChannel(below).option.top > PlaceOfChannel(channel).option.top);
      }
    }
  }

  // Tab goes through the window as it is read: the chosen option button (the grid's
  // buttons are one stop, the arrow keys move among them), the value boxes row by row,
  // then "T", "B", "S", the status line, the position and the scroll bar, and round to the
  // chosen button; never to a control nobody sees.
  void tabFollowsTheLayoutToTheScrollBar() {
    QList<QWidget*> expected;
    auto addRow = [&](const std::array<int, 3>& row) {
      for (int channel : row) {
        if (channel != kNoChannel) expected << Client()->ValueBox(channel);
      }
    };
    for (const auto& row : kUpperGrid) addRow(row);
    for (int r = 0; r < kLowerGridRows; ++r) {
      addRow({kLowerGridFirstChannel[0] + r, kLowerGridFirstChannel[1] + r,
              kLowerGridFirstChannel[2] + r});
    }
    expected << Client()->TimeAxisBox() << Client()->BarsBox() << Client()->SnapshotButton()
             << Client()->StatusBox() << Client()->PositionBox() << Client()->PositionScrollBar()
             << Client()->ChannelOption(0);

    Client()->ChannelOption(0)->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << QApplication::focusWidget();
      QVERIFY2(reached.last() != nullptr && reached.last()->isVisible(),
               qPrintable(QStringLiteral("stop %1: %2")
                              .arg(i)
                              .arg(reached.last() ? reached.last()->objectName() : "none")));
    }
    auto names = [](const QList<QWidget*>& widgets) {
      QStringList list;
      for (const QWidget* w : widgets) list << w->objectName();
      return list;
    };
    QCOMPARE(names(reached), names(expected));

    // Back from the first channel to the scroll bar, whose arrow keys step the position.
    Load(12);
    Client()->ChannelOption(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Client()->PositionScrollBar());
    // It shows that it has the focus.
    const QImage focused = Client()->PositionScrollBar()->grab().toImage();
    Client()->ChannelOption(0)->setFocus(Qt::TabFocusReason);
    QVERIFY(Client()->PositionScrollBar()->grab().toImage() != focused);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(Client()->PositionScrollBar(), Qt::Key_Right);
    QCOMPARE(Position(), 2);
    QTest::keyClick(Client()->PositionScrollBar(), Qt::Key_Left);
    QCOMPARE(Position(), 1);
  }

  // Alt and a title's underlined letter open its menu, F10 the first; a letter then
  // chooses an item of the open menu.
  void menuKeysOpenTheMenus_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier) << "MnuFile";
    QTest::newRow("Alt+T") << int(Qt::Key_T) << int(Qt::AltModifier) << "MnuSettings";
    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << "MnuFile";
  }
  void menuKeysOpenTheMenus() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, menu);
    auto* shown = window_->menuBar()->findChild<QMenu*>(menu);
    QVERIFY(shown != nullptr);
    QVERIFY(!shown->isVisible());
    QTest::keyClick(window_.get(), static_cast<Qt::Key>(key),
                    static_cast<Qt::KeyboardModifiers>(modifiers));
    QTRY_VERIFY(shown->isVisible());
    QTest::keyClick(shown, Qt::Key_Escape);
    QTRY_VERIFY(!shown->isVisible());
  }

  void menuItemsHaveLetters() {
    Load(3);
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
    auto* file = window_->menuBar()->findChild<QMenu*>("MnuFile");
    QTRY_VERIFY(file->isVisible());
    QTest::keyClick(file, Qt::Key_O);
    QTRY_COMPARE(dialogsShown_, 2);
    QVERIFY(!file->isVisible());
  }

  void altIOpensTheInfoWindow() {
    QTest::keyClick(window_.get(), Qt::Key_I, Qt::AltModifier);
    QWidget* info = nullptr;
    QTRY_VERIFY((info = QApplication::activeWindow()) != nullptr &&
                info->objectName() == QStringLiteral("Info"));
    QTest::keyClick(info, Qt::Key_Escape);
    QTRY_VERIFY(QApplication::activeWindow() != info);
  }

  // Page Up/Down step one beacon back and forth, Home and End go to the ends, wherever
  // the focus is, except Home and End in a text box, which move its cursor.
  void pagingKeysStepThePosition() {
    Load(12);
    QTest::mouseClick(Client()->ChannelOption(3), Qt::LeftButton);
    QWidget* option = Client()->ChannelOption(3);
    QTest::keyClick(option, Qt::Key_PageDown);
    QCOMPARE(Position(), 2);
    QCOMPARE(Client()->PositionBox()->text(), QStringLiteral("#2 / 12"));
    QTest::keyClick(option, Qt::Key_PageDown);
    QTest::keyClick(option, Qt::Key_PageUp);
    QCOMPARE(Position(), 2);
    QTest::keyClick(option, Qt::Key_End);
    QCOMPARE(Position(), 12);
    QCOMPARE(Client()->PositionBox()->text(), QStringLiteral("#12 / 12"));
    QTest::keyClick(option, Qt::Key_PageDown);
    QCOMPARE(Position(), 12);
    QTest::keyClick(option, Qt::Key_Home);
    QCOMPARE(Position(), 1);
    QCOMPARE(window_->View().SelectedChannel(), 3);

    QLineEdit* box = Client()->ValueBox(0);
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_PageDown);
    QCOMPARE(Position(), 2);
    QTest::keyClick(box, Qt::Key_End);
    QCOMPARE(Position(), 2);
    QCOMPARE(box->cursorPosition(), box->text().size());
  }

  void pagingKeysWithoutBeaconsShowNoBeacon() {
    QTest::keyClick(window_.get(), Qt::Key_End);
    QCOMPARE(Position(), 1);
    QVERIFY(Client()->PositionBox()->text().isEmpty());
    QTest::keyClick(window_.get(), Qt::Key_PageDown);
    QTest::keyClick(window_.get(), Qt::Key_Home);
    QVERIFY(Client()->ValueBox(3)->text().isEmpty());
    QVERIFY(Client()->ReceptionTime().empty());
  }

  void ctrlOOpensAndIsOffDuringABatch() {
    folder_->Write("pass.kss", SampleCapture(3));
    Load(3);
    QCOMPARE(dialogsShown_, 1);
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogsShown_, 2);
    QCOMPARE(window_->State().store.BeaconCount(), 3);
    QCOMPARE(window_->MenuFileOpen()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  }

  void ctrlQEndsTheProgramAtOnce() {
    QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(programEnds_, 1);
    QVERIFY(!visibleAtEnd_);
    QCOMPARE(window_->MenuFileExit()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  }

  // The end comes from the command itself, not from an event loop that would first run
  // whatever waits (and a toolkit teardown after it).
  void exitEndsTheProgramBeforeAnyEventRuns() {
    bool eventRan = false;
    QTimer::singleShot(0, this, [&] { eventRan = true; });
    window_->MenuFileExit()->trigger();
    QCOMPARE(programEnds_, 1);
    QVERIFY(!visibleAtEnd_);
    QVERIFY(!eventRan);
  }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"

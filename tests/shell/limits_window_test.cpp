// The window's limits, offscreen: value texts in dark orange or bold red, dashed limit lines
// on the chart, the status line's count, the Limits dialog and its saving, and a window
// without limits that looks exactly as it always did.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "data/capture_builder.h"
#include "limits/limits_file.h"
#include "qt/qt_chart.h"
#include "shell/limits_dialog.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/sample_capture.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::testdata;

namespace {

QImage Grab(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb Pixel(platform::Rgb c) { return qRgb(c.r, c.g, c.b); }

std::string WriteText(const TempDir& folder, const std::string& name, const std::string& text) {
  return folder.Write(name, BytesOf(text));
}

}  // namespace

class LimitsWindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

 private:
  ViewWidget* Client() { return window_->Client(); }

  // Answers the next Limits dialog as a user would: fill types into its boxes, then OK; a
  // dialog still open after OK (its save failed) is cancelled. Its title is kept.
  QStringList titles_;
  void AnswerLimitsDialog(std::function<void(LimitsDialog&)> fill) {
    QTimer::singleShot(0, this, [this, fill] {
      auto* dialog = qobject_cast<LimitsDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      titles_ << dialog->windowTitle();
      fill(*dialog);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      if (dialog->isVisible()) dialog->reject();
    });
  }
  // The four boxes (red low, yellow low, yellow high, red high) typed over.
  void AnswerLimitsDialog(const QStringList& texts) {
    AnswerLimitsDialog([texts](LimitsDialog& dialog) {
      for (int i = 0; i < 4; ++i) dialog.Box(i)->setText(texts[i]);
    });
  }

  // A shown window with these limits (no file: none), after loading 12 sample beacons;
  // the first shows Battery Volt 7.90 V.
  void NewWindow(const std::optional<std::string>& limitsText) {
    MakeWindow().SetProgramEnd([] {});
    const std::string limits =
        limitsText ? WriteText(*folder_, "limits.ini", *limitsText) : folder_->PathOf("none.ini");
    window_->UseLimitsFile(limits);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    const std::string path = folder_->Write("pass.kss", SampleCapture(12));
    window_->SetOpenDialog([path] { return platform::OpenDialogResult{0, path}; });
    window_->OpenKissfiles();
  }

 private slots:
  void init() {
    NewFolder();
    titles_.clear();
  }
  void cleanup() { CloseWindowAndFolder(); }

  void startsFromTheUsersLimitsFile() {
    MakeWindow();
    QCOMPARE(QString::fromStdString(window_->LimitsPath()),
             qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kelvor1/limits.ini"));
  }

  // The box keeps the selection's light yellow; only the text changes colour and weight.
  void valueTextShowsTheLevel_data() {
    QTest::addColumn<QString>("limits");
    QTest::addColumn<int>("level");
    QTest::addRow("within") << "[3]\nyellow_low = 7.9\n" << int(limits::LimitLevel::kWithin);
    QTest::addRow("below yellow") << "[3]\nyellow_low = 7.91\n" << int(limits::LimitLevel::kYellow);
    QTest::addRow("above yellow") << "[3]\nyellow_high = 7.89\n"
                                  << int(limits::LimitLevel::kYellow);
    QTest::addRow("below red") << "[3]\nred_low = 8\nyellow_low = 8\n"
                               << int(limits::LimitLevel::kRed);
    QTest::addRow("above red") << "[Battery Volt]\nred_high = 7\n" << int(limits::LimitLevel::kRed);
  }
  void valueTextShowsTheLevel() {
    QFETCH(QString, limits);
    QFETCH(int, level);
    NewWindow(limits.toStdString());
    QLineEdit* box = Client()->ValueBox(3);
    QCOMPARE(box->text(), QStringLiteral("7.90"));
    const QImage image = Grab(box);
    QCOMPARE(image.pixel(image.width() - 4, image.height() / 2), Pixel(platform::kLightYellow));
    // The text's darkest pixel is its colour; antialiased edges only lie between it and
    // the box's light yellow.
    QRgb ink = Pixel(platform::kLightYellow);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 2; x < image.width() / 2; ++x) {
        const QRgb c = image.pixel(x, y);
        if (qRed(c) + qGreen(c) + qBlue(c) < qRed(ink) + qGreen(ink) + qBlue(ink)) ink = c;
      }
    }
    platform::Rgb expected{0, 0, 0};
    if (level == int(limits::LimitLevel::kYellow)) expected = platform::kDarkOrange;
    if (level == int(limits::LimitLevel::kRed)) expected = platform::kRed;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 40; };
    QVERIFY2(
        near(qRed(ink), expected.r) && near(qGreen(ink), expected.g) &&
            near(qBlue(ink), expected.b),
        qPrintable(QStringLiteral("ink %1 %2 %3").arg(qRed(ink)).arg(qGreen(ink)).arg(qBlue(ink))));
    QCOMPARE(box->font().bold(), level == int(limits::LimitLevel::kRed));
    const bool noted =
        Client()->ShownStatusText().endsWith(QStringLiteral(" — 1 channel outside limits"));
    QCOMPARE(noted, level != int(limits::LimitLevel::kWithin));
  }

  // Each limit of the charted channel is a dashed line in its colour, wherever it lies.
  void chartDrawsTheLimitsDashed_data() {
    QTest::addColumn<bool>("bars");
    QTest::addRow("bars") << true;
    QTest::addRow("line") << false;
  }
  void chartDrawsTheLimitsDashed() {
    QFETCH(bool, bars);
    // The sample's battery runs from 7.65 V to 8.15 V; the red high lies above all of it.
    NewWindow("[3]\nred_low = 7.7\nyellow_low = 7.8\nyellow_high = 8.0\nred_high = 9.5\n");
    if (!bars) QTest::mouseClick(Client()->BarsBox(), Qt::LeftButton);
    qt::QtChart* chart = Client()->ChartWidget();
    QCOMPARE(int(chart->LimitLines().size()), 4);
    // A zoom builds the series again, and the lines stay over it.
    chart->ZoomAround(6.5, 0.9);
    const QImage image = Grab(chart);
    const QRect plot = chart->axisRect()->rect();
    for (const platform::ChartLimitLine& line : chart->LimitLines()) {
      const int y = static_cast<int>(std::lround(chart->yAxis->coordToPixel(line.value)));
      QVERIFY2(plot.contains(plot.center().x(), y), qPrintable(QString::number(line.value)));
      int coloured = 0, dashes = 0;
      bool inDash = false;
      for (int x = plot.left() + 1; x < plot.right(); ++x) {
        const bool on = image.pixel(x, y) == Pixel(line.colour);
        coloured += on ? 1 : 0;
        dashes += on && !inDash ? 1 : 0;
        inDash = on;
      }
      // Across the whole plot, broken into many dashes, over bars as over the background.
      QVERIFY2(coloured > plot.width() / 3 && dashes > 20,
               qPrintable(QStringLiteral("%1: %2 pixels in %3 dashes")
                              .arg(line.value)
                              .arg(coloured)
                              .arg(dashes)));
    }
  }

  void statusLineCountsTheBeaconInView() {
    // The sample's Battery Volt reads 7.90 V, then 7.93 V at beacon 3; Curr In #0 150 mA,
    // then 181 mA.
    NewWindow("[3]\nred_high = 7.9\n[Curr In #0]\nyellow_high = 160\n");
    window_->State().position.SetValue(1);
    QVERIFY(Client()->ShownStatusText().endsWith(QStringLiteral("pass.kss")));
    window_->State().position.SetValue(3);
    QVERIFY2(Client()->ShownStatusText().endsWith(QStringLiteral(" — 2 channels outside limits")),
             qPrintable(Client()->ShownStatusText()));
  }

  // No limits file paints what a window without limits paints, and limits set and taken
  // away again leave no trace.
  void withoutLimitsTheWindowIsUnchanged() {
    NewWindow(std::nullopt);
    QVERIFY(window_->Limits().Empty());
    const QImage emptySet = Grab(Client());
    window_->View().SetLimits(nullptr);
    window_->View().LimitsChanged();
    const QImage none = Grab(Client());
    QVERIFY(emptySet == none);

    const std::string status = Client()->StatusText();
    window_->View().SetLimits(&window_->Limits());
    AnswerLimitsDialog({"8", "8", "", ""});
    QVERIFY(window_->EditLimits(3));
    AnswerLimitsDialog({"", "", "", "20"});
    QVERIFY(window_->EditLimits(14));  // the box with grey text, outside yellow
    QVERIFY(Client()->ValueBox(3)->font().bold());
    AnswerLimitsDialog({"", "", "", ""});
    QVERIFY(window_->EditLimits(3));
    AnswerLimitsDialog({"", "", "", ""});
    QVERIFY(window_->EditLimits(14));
    QVERIFY(window_->Limits().Empty());
    Client()->SetStatusText(status);
    QVERIFY(Grab(Client()) == none);
  }

  // The menu and a right-click on a channel name both edit and save; the rest of the file
  // stays.
  void editsAreSavedIntoTheFile() {
    NewWindow("# the station's limits\n[Board Temp]\nyellow_high = 40\n");
    // Red low typed, what the channel had kept.
    const auto redLow = [](LimitsDialog& dialog) { dialog.Box(0)->setText("7.5"); };
    AnswerLimitsDialog(redLow);
    window_->MenuChannelLimits()->trigger();  // Battery Volt is selected after a load
    AnswerLimitsDialog(redLow);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(Client()->ChannelOption(58), &click);
    QCOMPARE(titles_.size(), 2);
    QVERIFY2(titles_[0].startsWith("Limits of Battery Volt"), qPrintable(titles_[0]));
    QVERIFY2(titles_[1].startsWith("Limits of Board Temp"), qPrintable(titles_[1]));
    const std::string path = folder_->PathOf("limits.ini");
    QCOMPARE(QString::fromStdString(ReadFile(path)),
             QStringLiteral("# the station's limits\n[Board Temp]\nred_low = 7.5\nyellow_high = "
                            "40\n\n[Battery Volt]\nred_low = 7.5\n"));
    QCOMPARE(Client()->StatusText(), path + " saved");
    QVERIFY(window_->Limits().For(3) != nullptr && window_->Limits().For(3)->redLow == 7.5);
  }

  void aFileThatCannotBeWrittenChangesNothing() {
    NewWindow("[3]\nred_high = 9\n");
    const std::string blocker = WriteText(*folder_, "plain", "a file, not a folder");
    window_->UseLimitsFile(blocker + "/limits.ini");
    AnswerLimitsDialog({"", "", "", "5"});
    QVERIFY(!window_->EditLimits(3));
    QVERIFY(window_->Limits().Empty());
    QVERIFY2(Client()->StatusText().starts_with(blocker + "/limits.ini could not be written: "),
             Client()->StatusText().c_str());
  }

  // The save fails inside the dialog: it stays open with what was typed and says why.
  void aFailedSaveKeepsTheDialogAndWhatWasTyped() {
    NewWindow(std::nullopt);
    const std::string blocker = WriteText(*folder_, "plain", "a file, not a folder");
    window_->UseLimitsFile(blocker + "/limits.ini");
    bool checked = false;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<LimitsDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      dialog->Box(3)->setText(QStringLiteral("9.5"));
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      QVERIFY(dialog->isVisible());
      QCOMPARE(dialog->Box(3)->text(), QStringLiteral("9.5"));
      const QString problem = dialog->findChild<QLabel*>(QStringLiteral("problem"))->text();
      QVERIFY2(problem.startsWith(QString::fromStdString(blocker) +
                                  QStringLiteral("/limits.ini could not be written: ")),
               qPrintable(problem));
      checked = true;
      dialog->reject();
    });
    QVERIFY(!window_->EditLimits(3));
    QVERIFY(checked);
    QVERIFY(window_->Limits().Empty());
  }

  // The limits show with the grid's separator, and read back the same.
  void dialogShowsTheGridsSeparator_data() {
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("shown");
    QTest::addRow("point") << '.' << QStringLiteral("6.5");
    QTest::addRow("comma") << ',' << QStringLiteral("6,5");
  }
  void dialogShowsTheGridsSeparator() {
    QFETCH(char, separator);
    QFETCH(QString, shown);
    LimitsDialog dialog(QStringLiteral("Battery Volt (V)"), {6.5, {}, {}, 8}, separator);
    QCOMPARE(dialog.Box(0)->text(), shown);
    QCOMPARE(dialog.Box(3)->text(), QStringLiteral("8"));
    QVERIFY(dialog.Limits().has_value());
    QCOMPARE(*dialog.Limits()->redLow, 6.5);
  }

  void problemsOfTheFileShowOnTheStatusLine() {
    MakeWindow();
    const std::string path = WriteText(*folder_, "limits.ini",
                                       "[3]\nred_lo = 1\n[Battery Voltage]\n[4]\nred_high = 900\n");
    window_->UseLimitsFile(path);
    QCOMPARE(QString::fromStdString(Client()->StatusText()),
             QString::fromStdString(path) +
                 QStringLiteral(" line 2: unknown key 'red_lo' (the keys are red_low, yellow_low, "
                                "yellow_high and red_high) (and 1 more problems)"));
    QVERIFY(window_->Limits().For(4) != nullptr);
  }

  // The dialog takes numbers with either separator and refuses what cannot be saved.
  void dialogRefusesWhatCannotBeSaved_data() {
    QTest::addColumn<QStringList>("texts");  // red low, yellow low, yellow high, red high
    QTest::addColumn<QString>("problem");
    QTest::addRow("empty") << QStringList{"", "", "", ""} << QString();
    QTest::addRow("comma") << QStringList{"6,5", "", "", "8.4"} << QString();
    QTest::addRow("no number") << QStringList{"", "six", "", ""}
                               << QStringLiteral("six is not a number.");
    QTest::addRow("low above high")
        << QStringList{"", "8", "7", ""} << QStringLiteral("Yellow low 8 is above yellow high 7.");
  }
  void dialogRefusesWhatCannotBeSaved() {
    QFETCH(QStringList, texts);
    QFETCH(QString, problem);
    LimitsDialog dialog(QStringLiteral("Battery Volt (V)"), {});
    for (int i = 0; i < 4; ++i) dialog.Box(i)->setText(texts[i]);
    QCOMPARE(dialog.Problem(), problem);
    QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(),
             problem.isEmpty());
    if (problem.isEmpty()) {
      QVERIFY(dialog.Limits().has_value());
      if (texts[0] == "6,5") QCOMPARE(*dialog.Limits()->redLow, 6.5);
    }
  }
};

QTEST_MAIN(LimitsWindowTest)
#include "limits_window_test.moc"

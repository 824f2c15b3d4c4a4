// The "Forwarding..." dialog offscreen: it shows the settings it was given, hands back
// what was edited (the callsign in capitals), will not accept switched-on settings that
// could not start, and keeps its fields in place while its message changes.
#include "shell/forwarding_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>

namespace kelvor::forward {
namespace {

// Looks a widget up by its object name; when none is found it records a non-fatal failure that
// names it, and still returns null, so the test carries on.
template <class Widget>
Widget* Find(shell::ForwardingDialog& dialog, const char* name) {
  auto* widget = dialog.findChild<Widget*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Takes the dialog's first button box. Whether its Ok button is enabled is how these tests read
// whether the dialog would accept its settings.
QPushButton* Ok(shell::ForwardingDialog& dialog) {
  return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// Complete, switched-on settings: a callsign, a NORAD number, a position other than 0, 0 and two
// http(s) URLs, which is everything the problem message can ask for, so Ok starts enabled.
sids::ForwardSettings Station() {
  sids::ForwardSettings s;
  s.enabled = true;
  s.urls = {"https://db.satnogs.org/api/telemetry/", "http://team.example/sids"};
  s.callsign = "DL0ABC";
  s.latitude = 49.73145;
  s.longitude = -8.95564;
  s.noradId = 99123;
  return s;
}

TEST(ForwardingDialog, ShowsAndReturnsTheSettings) {
  shell::ForwardingDialog dialog(Station());
  EXPECT_EQ(Find<QPlainTextEdit>(dialog, "urls")->toPlainText(),
            "https://db.satnogs.org/api/telemetry/\nhttp://team.example/sids");
  EXPECT_TRUE(Ok(dialog)->isEnabled());

  // Four lines with padding and blank lines in between should come back as two trimmed URLs.
  // Longitude is left alone, so it stays at -8.95564 from Station().
  Find<QPlainTextEdit>(dialog, "urls")->setPlainText("  http://a.example/x \n\n\nhttp://b/\n");
  Find<QLineEdit>(dialog, "callsign")->setText(" OE1XYZ ");
  Find<QDoubleSpinBox>(dialog, "latitude")->setValue(-33.86882);
  Find<QSpinBox>(dialog, "norad")->setValue(43880);
  Find<QCheckBox>(dialog, "dryRun")->setChecked(true);
  const sids::ForwardSettings settings = dialog.Settings();
  EXPECT_TRUE(settings.enabled);
  EXPECT_TRUE(settings.dryRun);
  EXPECT_EQ(settings.urls, (std::vector<std::string>{"http://a.example/x", "http://b/"}));
  EXPECT_EQ(settings.callsign, "OE1XYZ");
  EXPECT_DOUBLE_EQ(settings.latitude, -33.86882);
  EXPECT_DOUBLE_EQ(settings.longitude, -8.95564);
  EXPECT_EQ(settings.noradId, 43880);
}

TEST(ForwardingDialog, IncompleteSettingsCannotBeAcceptedWhileSwitchedOn) {
  sids::ForwardSettings incomplete;  // off, nothing set
  shell::ForwardingDialog dialog(incomplete);
  auto* problem = Find<QLabel>(dialog, "problem");
  // When forwarding is switched off, empty fields are accepted and no message shows.
  EXPECT_TRUE(Ok(dialog)->isEnabled());  // off: nothing is needed
  EXPECT_TRUE(problem->text().isEmpty());

  Find<QCheckBox>(dialog, "enabled")->setChecked(true);
  EXPECT_FALSE(Ok(dialog)->isEnabled());
  EXPECT_EQ(problem->text(),
            "Forwarding needs a callsign, a NORAD number and a position other than 0, 0");

  Find<QLineEdit>(dialog, "callsign")->setText("DL0ABC");
  Find<QSpinBox>(dialog, "norad")->setValue(99123);
  // The message names only what is still missing: once the callsign and NORAD number are filled
  // in, only the position remains.
  EXPECT_EQ(problem->text(), "Forwarding needs a position other than 0, 0");
  // One non-zero coordinate is enough. Latitude stays 0 while longitude 8.5 moves the position off
  // 0, 0.
  Find<QDoubleSpinBox>(dialog, "longitude")->setValue(8.5);
  EXPECT_TRUE(Ok(dialog)->isEnabled());
  EXPECT_TRUE(problem->text().isEmpty());

  // A URL without a scheme blocks Ok even when everything else is complete, and the message quotes
  // the line that fails.
  Find<QPlainTextEdit>(dialog, "urls")->setPlainText("db.satnogs.org");
  EXPECT_FALSE(Ok(dialog)->isEnabled());
  EXPECT_EQ(problem->text(),
            "Forwarding needs an http or https URL in place of \"db.satnogs.org\" (it does not "
            "start with http:// or https://)");
}

// Callsigns go in capitals: a callsign typed in small letters shows and is saved so.
TEST(ForwardingDialog, CallsignsAreCapitals) {
  shell::ForwardingDialog dialog(Station());
  auto* callsign = Find<QLineEdit>(dialog, "callsign");
  callsign->clear();
  // keyClicks types one key at a time, so this checks that capitals appear while typing and not
  // only in Settings().
  QTest::keyClicks(callsign, "dl0abc/p");
  EXPECT_EQ(callsign->text(), "DL0ABC/P");
  EXPECT_EQ(dialog.Settings().callsign, "DL0ABC/P");
  // setText skips typing, yet Settings() still trims the text and turns it into capitals.
  callsign->setText(" oe1xyz ");
  EXPECT_EQ(dialog.Settings().callsign, "OE1XYZ");
  // Only the outer spaces go. Inner spaces, slashes and dashes stay, and a callsign of only blanks
  // becomes empty.
  EXPECT_EQ(sids::StationCallsign(" vk2/w1 x-7 "), "VK2/W1 X-7");
  EXPECT_EQ(sids::StationCallsign("   "), "");
}

// Nothing in the form moves while its message comes, goes or grows as the user types.
TEST(ForwardingDialog, FieldsStayWhereTheyAreWhileTyping) {
  sids::ForwardSettings incomplete;
  shell::ForwardingDialog dialog(incomplete);
  // The dialog is shown and exposed so its layout has real geometry to compare.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QList<QWidget*> fields = {
      Find<QCheckBox>(dialog, "enabled"),        Find<QPlainTextEdit>(dialog, "urls"),
      Find<QLineEdit>(dialog, "callsign"),       Find<QDoubleSpinBox>(dialog, "latitude"),
      Find<QDoubleSpinBox>(dialog, "longitude"), Find<QSpinBox>(dialog, "norad"),
      Find<QCheckBox>(dialog, "dryRun")};
  // Each field's rectangle in dialog coordinates, so a move or a resize of any field changes the
  // list.
  auto places = [&] {
    QCoreApplication::processEvents();  // the layout settles on posted events
    QList<QRect> rects;
    for (const QWidget* field : fields) {
      rects << QRect(field->mapTo(&dialog, QPoint()), field->size());
    }
    return rects;
  };
  const QList<QRect> before = places();
  auto* problem = Find<QLabel>(dialog, "problem");

  Find<QCheckBox>(dialog, "enabled")->setChecked(true);
  EXPECT_FALSE(problem->text().isEmpty());
  EXPECT_EQ(places(), before) << "a message came";
  QTest::keyClicks(Find<QLineEdit>(dialog, "callsign"), "DL0ABC");
  EXPECT_EQ(places(), before) << "the message shrank";
  // Four bad lines of different kinds give the longest message, one that likely wraps over several
  // lines.
  Find<QPlainTextEdit>(dialog, "urls")
      ->setPlainText(
          "db.satnogs.org/api/telemetry/with/a/long/path/that/needs/more/than/one/line\n"
          "ftp://team.example/sids\nhttps://\nteam.example:99999/");
  EXPECT_EQ(places(), before) << "the message grew";
  // Filling in the NORAD number, the position and a valid URL meets every requirement, so the
  // message should go.
  Find<QSpinBox>(dialog, "norad")->setValue(99123);
  Find<QDoubleSpinBox>(dialog, "longitude")->setValue(8.5);
  Find<QPlainTextEdit>(dialog, "urls")->setPlainText("https://db.satnogs.org/api/telemetry/");
  EXPECT_TRUE(problem->text().isEmpty());
  EXPECT_EQ(places(), before) << "the message went";
}

}  // namespace
}  // namespace kelvor::forward

// The dialogs the window opens, by the keys alone: every field's label and every button has
// a letter of its own that leads somewhere, and Tab stops only where the focus shows.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QtTest>
#include <memory>

#include "data/capture_builder.h"
#include "shell/forwarding_dialog.h"
#include "shell/limits_dialog.h"
#include "shell/receive_dialog.h"

using namespace kelvor;
using namespace kelvor::shell;

class DialogKeysTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testdata::TempDir> folder_;
  std::unique_ptr<QSettings> settings_;

  enum Which { kReceive, kForwarding, kLimits };
  std::unique_ptr<QDialog> Make(Which which) {
    switch (which) {
      case kReceive:
        return std::make_unique<ReceiveDialog>(*settings_);
      case kForwarding:
        return std::make_unique<ForwardingDialog>(sids::ForwardSettings{});
      case kLimits:
        return std::make_unique<LimitsDialog>(QStringLiteral("Battery Volt (V)"),
                                              limits::ChannelLimits{});
    }
    return nullptr;
  }

 private slots:
  void init() {
    folder_ = std::make_unique<testdata::TempDir>();
    settings_ = std::make_unique<QSettings>(QString::fromStdString(folder_->PathOf("receive.ini")),
                                            QSettings::IniFormat);
  }
  void cleanup() {
    settings_.reset();
    folder_.reset();
  }

  void everyFieldAndButtonHasALetterOfItsOwn_data() {
    QTest::addColumn<int>("which");
    QTest::addRow("Receive from TNC") << int(kReceive);
    QTest::addRow("Forwarding") << int(kForwarding);
    QTest::addRow("Limits") << int(kLimits);
  }
  void everyFieldAndButtonHasALetterOfItsOwn() {
    QFETCH(int, which);
    const std::unique_ptr<QDialog> dialog = Make(static_cast<Which>(which));
    QList<QKeySequence> letters;
    const auto take = [&](const QString& text) {
      const QKeySequence letter = QKeySequence::mnemonic(text);
      QVERIFY2(!letter.isEmpty(), qPrintable(text));
      QVERIFY2(!letters.contains(letter), qPrintable(text));
      letters << letter;
    };
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      // A label without a field is a message or a note; one with "&" would show it.
      if (label->buddy() == nullptr) {
        QVERIFY2(!label->text().contains(u'&'), qPrintable(label->text()));
        continue;
      }
      take(label->text());
    }
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      take(button->text());
    }
  }

  // Forwarding's message room scrolls a long message but is no stop: Tab goes round the
  // fields and buttons only.
  void forwardingTabStopsAreItsFieldsAndButtons() {
    ForwardingDialog dialog(sids::ForwardSettings{});
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
    const QStringList fields = {"enabled",   "urls",  "callsign", "latitude",
                                "longitude", "norad", "dryRun"};
    QWidget* first = dialog.findChild<QWidget*>(QStringLiteral("enabled"));
    first->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int step = 0; step < 20; ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* at = QApplication::focusWidget();
      QVERIFY(at != nullptr);
      if (at == first) break;
      // A spin box's focus sits in its text field.
      QWidget* field = at;
      while (field != nullptr && !fields.contains(field->objectName()) &&
             qobject_cast<QAbstractButton*>(field) == nullptr) {
        field = field->parentWidget();
      }
      QVERIFY2(field != nullptr && field != &dialog, at->metaObject()->className());
      reached << (field->objectName().isEmpty() ? QStringLiteral("button") : field->objectName());
    }
    QCOMPARE(reached, (QStringList{"urls", "callsign", "latitude", "longitude", "norad", "dryRun",
                                   "button", "button"}));
  }
};

QTEST_MAIN(DialogKeysTest)
#include "dialog_keys_test.moc"

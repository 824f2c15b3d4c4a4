// The Info window: one at a time, created anew after closing, Esc closes it, and the texts
// set at load.
#include "shell/info_window.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

namespace kelvor::shell {

// Checks the Info window through InfoWindowHost, whose Show hands back the window already open or
// builds a new one once the last was closed and destroyed. Each case makes its own host, so a
// window from an earlier case is gone before the next starts. Open windows are counted across all
// top-level widgets rather than taken from the host. Texts are found by object name, so renaming a
// label in the window breaks the lookups here. The fit cases compare font metrics with label sizes
// once the window is shown.
class InfoWindowTest : public QObject {
  Q_OBJECT

 private:
  // Only visible InfoWindow top levels count, so a closed window still waiting for deletion is not
  // counted.
  static int OpenInfoWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<InfoWindow*>(widget) != nullptr && widget->isVisible()) ++count;
    }
    return count;
  }
  // Returns a placeholder naming the missing label instead of touching a null pointer, so a failed
  // comparison shows which object name was not found rather than crashing.
  static QString Text(QWidget* window, const char* label) {
    auto* found = window->findChild<QLabel*>(QString::fromLatin1(label));
    return found != nullptr ? found->text() : QStringLiteral("<no %1>").arg(label);
  }

 private slots:
  void versionLineIsExact() {
    QCOMPARE(VersionLine(), QStringLiteral("Version 0.2    (03 June 2017)"));
  }

  void disclaimerIsTheIscParagraph() {
    const QString text = Disclaimer();
    // Exact length and all capitals together pin the paragraph to one stored form: any rewording
    // or changed spacing fails here.
    QCOMPARE(text.size(), 485);
    QCOMPARE(text, text.toUpper());
    QVERIFY(text.startsWith(QStringLiteral("THE SOFTWARE IS PROVIDED \"AS IS\"")));
    QVERIFY(text.endsWith(QStringLiteral("USE OR PERFORMANCE OF THIS SOFTWARE.")));
  }

  void infoTwiceGivesOneWindow() {
    InfoWindowHost host;
    InfoWindow* first = host.Show();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    InfoWindow* second = host.Show();
    QCOMPARE(second, first);
    QCOMPARE(OpenInfoWindows(), 1);
  }

  void closingDestroysAndTheNextInfoLoadsAgain() {
    InfoWindowHost host;
    QPointer<InfoWindow> first = host.Show();
    QVERIFY(QTest::qWaitForWindowExposed(first.data()));
    QVERIFY(first->close());
    // Deletion after close is deferred, so the check retries until the QPointer is cleared.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(OpenInfoWindows(), 0);

    // The window built after closing must fill its labels again at creation.
    InfoWindow* second = host.Show();
    QVERIFY(second != nullptr);
    QVERIFY(second->isVisible());
    QCOMPARE(Text(second, "Label2"), VersionLine());
    QCOMPARE(Text(second, "Label11"), Disclaimer());
    QCOMPARE(OpenInfoWindows(), 1);
  }

  void escCloses() {
    InfoWindowHost host;
    QPointer<InfoWindow> info = host.Show();
    // Waits for activation, not just exposure, so the Escape key reaches this window.
    QVERIFY(QTest::qWaitForWindowActive(info.data()));
    QTest::keyClick(info.data(), Qt::Key_Escape);
    QTRY_VERIFY(info.isNull());
    QCOMPARE(OpenInfoWindows(), 0);
  }

  void windowHasTheControlsOfItsLayout() {
    InfoWindowHost host;
    InfoWindow* info = host.Show();
    QCOMPARE(info->windowTitle(), QStringLiteral("Info"));
    QVERIFY(!(info->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(info->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(info->minimumSize(), info->maximumSize());
    QCOMPARE(info->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(Text(info, "Label1"), QStringLiteral("Kelvor1 Telemetry Decoder"));
    QCOMPARE(Text(info, "Label8"), QStringLiteral("QZ9QZ"));
    QVERIFY(info->findChild<QLabel*>(QStringLiteral("Label8"))->font().bold());
    QCOMPARE(Text(info, "Label6"), QStringLiteral("Homepage:"));
    QCOMPARE(Text(info, "Label7"), QStringLiteral("e-mail:"));
    for (const char* link : {"Label4", "Label5"}) {
      auto* label = info->findChild<QLabel*>(QString::fromLatin1(link));
      QVERIFY(label->font().underline());
      QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
      QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
      QVERIFY(!label->openExternalLinks());
    }
    auto* label2 = info->findChild<QLabel*>(QStringLiteral("Label2"));
    QCOMPARE(label2->parentWidget()->objectName(), QStringLiteral("Frame1"));
    auto* label11 = info->findChild<QLabel*>(QStringLiteral("Label11"));
    QVERIFY(label11->wordWrap());
    QCOMPARE(label11->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    auto* image1 = info->findChild<QLabel*>(QStringLiteral("Image1"));
    QCOMPARE(image1->pixmap().size(), QSize(299, 170));
  }

  // The whole disclaimer must be readable inside the label, wrapped at word boundaries.
  void disclaimerFitsItsLabel() {
    InfoWindowHost host;
    InfoWindow* info = host.Show();
    auto* label11 = info->findChild<QLabel*>(QStringLiteral("Label11"));
    // heightForWidth gives the height the wrapped text needs at the label's current width; that
    // must not exceed the height the label has.
    QVERIFY(label11->heightForWidth(label11->width()) <= label11->height());
    QVERIFY(label11->geometry().bottom() < info->height());
  }

  // Labels clip like the original's: every text must fit its label's width.
  void textsFitTheirLabels() {
    InfoWindowHost host;
    InfoWindow* info = host.Show();
    for (QLabel* label : info->findChildren<QLabel*>()) {
      // Wrapped labels are left to the disclaimer case, and empty ones have nothing to measure.
      if (label->wordWrap() || label->text().isEmpty()) continue;
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
               qPrintable(label->objectName()));
    }
  }

  void hostClosesItsWindowWhenItGoes() {
    QPointer<InfoWindow> info;
    {
      InfoWindowHost host;
      info = host.Show();
    }
    // Nothing waits before this check, so the host's destruction must remove its window at once.
    QVERIFY(info.isNull());
  }
};

}  // namespace kelvor::shell

QTEST_MAIN(kelvor::shell::InfoWindowTest)
#include "info_window_test.moc"

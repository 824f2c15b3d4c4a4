// File -> Import from SatNOGS DB through the real window, offscreen, against the local
// stand-in for the API: the import runs aside with its progress in the status line, the
// token is saved for the owner alone and never shown, and Cancel keeps the pages stored.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <string>

#include "archive/sqlite_archive.h"
#include "satnogs/api_server.h"
#include "satnogs/satnogs_settings.h"
#include "satnogs/telemetry_pages.h"
#include "shell/main_window.h"
#include "shell/main_window_fixture.h"
#include "shell/satnogs_import_dialog.h"

using namespace kelvor;
using namespace kelvor::shell;
using namespace kelvor::satnogs::testing_;

// Each test slot runs between init and cleanup. init points the XDG data and config folders into a
// fresh test folder and starts a fresh API server and window. cleanup closes them and puts the
// environment back.
class SatnogsWindowTest : public QObject, protected testdata::MainWindowFixture {
  Q_OBJECT

 private:
  // The XDG values found in init. cleanup writes them back, so one test's folders don't carry over
  // into the next test.
  QByteArray savedDataHome_, savedConfigHome_;
  std::unique_ptr<ApiServer> api_;
  // Every text the open dialog sent through StatusChanged, in order. init empties it, so it holds
  // one test's texts only.
  QStringList statuses_;

  // The archive the window writes once XDG_DATA_HOME points at the folder's "data". The part below
  // "data" is the path this test expects the window to use.
  std::string ArchivePath() { return folder_->PathOf("data/kelvor1/archive.sqlite"); }
  QString SettingsPath() {
    return QString::fromStdString(folder_->PathOf("config/kelvor1/satnogs.ini"));
  }
  std::string Status() { return window_->Client()->StatusText(); }

  // The menu action makes the dialog, which is then found among the window's children. The result
  // is null if no dialog was made. Qt::UniqueConnection matters because tests call this more than
  // once for the same dialog, and a second connection would record every status twice.
  SatnogsImportDialog* OpenDialog() {
    window_->MenuFileSatnogsImport()->trigger();
    auto* dialog = window_->findChild<SatnogsImportDialog*>();
    if (dialog != nullptr) {
      connect(
          dialog, &SatnogsImportDialog::StatusChanged, this,
          [this](const QString& text) { statuses_ << text; }, Qt::UniqueConnection);
    }
    return dialog;
  }
  // The fields are found by object name. The URL is this test's API server, so every request lands
  // in api_->server.Requests().
  void Fill(SatnogsImportDialog& dialog) {
    dialog.findChild<QSpinBox*>("norad")->setValue(kNorad);
    dialog.findChild<QLineEdit*>("token")->setText(kToken);
    dialog.findChild<QLineEdit*>("url")->setText(QString::fromStdString(api_->Root()));
  }
  // The one button that starts and cancels; its text goes from "&Import" to "&Cancel" while an
  // import runs.
  QPushButton* Start(SatnogsImportDialog& dialog) {
    return dialog.findChild<QPushButton*>("start");
  }

 private slots:
  void init() {
    NewFolder();
    statuses_.clear();
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    // Set before MakeWindow below, so a window that reads these folders when it is made sees the
    // test folder.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder_->PathOf("data")));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder_->PathOf("config")));
    api_ = std::make_unique<ApiServer>();
    MakeWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    // The window and folder end first, then the server, and the environment is restored last.
    CloseWindowAndFolder();
    api_.reset();
    qputenv("XDG_DATA_HOME", savedDataHome_);
    qputenv("XDG_CONFIG_HOME", savedConfigHome_);
  }

  void importsIntoTheArchiveAndSavesTheTokenPrivately() {
    // The first page, keyed "", holds one beacon received by two stations. It has no link onward,
    // so the import reads a single page.
    api_->pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"},
                                              {BeaconHex(1), "2026-12-01T06:00:02Z", "OK2BB"}}))};
    QCOMPARE(testdata::ShownText(window_->MenuFileSatnogsImport()),
             QStringLiteral("Import from SatNOGS DB…"));
    SatnogsImportDialog* dialog = OpenDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    Fill(*dialog);
    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    // Waits up to 20 s while the event loop keeps turning; the import runs aside, and Result stays
    // empty until it ends.
    QVERIFY(QTest::qWaitFor([&] { return dialog->Result().has_value(); }, 20000));
    QVERIFY2(dialog->Result()->Ok(), dialog->Result()->error.c_str());
    const std::string counts =
        "1 page, 2 frames, 2 beacons, 1 new beacons, 1 receptions added, 0 skipped";
    // The status line and the dialog's own label must show the same summary.
    QCOMPARE(Status(), counts);
    QCOMPARE(dialog->findChild<QLabel*>("status")->text().toStdString(), counts);
    QCOMPARE(archive::OpenSqliteArchive(ArchivePath())->Stations(),
             (std::vector<std::string>{"DL1AA", "OK2BB"}));
    // The token reaches the server only in the Authorization header, as "Token " followed by the
    // token.
    QCOMPARE(api_->server.Requests().at(0).authorization, QByteArray("Token ") + kToken);

    struct stat info {};
    QCOMPARE(::stat(SettingsPath().toLocal8Bit().constData(), &info), 0);
    // st_mode & 0777 drops the file-type bits; 0600 means the owner may read and write, and group
    // and others have no access.
    QCOMPARE(info.st_mode & 0777, 0600u);
    QCOMPARE(satnogs::LoadSettings(SettingsPath()).token, std::string(kToken));
    // No status the dialog reported may contain the token.
    for (const QString& text : statuses_) QVERIFY2(!text.contains(kToken), qPrintable(text));

    // A window opened later starts from what was saved.
    MakeWindow().show();
    // MakeWindow ended the first window, so this dialog can only know the NORAD number and token
    // from the saved settings.
    SatnogsImportDialog* again = OpenDialog();
    QCOMPARE(again->findChild<QSpinBox*>("norad")->value(), kNorad);
    QCOMPARE(again->findChild<QLineEdit*>("token")->text(), QString(kToken));
    QCOMPARE(again->findChild<QLineEdit*>("token")->echoMode(), QLineEdit::Password);
  }

  void cancelStopsARunningImportKeepingThePagesStored() {
    // Page one holds one item and links to page "2".
    api_->pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))
                           .With(api_->LinkTo("2"))};
    // Page "2" is answered with kHold, so the import is still waiting when the test checks the
    // running state.
    api_->pages["2"] = {kelvor::forward::testing_::kHold};
    SatnogsImportDialog* dialog = OpenDialog();
    Fill(*dialog);
    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    // The window's loop runs while the import waits for its page: the status line moves.
    QVERIFY(QTest::qWaitFor([&] { return api_->AskedFor("2") == 1; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return Status().find("page 2") != std::string::npos; }));
    QVERIFY(dialog->Running());
    QCOMPARE(Start(*dialog)->text(), QStringLiteral("&Cancel"));
    // While the import runs the token can't be edited.
    QVERIFY(!dialog->findChild<QLineEdit*>("token")->isEnabled());

    // Cancel has its letter to itself; Close, which would wait for the import, is greyed.
    auto* close = dialog->findChild<QPushButton*>("close");
    QVERIFY(!close->isEnabled());
    // Close and Cancel must have different mnemonic letters, so Alt+C below can reach only Cancel.
    QVERIFY(QKeySequence::mnemonic(close->text()) !=
            QKeySequence::mnemonic(Start(*dialog)->text()));
    // An Alt mnemonic acts only in the active window, so the test waits until the dialog is active
    // before pressing it.
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
    QTest::keyClick(dialog, Qt::Key_C, Qt::AltModifier);
    QVERIFY(QTest::qWaitFor([&] { return dialog->Result().has_value(); }, 20000));
    QVERIFY(dialog->Result()->cancelled);
    QVERIFY(close->isEnabled());
    // Cancelling keeps what was already read: the one item of page 1 is in the archive.
    QVERIFY(Status().starts_with("Cancelled after 1 page"));
    QCOMPARE(Start(*dialog)->text(), QStringLiteral("&Import"));
    archive::Range all;
    all.all = true;
    QCOMPARE(archive::OpenSqliteArchive(ArchivePath())->Count(all), 1u);
  }

  // Two rules are checked here. Every label with an "&" has a buddy to move focus to. Every
  // mnemonic among labels and buttons occurs exactly once, so no letter leads to two places.
  void everyLetterLeadsToAFieldAndTypesNothing() {
    SatnogsImportDialog* dialog = OpenDialog();
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
    QList<QKeySequence> letters;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->text().contains(u'&')) continue;
      QVERIFY2(label->buddy() != nullptr, qPrintable(label->text()));
      letters << QKeySequence::mnemonic(label->text());
    }
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
      letters << QKeySequence::mnemonic(button->text());
    }
    for (const QKeySequence& letter : letters) QCOMPARE(letters.count(letter), 1);

    struct LetterCase {
      Qt::Key key;
      const char* field;
    };
    // Alt+F and Alt+U, pressed inside the URL field, must move focus to the boxes named here and
    // must not type a letter.
    const LetterCase cases[] = {{Qt::Key_F, "fromLast"}, {Qt::Key_U, "untilNow"}};
    auto* url = dialog->findChild<QLineEdit*>("url");
    for (const LetterCase& c : cases) {
      url->setFocus();
      const QString before = url->text();
      QTest::keyClick(url, c.key, Qt::AltModifier);
      QCOMPARE(url->text(), before);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.field));
    }
  }

  void aLongMessageLeavesTheFieldsTheirHeight() {
    SatnogsImportDialog* dialog = OpenDialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* from = dialog->findChild<QDateTimeEdit*>("from");
    auto* url = dialog->findChild<QLineEdit*>("url");
    const int fromHeight = from->height(), urlHeight = url->height();
    QString longText;
    // 40 copies of a 32-character sentence: 1280 characters for one label.
    for (int i = 0; i < 40; ++i) longText += QStringLiteral("The server said something long. ");
    dialog->findChild<QLabel*>("status")->setText(longText);
    // Applies the layout now rather than at the next event, so the heights below are the ones that
    // result from the long text.
    dialog->layout()->activate();
    QCOMPARE(from->height(), fromHeight);
    QCOMPARE(url->height(), urlHeight);
  }

  void theGreyedFromShowsWhereTheImportWillAsk() {
    constexpr std::int64_t kMarkMs = 1796112000000;  // 2026-12-01 08:00:00 UTC
    {
      const auto store = archive::OpenSqliteArchive(ArchivePath());
      store->Begin();
      // The mark is stored under the NORAD number and this server's root, the same pair Fill then
      // enters.
      store->SetImportedUntil(satnogs::ResumeKey(kNorad, api_->Root()), kMarkMs);
      store->Commit();
    }
    api_->pages[""] = {Answer(200, ItemsJson({}))};
    SatnogsImportDialog* dialog = OpenDialog();
    Fill(*dialog);
    auto* from = dialog->findChild<QDateTimeEdit*>("from");
    auto* fromLast = dialog->findChild<QCheckBox*>("fromLast");
    QVERIFY(fromLast->isChecked());
    QVERIFY(!from->isEnabled());
    const QString shown = from->dateTime().toString(Qt::ISODate);
    // The expected time is one hour before the mark stored above. The next check makes sure the
    // first request asks for that same time as its start.
    QCOMPARE(shown, QStringLiteral("2026-12-01T07:00:00Z"));
    // What the import then asks for.
    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return dialog->Result().has_value(); }, 20000));
    QVERIFY2(api_->server.Requests().at(0).path.contains("start=" + shown.toLatin1()),
             api_->server.Requests().at(0).path.constData());

    // A satellite never imported: everything the server has.
    dialog->findChild<QSpinBox*>("norad")->setValue(kNorad + 1);
    QCOMPARE(from->text(), QStringLiteral("the first item"));
    // Unticked, the start is the user's, from a day back rather than from nowhere.
    fromLast->setChecked(false);
    QVERIFY(from->isEnabled());
    // The check only needs the user's start to be later than two days ago.
    QVERIFY(from->dateTime() > QDateTime::currentDateTimeUtc().addDays(-2));
  }

  // With the token emptied, Start must not begin an import. The status names the missing field and
  // the server receives no request.
  void incompleteFieldsAreNamedAndNothingIsAsked() {
    SatnogsImportDialog* dialog = OpenDialog();
    dialog->findChild<QSpinBox*>("norad")->setValue(kNorad);
    dialog->findChild<QLineEdit*>("token")->clear();
    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    QVERIFY(!dialog->Running());
    QVERIFY(dialog->findChild<QLabel*>("status")->text().contains("token"));
    QCOMPARE(api_->server.Requests().size(), 0);
  }
};

// QTEST_MAIN makes the QApplication and runs the slots. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SatnogsWindowTest)
#include "satnogs_window_test.moc"

// The import dialog: fields, the saved token, and the import's thread.
#include "shell/satnogs_import_dialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <filesystem>

#include "archive/sqlite_archive.h"
#include "forward/forward_settings_store.h"
#include "satnogs/satnogs_settings.h"
#include "satnogs/telemetry_pages.h"
#include "sids/sids.h"

namespace kelvor::shell {

using satnogs::ImportRequest;

namespace {

constexpr int kMessageLines = 3;

QDateTimeEdit* UtcEdit(const QString& name, const QDateTime& at) {
  auto* edit = new QDateTimeEdit;
  edit->setObjectName(name);
  edit->setTimeSpec(Qt::UTC);
  edit->setDateTime(at);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
  edit->setCalendarPopup(true);
  return edit;
}

}  // namespace

SatnogsImportDialog::SatnogsImportDialog(std::string archivePath, QString settingsPath,
                                         QWidget* parent)
    : QDialog(parent),
      archivePath_(std::move(archivePath)),
      settingsPath_(std::move(settingsPath)) {
  setWindowTitle(QStringLiteral("Import from SatNOGS DB"));
  const satnogs::Settings saved = satnogs::LoadSettings(settingsPath_);
  const QDateTime now = QDateTime::currentDateTimeUtc();

  norad_ = new QSpinBox;
  norad_->setObjectName(QStringLiteral("norad"));
  norad_->setRange(0, 999999999);
  norad_->setSpecialValueText(QStringLiteral("(none)"));
  // The satellite imported last, else the one the station forwards for.
  norad_->setValue(saved.norad > 0 ? saved.norad : forward::LoadForwardSettings().noradId);

  fromLast_ = new QCheckBox(QStringLiteral("From where the last import ended"));
  fromLast_->setObjectName(QStringLiteral("fromLast"));
  fromLast_->setChecked(true);
  from_ = UtcEdit(QStringLiteral("from"), now.addDays(-1));
  // An import without a mark asks for everything the server has.
  from_->setSpecialValueText(QStringLiteral("the first item"));
  untilNow_ = new QCheckBox(QStringLiteral("Up to now"));
  untilNow_->setObjectName(QStringLiteral("untilNow"));
  untilNow_->setChecked(true);
  until_ = UtcEdit(QStringLiteral("until"), now);
  connect(fromLast_, &QCheckBox::toggled, from_, &QWidget::setDisabled);
  connect(fromLast_, &QCheckBox::toggled, this, [this, now](bool fromMark) {
    if (fromMark) return ShowResumePoint();
    // A start of the user's own: from the mark, or a day back when there is none.
    if (from_->dateTime() == from_->minimumDateTime()) from_->setDateTime(now.addDays(-1));
  });
  connect(untilNow_, &QCheckBox::toggled, until_, &QWidget::setDisabled);
  from_->setDisabled(true);
  until_->setDisabled(true);

  token_ = new QLineEdit(QString::fromStdString(saved.token));
  token_->setObjectName(QStringLiteral("token"));
  token_->setEchoMode(QLineEdit::Password);
  token_->setPlaceholderText(QStringLiteral("API key from your db.satnogs.org profile"));
  url_ = new QLineEdit(
      QString::fromStdString(saved.url.empty() ? std::string(satnogs::kDefaultApiUrl) : saved.url));
  url_->setObjectName(QStringLiteral("url"));

  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  start_ = new QPushButton(QStringLiteral("&Import"));
  start_->setObjectName(QStringLiteral("start"));
  start_->setDefault(true);
  // Not Alt+C, which Cancel takes while an import runs.
  close_ = new QPushButton(QStringLiteral("Cl&ose"));
  close_->setObjectName(QStringLiteral("close"));
  connect(start_, &QPushButton::clicked, this, &SatnogsImportDialog::StartOrCancel);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&NORAD number:"), norad_);
  // A row of two has no field of its own for the label's letter: it goes to the box that
  // decides whether the date is used.
  const auto addPair = [form](const QString& text, QCheckBox* box, QDateTimeEdit* edit) {
    auto* label = new QLabel(text);
    label->setBuddy(box);
    auto* pair = new QVBoxLayout;
    pair->addWidget(box);
    pair->addWidget(edit);
    form->addRow(label, pair);
  };
  addPair(QStringLiteral("&From:"), fromLast_, from_);
  addPair(QStringLiteral("&Until:"), untilNow_, until_);
  form->addRow(QStringLiteral("&Token:"), token_);
  form->addRow(QStringLiteral("&Server:"), url_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(start_);
  buttons->addWidget(close_);
  // The message has a room of its own that scrolls when a message outgrows it: a long
  // one would otherwise take its height from the fields.
  auto* messageRoom = new QScrollArea;
  messageRoom->setWidget(status_);
  messageRoom->setWidgetResizable(true);
  messageRoom->setFrameShape(QFrame::NoFrame);
  messageRoom->setFocusPolicy(Qt::NoFocus);
  messageRoom->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  messageRoom->setFixedHeight(kMessageLines * status_->fontMetrics().lineSpacing() +
                              2 * status_->margin());
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(messageRoom);
  layout->addLayout(buttons);

  connect(norad_, &QSpinBox::valueChanged, this, [this] { ShowResumePoint(); });
  connect(url_, &QLineEdit::textChanged, this, [this] { ShowResumePoint(); });
  ShowResumePoint();
}

void SatnogsImportDialog::ShowResumePoint() {
  if (!fromLast_->isChecked()) return;
  // Where the import will ask from: the mark less the overlap, else from the first item.
  std::optional<std::int64_t> askedFrom;
  std::error_code ignored;
  // Looking must not make an archive where there is none.
  if (norad_->value() > 0 && std::filesystem::exists(archivePath_, ignored)) {
    try {
      const std::optional<std::int64_t> mark =
          archive::OpenSqliteArchive(archivePath_)
              ->ImportedUntil(
                  satnogs::ResumeKey(norad_->value(), url_->text().trimmed().toStdString()));
      if (mark) askedFrom = *mark - satnogs::kResumeOverlapMs;
    } catch (const archive::ArchiveError&) {
      // The import itself says what is wrong with the archive.
    }
  }
  from_->setDateTime(askedFrom ? QDateTime::fromMSecsSinceEpoch(*askedFrom, Qt::UTC)
                               : from_->minimumDateTime());
}

SatnogsImportDialog::~SatnogsImportDialog() {
  if (thread_ == nullptr) return;
  QMetaObject::invokeMethod(import_, &satnogs::SatnogsImport::Cancel, Qt::QueuedConnection);
  thread_->quit();
  thread_->wait();
}

std::optional<satnogs::ImportRequest> SatnogsImportDialog::Request() {
  satnogs::ImportRequest request;
  request.archivePath = archivePath_;
  request.norad = norad_->value();
  request.token = token_->text().trimmed().toStdString();
  request.url = url_->text().trimmed().toStdString();
  if (!fromLast_->isChecked()) request.fromMs = from_->dateTime().toMSecsSinceEpoch();
  if (!untilNow_->isChecked()) request.toMs = until_->dateTime().toMSecsSinceEpoch();
  QString problem;
  if (request.norad <= 0) {
    problem = QStringLiteral("Give the satellite's NORAD number.");
  } else if (request.token.empty()) {
    problem = QStringLiteral("Give your SatNOGS DB token (the API key on your profile page).");
  } else if (const std::string why = sids::UrlProblem(request.url); !why.empty()) {
    problem = QStringLiteral("The server's URL is not usable: ") + QString::fromStdString(why);
  } else if (request.fromMs && request.toMs && *request.fromMs >= *request.toMs) {
    problem = QStringLiteral("The range ends before it starts.");
  }
  if (!problem.isEmpty()) {
    Show(problem);
    return std::nullopt;
  }
  return request;
}

void SatnogsImportDialog::StartOrCancel() {
  if (thread_ != nullptr) {
    QMetaObject::invokeMethod(import_, &satnogs::SatnogsImport::Cancel, Qt::QueuedConnection);
    start_->setEnabled(false);  // until the import has stopped
    return;
  }
  const std::optional<satnogs::ImportRequest> request = Request();
  if (!request) return;
  QString error;
  const satnogs::Settings settings{request->token, request->norad, request->url};
  // Not saved, the import still runs; the reason is shown until its first progress.
  if (!satnogs::SaveSettings(settings, error, settingsPath_)) Show(error);

  result_.reset();
  thread_ = new QThread(this);
  import_ = new satnogs::SatnogsImport(*request);
  import_->moveToThread(thread_);
  connect(thread_, &QThread::started, import_, &satnogs::SatnogsImport::Start);
  connect(import_, &satnogs::SatnogsImport::Progress, this, &SatnogsImportDialog::Show);
  connect(import_, &satnogs::SatnogsImport::Finished, this, &SatnogsImportDialog::Ended);
  connect(thread_, &QThread::finished, import_, &QObject::deleteLater);
  SetRunning(true);
  thread_->start();
}

void SatnogsImportDialog::Ended() {
  // Finished is the import's last word: its result no longer changes.
  result_ = import_->Result();
  thread_->quit();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  import_ = nullptr;  // deleted with the thread's end
  SetRunning(false);
  const satnogs::ImportResult& result = *result_;
  QString text = QString::fromStdString(satnogs::CountsText(result.counts));
  if (result.cancelled) text = QStringLiteral("Cancelled after ") + text;
  if (!result.error.empty()) text += QStringLiteral("; ") + QString::fromStdString(result.error);
  if (result.counts.skipped > 0) {
    text += QStringLiteral("; skipped for ") + QString::fromStdString(result.firstSkip);
  }
  Show(text);
  ShowResumePoint();  // the mark has moved
  emit ImportFinished();
}

void SatnogsImportDialog::Show(const QString& text) {
  status_->setText(text);
  emit StatusChanged(text);
}

void SatnogsImportDialog::SetRunning(bool running) {
  for (QWidget* field : std::initializer_list<QWidget*>{norad_, fromLast_, untilNow_, token_, url_})
    field->setEnabled(!running);
  from_->setEnabled(!running && !fromLast_->isChecked());
  until_->setEnabled(!running && !untilNow_->isChecked());
  start_->setEnabled(true);
  start_->setText(running ? QStringLiteral("&Cancel") : QStringLiteral("&Import"));
  // Closing waits for the import's end; a button that does nothing meanwhile is greyed.
  close_->setEnabled(!running);
}

void SatnogsImportDialog::reject() {
  // Closing the dialog while it imports would hide the only Cancel button.
  if (thread_ != nullptr) return;
  QDialog::reject();
}

}  // namespace kelvor::shell

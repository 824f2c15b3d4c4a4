// The forwarding settings dialog: a form over ForwardSettings that will not accept
// settings with which forwarding could not start.
#include "shell/forwarding_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QValidator>

#include "forward/forward_settings_store.h"

namespace kelvor::shell {

namespace {

// Callsigns are written in capitals; a letter typed in small turns capital as it is typed.
class CallsignValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  // Each edit is rewritten through StationCallsign and is never refused. Settings passes the text
  // through StationCallsign again, with its default argument, before it leaves the dialog.
  State validate(QString& input, int& /*position*/) const override {
    input = QString::fromStdString(sids::StationCallsign(input.toStdString(), false));
    return Acceptable;
  }
};

// The message room's height in lines of the message's font; a longer message scrolls inside it.
constexpr int kMessageLines = 3;

// Messages in the dialog start as sentences do, as the Receive dialog's.
QString Sentence(const QString& message) {
  // An empty message stays empty, so Check's isEmpty test still enables OK.
  if (message.isEmpty()) return message;
  // Only the first character is raised to upper case; the rest of the message keeps its case.
  return message.front().toUpper() + message.mid(1);
}

QDoubleSpinBox* DegreesBox(double limit, const QString& name) {
  auto* box = new QDoubleSpinBox;
  box->setObjectName(name);
  // Five decimals and a step of 0.00001°, about a metre of latitude.
  box->setDecimals(5);
  box->setRange(-limit, limit);
  box->setSingleStep(0.00001);
  return box;
}

}  // namespace

// The widgets are made without a parent. They are reparented to the dialog when its layout takes
// them, and problem_ is reparented to the scroll area by setWidget.
ForwardingDialog::ForwardingDialog(const sids::ForwardSettings& settings, QWidget* parent)
    : QDialog(parent),
      enabled_(new QCheckBox(tr("&Forward received beacons"))),
      urls_(new QPlainTextEdit),
      callsign_(new QLineEdit),
      latitude_(DegreesBox(90, QStringLiteral("latitude"))),
      longitude_(DegreesBox(180, QStringLiteral("longitude"))),
      norad_(new QSpinBox),
      dryRun_(new QCheckBox(tr("&Dry run: write the requests to a log file, send nothing"))),
      problem_(new QLabel),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
  setWindowTitle(tr("Forwarding"));
  enabled_->setObjectName("enabled");
  urls_->setObjectName("urls");
  callsign_->setObjectName("callsign");
  // Parented to the line edit, the validator is deleted with it.
  callsign_->setValidator(new CallsignValidator(callsign_));
  norad_->setObjectName("norad");
  dryRun_->setObjectName("dryRun");
  problem_->setObjectName("problem");
  problem_->setWordWrap(true);
  problem_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  urls_->setToolTip(tr("One SiDS URL per line: SatNOGS DB and your team's server"));
  urls_->setTabChangesFocus(true);
  urls_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A fixed height of four text lines, plus the frame and the document margins on both sides,
  // shows four URLs without the form growing.
  urls_->setFixedHeight(4 * urls_->fontMetrics().lineSpacing() + 2 * urls_->frameWidth() +
                        2 * static_cast<int>(urls_->document()->documentMargin()));
  latitude_->setSuffix(tr(" ° (north +)"));
  longitude_->setSuffix(tr(" ° (east +)"));
  // 0 is the minimum, shown as "not set" by the special value text.
  norad_->setRange(0, 999999999);
  norad_->setSpecialValueText(tr("not set"));

  auto* form = new QFormLayout;
  form->addRow(enabled_);
  form->addRow(tr("&URLs:"), urls_);
  form->addRow(tr("Call&sign:"), callsign_);
  form->addRow(tr("&Latitude:"), latitude_);
  form->addRow(tr("Lon&gitude:"), longitude_);
  form->addRow(tr("&NORAD number:"), norad_);
  form->addRow(dryRun_);
  // The message has a room of its own, kept whether or not there is one, that scrolls
  // when a message outgrows it: nothing else moves while a message comes, goes or grows
  // as the user types.
  auto* messageRoom = new QScrollArea;
  messageRoom->setWidget(problem_);
  messageRoom->setWidgetResizable(true);
  messageRoom->setFrameShape(QFrame::NoFrame);
  // A room to read, not a stop for Tab: nothing in it shows the focus.
  messageRoom->setFocusPolicy(Qt::NoFocus);
  messageRoom->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  messageRoom->setFixedHeight(kMessageLines * problem_->fontMetrics().lineSpacing() +
                              2 * problem_->margin());
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(messageRoom);
  layout->addWidget(buttons_);

  // The values are set before Check is connected, so filling the form does not run Check once per
  // field. The single Check at the end sets the first state.
  enabled_->setChecked(settings.enabled);
  QStringList urls;
  for (const std::string& url : settings.urls) urls << QString::fromStdString(url);
  urls_->setPlainText(urls.join(QLatin1Char('\n')));
  callsign_->setText(QString::fromStdString(settings.callsign));
  latitude_->setValue(settings.latitude);
  longitude_->setValue(settings.longitude);
  norad_->setValue(settings.noradId);
  dryRun_->setChecked(settings.dryRun);

  // Explicit texts give both buttons their & shortcuts.
  buttons_->button(QDialogButtonBox::Ok)->setText(tr("&OK"));
  buttons_->button(QDialogButtonBox::Cancel)->setText(tr("&Cancel"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(enabled_, &QCheckBox::toggled, this, &ForwardingDialog::Check);
  connect(urls_, &QPlainTextEdit::textChanged, this, &ForwardingDialog::Check);
  connect(callsign_, &QLineEdit::textChanged, this, &ForwardingDialog::Check);
  connect(latitude_, &QDoubleSpinBox::valueChanged, this, &ForwardingDialog::Check);
  connect(longitude_, &QDoubleSpinBox::valueChanged, this, &ForwardingDialog::Check);
  connect(norad_, &QSpinBox::valueChanged, this, &ForwardingDialog::Check);
  Check();
}

sids::ForwardSettings ForwardingDialog::Settings() const {
  sids::ForwardSettings settings;
  settings.enabled = enabled_->isChecked();
  settings.dryRun = dryRun_->isChecked();
  settings.urls.clear();
  // Each line is trimmed and blank lines are dropped, so stray newlines add no empty URL.
  for (const QString& line : urls_->toPlainText().split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) settings.urls.push_back(line.trimmed().toStdString());
  }
  settings.callsign = sids::StationCallsign(callsign_->text().toStdString());
  settings.latitude = latitude_->value();
  settings.longitude = longitude_->value();
  settings.noradId = norad_->value();
  return settings;
}

QString ForwardingDialog::Problem() const {
  const sids::ForwardSettings settings = Settings();
  // While forwarding is off nothing blocks OK, so incomplete settings can be saved switched off.
  if (!settings.enabled) return {};
  return Sentence(QString::fromStdString(sids::StartProblem(settings)));
}

void ForwardingDialog::Check() {
  const QString problem = Problem();
  problem_->setText(problem);
  // OK is enabled only while Problem finds nothing.
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

std::optional<sids::ForwardSettings> EditForwardingSettings(QWidget* parent) {
  // The saved settings are loaded on each call, not kept between calls.
  ForwardingDialog dialog(forward::LoadForwardSettings(), parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const sids::ForwardSettings settings = dialog.Settings();
  QString error;
  // If saving fails the caller gets nothing, so it does not restart forwarding with settings that
  // were not stored.
  if (!forward::SaveForwardSettings(settings, error)) {
    QMessageBox::warning(parent, dialog.windowTitle(), Sentence(error));
    return std::nullopt;
  }
  return settings;
}

}  // namespace kelvor::shell

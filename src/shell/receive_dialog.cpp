// ReceiveDialog: plain Qt widgets; the choices go to and come from one QSettings file.
#include "shell/receive_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/file_paths.h"

namespace kelvor::shell {
namespace {

// What a line edit adds to its text's width: its inner margins on both sides and the cursor.
constexpr int kLineEditRoom = 2 * 2 + 1;

// Formats a preset as "name (port)". The name is read by pointer and length, so exactly its size
// is used and no terminator is needed.
QString PresetLabel(const live::TncPreset& preset) {
  return QStringLiteral("%1 (%2)")
      .arg(QString::fromUtf8(preset.name.data(), static_cast<qsizetype>(preset.name.size())))
      .arg(preset.port);
}

}  // namespace

// Load falls back to this folder when the settings hold no "recording/folder".
QString RecordingFolder() { return QString::fromStdString(platform::UserDataFolder()); }

// The time is converted to UTC before formatting, so a local QDateTime gives the same name as its
// UTC twin. The name only goes down to the minute, so two openings within one UTC minute propose
// the same file.
QString DefaultRecordingPath(const QString& folder, const QDateTime& utc) {
  return folder + QStringLiteral("/kelvor1-") +
         utc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral(".kss");
}

// The caller owns the returned settings. ReceiveDialog keeps only a reference to them, so they
// must outlive the dialog.
std::unique_ptr<QSettings> OpenReceiveSettings() {
  return std::make_unique<QSettings>(
      QString::fromStdString(platform::UserConfigFolder()) + QStringLiteral("/receive.ini"),
      QSettings::IniFormat);
}

// Builds the widgets and wires their signals before Load fills them. Load's values therefore pass
// through the preset and port handlers, just as typed values would.
ReceiveDialog::ReceiveDialog(QSettings& settings, const QDateTime& utcNow, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle(QStringLiteral("Receive from TNC"));

  tcp_ = new QRadioButton(QStringLiteral("&KISS over TCP"), this);
  serial_ = new QRadioButton(QStringLiteral("S&erial TNC"), this);
  preset_ = new QComboBox(this);
  // The presets go in kTncPresets order, so combo index i is kTncPresets[i]. "Other" comes last,
  // at index kTncPresets.size().
  for (const live::TncPreset& preset : live::kTncPresets) preset_->addItem(PresetLabel(preset));
  preset_->addItem(QStringLiteral("Other"));
  host_ = new QLineEdit(this);
  port_ = new QSpinBox(this);
  // This range is what lets Choices narrow the value to std::uint16_t without loss.
  port_->setRange(1, 65535);
  device_ = new QComboBox(this);
  device_->setEditable(true);
  // The device list is read once, when the dialog is built; because the box is editable, a device
  // not listed can still be typed.
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    device_->addItem(info.systemLocation());
  }
  baud_ = new QComboBox(this);
  baud_->setEditable(true);
  // The validator only bounds typing between 1 and the list's last entry; a value inside that
  // range that is not a standard rate is refused later, in accept.
  baud_->setValidator(new QIntValidator(1, platform::kStandardBaudRates.back(), baud_));
  for (const int baud : platform::kStandardBaudRates) baud_->addItem(QString::number(baud));
  recording_ = new QLineEdit(this);
  auto* browse = new QPushButton(QStringLiteral("Br&owse…"), this);
  archive_ = new QCheckBox(QStringLiteral("Add to &archive"), this);
  problem_ = new QLabel(this);
  problem_->setStyleSheet(QStringLiteral("color: #a00000"));
  // Hidden until ShowProblem reports a failed check.
  problem_->hide();

  // One form for both sources, so that their fields share one column and line up.
  auto* sourceForm = new QFormLayout;
  // A row with a widget and no label spans both columns, so each radio button heads its own group
  // of fields.
  sourceForm->addRow(tcp_);
  sourceForm->addRow(QStringLiteral("&Server"), preset_);
  sourceForm->addRow(QStringLiteral("&Host"), host_);
  sourceForm->addRow(QStringLiteral("&Port"), port_);
  sourceForm->addRow(serial_);
  sourceForm->addRow(QStringLiteral("&Device"), device_);
  sourceForm->addRow(QStringLiteral("&Baud rate"), baud_);
  auto* recordingRow = new QHBoxLayout;
  recordingRow->addWidget(recording_, 1);
  recordingRow->addWidget(browse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Receive"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(sourceForm);
  auto* recordTo = new QLabel(QStringLiteral("Record &to"), this);
  // The recording row is not a form row, so this separate label carries the Alt+T shortcut to the
  // path box.
  recordTo->setBuddy(recording_);
  layout->addWidget(recordTo);
  layout->addLayout(recordingRow);
  layout->addWidget(archive_);
  layout->addWidget(problem_);
  layout->addWidget(buttons);

  // Only tcp_ is connected: the two radio buttons share a parent and exclude each other, so
  // checking serial_ also toggles tcp_.
  connect(tcp_, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  // activated fires for user choices only. Choosing "Other" is out of range and leaves the port
  // alone. A preset's port set here triggers the port handler, which finds the preset already
  // matching and keeps it.
  connect(preset_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(live::kTncPresets.size())) {
      port_->setValue(live::kTncPresets[static_cast<std::size_t>(index)].port);
    }
  });
  connect(port_, &QSpinBox::valueChanged, this, [this](int port) {
    // Two servers share 8100, so a port names a preset only when it is the one chosen.
    const int index = preset_->currentIndex();
    // "Other" fails the first test, so a port typed while "Other" is shown is looked up among the
    // presets.
    if (index < static_cast<int>(live::kTncPresets.size()) &&
        live::kTncPresets[static_cast<std::size_t>(index)].port == port) {
      return;
    }
    // The first preset with a matching port wins.
    for (std::size_t i = 0; i < live::kTncPresets.size(); ++i) {
      if (live::kTncPresets[i].port == port) {
        preset_->setCurrentIndex(static_cast<int>(i));
        return;
      }
    }
    // No preset uses this port, so "Other" is shown.
    preset_->setCurrentIndex(preset_->count() - 1);
  });
  connect(browse, &QPushButton::clicked, this, [this] { BrowseRecording(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  Load(utcNow);
}

void ReceiveDialog::Load(const QDateTime& utcNow) {
  // Any value other than "serial", a missing one included, selects TCP.
  const bool serial = settings_.value("source/kind").toString() == QLatin1String("serial");
  (serial ? serial_ : tcp_)->setChecked(true);
  host_->setText(settings_.value("tcp/host", QStringLiteral("127.0.0.1")).toString());
  // The preset is set before the port. If the saved port is not that preset's port, the port
  // handler then moves the box to the matching preset or to "Other".
  preset_->setCurrentIndex(settings_.value("tcp/preset", 0).toInt());
  port_->setValue(settings_.value("tcp/port", live::kTncPresets[0].port).toInt());
  const QString device = settings_.value("serial/device").toString();
  // An empty saved device leaves the first enumerated port showing.
  if (!device.isEmpty()) device_->setCurrentText(device);
  baud_->setCurrentText(settings_.value("serial/baud", platform::kDefaultBaud).toString());
  const QString folder = settings_.value("recording/folder", RecordingFolder()).toString();
  // Only the folder is remembered; the file name is always new, dated from utcNow.
  recording_->setText(DefaultRecordingPath(folder, utcNow));
  archive_->setChecked(settings_.value("recording/archive", true).toBool());
  FitRecordingPath();
  UpdateEnabled();
}

void ReceiveDialog::FitRecordingPath() {
  // Wide enough for the whole path, the file's date and time at its end included, up to
  // most of the screen; the dialog grows with it.
  const QString path = recording_->text();
  QStyleOptionFrame frame;
  frame.initFrom(recording_);
  frame.lineWidth =
      recording_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, recording_);
  const QSize text(recording_->fontMetrics().horizontalAdvance(path) + kLineEditRoom,
                   recording_->fontMetrics().height());
  // The style turns the text size into the whole line edit's size, frame and margins included.
  int wanted =
      recording_->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, recording_).width();
  // Before the dialog is shown there may be no screen; then the width is not capped. On a screen
  // 1920 pixels wide the cap is 1440.
  if (const QScreen* shown = screen()) {
    wanted = std::min(wanted, shown->availableGeometry().width() * 3 / 4);
  }
  // The width only grows: choosing a shorter path later never shrinks the box.
  recording_->setMinimumWidth(std::max(recording_->minimumWidth(), wanted));
}

// Called only from accept, once every check has passed.
void ReceiveDialog::Save() {
  settings_.setValue("source/kind",
                     serial_->isChecked() ? QStringLiteral("serial") : QStringLiteral("tcp"));
  settings_.setValue("tcp/host", host_->text().trimmed());
  settings_.setValue("tcp/port", port_->value());
  settings_.setValue("tcp/preset", preset_->currentIndex());
  settings_.setValue("serial/device", device_->currentText().trimmed());
  // A non-numeric baud would be stored as 0, but accept has already refused anything that is not a
  // standard rate.
  settings_.setValue("serial/baud", baud_->currentText().toInt());
  // The folder is stored, not the file, so the next Load proposes a fresh dated name in it.
  settings_.setValue("recording/folder", QFileInfo(recording_->text()).absolutePath());
  settings_.setValue("recording/archive", archive_->isChecked());
  // Written at once rather than when the QSettings object is destroyed.
  settings_.sync();
}

// The unchosen source's fields are only greyed; Save still stores their values.
void ReceiveDialog::UpdateEnabled() {
  const bool tcp = tcp_->isChecked();
  preset_->setEnabled(tcp);
  host_->setEnabled(tcp);
  port_->setEnabled(tcp);
  device_->setEnabled(!tcp);
  baud_->setEnabled(!tcp);
}

void ReceiveDialog::BrowseRecording() {
  // The recording is appended to, so choosing an existing file is no overwrite.
  const QString chosen =
      QFileDialog::getSaveFileName(this, QStringLiteral("Record to"), recording_->text(),
                                   QStringLiteral("Kissfiles (*.kss);;All Files (*)"), nullptr,
                                   QFileDialog::DontConfirmOverwrite);
  // A cancelled file dialog returns an empty name, and the current path is kept.
  if (chosen.isEmpty()) return;
  recording_->setText(chosen);
  FitRecordingPath();
}

// Only the chosen source's fields are filled; the TCP branch leaves kind at TncChoice's default.
ReceiveChoices ReceiveDialog::Choices() const {
  ReceiveChoices choices;
  if (serial_->isChecked()) {
    choices.tnc.kind = live::TncChoice::Kind::Serial;
    choices.tnc.device = device_->currentText().trimmed().toStdString();
    choices.tnc.baud = baud_->currentText().toInt();
  } else {
    choices.tnc.host = host_->text().trimmed().toStdString();
    choices.tnc.port = static_cast<std::uint16_t>(port_->value());
  }
  choices.recordPath = recording_->text().trimmed().toStdString();
  choices.addToArchive = archive_->isChecked();
  return choices;
}

void ReceiveDialog::ShowProblem(const QString& text) {
  problem_->setText(text);
  problem_->show();
}

// The checks run in order, and the first failure is shown with the dialog left open.
void ReceiveDialog::accept() {
  const ReceiveChoices choices = Choices();
  if (choices.tnc.kind == live::TncChoice::Kind::Tcp && choices.tnc.host.empty()) {
    return ShowProblem(QStringLiteral("Enter the server's host name or address."));
  }
  if (choices.tnc.kind == live::TncChoice::Kind::Serial) {
    if (choices.tnc.device.empty()) return ShowProblem(QStringLiteral("Enter the serial device."));
    // This catches in-range values the validator let through that are not standard rates.
    if (!platform::IsStandardBaudRate(choices.tnc.baud)) {
      return ShowProblem(QString::fromStdString("Choose " + platform::BaudRatesText() + "."));
    }
  }
  if (choices.recordPath.empty())
    return ShowProblem(QStringLiteral("Enter the file to record to."));
  // A relative path is resolved against the current directory.
  const QString folder = QFileInfo(QString::fromStdString(choices.recordPath)).absolutePath();
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) return ShowProblem(folder + QStringLiteral(" could not be created."));
  // The choices are saved only once the recording's folder exists.
  Save();
  QDialog::accept();
}

}  // namespace kelvor::shell

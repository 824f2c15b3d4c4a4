// Builds Form1 from the layout tables and routes its events to the view logic, the batch
// load and the report writers; keeps every text it shows as the bytes it was given.
#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

#include "app/settings.h"
#include "platform/chart_control.h"
#include "presentation/channel_table.h"
#include "qt/qt_chart.h"
#include "qt/qt_message_box.h"
#include "qt/qt_open_dialog.h"
#include "qt/qt_text.h"
#include "reports/reports.h"
#include "shell/fonts.h"
#include "shell/snapshot.h"
#include "shell/window_layout.h"

// Resources of a static library are registered by name, outside any namespace.
static void InitShellResources() { Q_INIT_RESOURCE(kelvor1); }

namespace kelvor {

namespace {

constexpr QColor kGreyText(128, 128, 128);
constexpr QColor kNavyText(0, 0, 128);
constexpr QColor kBlackText(0, 0, 0);
constexpr double kSmallPoints = 8.25;
constexpr double kFrame1Points = 9.75;

QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

// Texts from frames are shown through Windows-1252. A control reads its text up to the
// first NUL, as Windows text controls do; the bytes themselves stay whole.
QString Shown(const std::string& bytes) {
  return FromWindows1252(std::string_view(bytes).substr(0, bytes.find('\0')));
}

// The status line shows file paths, which are file-system bytes, not frame texts.
QString ShownPath(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

void SetColours(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, background);
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::Button, background);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::ButtonText, text);
  widget->setPalette(palette);
}

// An option button stays marked when clicked again, as option buttons do; only code
// clears a mark. The group is not exclusive, so the view can clear every mark at once.
class OptionButton final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override { setChecked(true); }
};

// A locked text box: selectable, never editable.
QLineEdit* LockedBox(QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setReadOnly(true);
  return box;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), decimalSeparator_(LocaleDecimalSeparator()) {
  InitShellResources();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kelvor1 Telemetry Decoder (QZ9QZ)   "));
  setWindowIcon(QIcon(QStringLiteral(":/icons/kelvor1-64.png")));
  // A fixed single border: a title, a system menu, minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  SetColours(this, ToQColor(kWindowGrey), kBlackText);
  setFont(SansFont(kSmallPoints));

  BuildControls();
  BuildMenus();
  // The window takes exactly the size of its menu bar and controls and cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  adjustSize();

  view_ = std::make_unique<BeaconView>(*this, state_.hScroll1, state_.store, decimalSeparator_);
  state_.hScroll1.onDisplay = [this] { ShowScrollBarModel(); };
  ShowScrollBarModel();
  Startup();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Centred once, when the size with the menu bar is final; later showings keep the place.
  if (centred_) return;
  centred_ = true;
  if (const QScreen* screen = this->screen()) {
    QRect placed = frameGeometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
}

MainWindow::~MainWindow() {
  // The model outlives the widgets it would tell.
  state_.hScroll1.onDisplay = nullptr;
  state_.hScroll1.onChange = nullptr;
  while (busyDepth_ > 0) SetBusyPointer(false);
}

void MainWindow::BuildControls() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpiX = screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
  const double dpiY = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  auto pixels = [&](const TwipRect& r) {
    return QRect(TwipsToPixels(r.left, dpiX), TwipsToPixels(r.top, dpiY),
                 TwipsToPixels(r.width, dpiX), TwipsToPixels(r.height, dpiY));
  };

  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("Form1Client"));
  client_->setFixedSize(TwipsToPixels(kClientWidth, dpiX), TwipsToPixels(kClientHeight, dpiY));
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);

  frame2_ = new QGroupBox(QStringLiteral("Beacon"), client_);
  frame1_ = new QGroupBox(client_);
  auto containerOf = [&](Container c) -> QWidget* {
    switch (c) {
      case Container::Frame1:
        return frame1_;
      case Container::Frame2:
        return frame2_;
      case Container::Window:
        break;
    }
    return client_;
  };
  auto place = [&](QWidget* widget, const char* name) {
    const ControlPlace& p = PlaceOf(name);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setParent(containerOf(p.container));
    widget->setGeometry(pixels(p.place));
  };

  place(frame2_, "Frame2");
  frame2_->setFont(SansFont(kSmallPoints, true));
  // The group box draws its title in the window-text colour; the controls inside set
  // their own colours so that only the title turns grey.
  SetColours(frame2_, ToQColor(kWindowGrey), kGreyText);

  place(frame1_, "Frame1");
  frame1_->setFont(SansFont(kFrame1Points, true));

  optionGroup_ = new QButtonGroup(this);
  optionGroup_->setExclusive(false);
  for (int i = 0; i < kChannelCount; ++i) {
    const ChannelPlace p = PlaceOfChannel(i);
    QWidget* container = containerOf(p.container);

    auto* option = new OptionButton(container);
    option->setObjectName(QStringLiteral("Option1_%1").arg(i));
    option->setGeometry(pixels(p.option));
    option->setFont(SansFont(kSmallPoints));
    SetColours(option, ToQColor(kWindowGrey), kBlackText);
    optionGroup_->addButton(option, i);
    options_[i] = option;

    QLineEdit* value = LockedBox(container);
    value->setObjectName(QStringLiteral("Text1_%1").arg(i));
    value->setGeometry(pixels(p.value));
    value->setFont(i == 65 ? NarrowFont(kSmallPoints) : SansFont(kSmallPoints));
    SetColours(value, ToQColor(kWindowGrey), i == 14 ? kGreyText : kBlackText);
    boxColours_[i] = kWindowGrey;
    values_[i] = value;

    auto* unit = new QLabel(container);
    unit->setObjectName(QStringLiteral("Label2_%1").arg(i));
    unit->setGeometry(pixels(p.unit));
    unit->setFont(SansFont(kSmallPoints));
    SetColours(unit, ToQColor(kWindowGrey), kBlackText);
    units_[i] = unit;
  }
  connect(optionGroup_, &QButtonGroup::idClicked, this,
          [this](int id) { view_->ChooseChannel(id); });

  chart_ = new QtChart();
  place(chart_, "MSChart1");
  chart_->setFont(SansFont(kSmallPoints));
  chart_->setToolTip(QStringLiteral("graphical value"));

  check1_ = new QCheckBox(QStringLiteral("B"));
  place(check1_, "Check1");
  check1_->setFont(SansFont(kSmallPoints));
  check1_->setChecked(true);
  // It sits on the chart's lower right corner: above it, on the window's grey, with the
  // label close to the box so that "B" fits the classic 375 twips.
  check1_->raise();
  check1_->setAutoFillBackground(true);
  check1_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  connect(check1_, &QCheckBox::clicked, this, [this] { view_->BarsToggled(); });

  label6Widget_ = new QLabel();
  place(label6Widget_, "Label6");
  label6Widget_->setFont(SansFont(kSmallPoints, true));
  SetColours(label6Widget_, ToQColor(kWindowGrey), kNavyText);

  label4_ = new QLabel(QStringLiteral("RX Time"));
  place(label4_, "Label4");

  label5Widget_ = new QLabel();
  place(label5Widget_, "Label5");
  label5Widget_->setFont(SansFont(kSmallPoints, true));

  command1_ = new QPushButton(QStringLiteral("S"));
  place(command1_, "Command1");
  connect(command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });

  text4_ = LockedBox(nullptr);
  place(text4_, "Text4");
  text4_->setFrame(false);
  SetColours(text4_, ToQColor(kWindowGrey), kGreyText);

  text2Widget_ = LockedBox(nullptr);
  place(text2Widget_, "Text2");
  text2Widget_->setFrame(false);
  text2Widget_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetColours(text2Widget_, ToQColor(kWindowGrey),
             QApplication::palette("QMenu").color(QPalette::WindowText));

  hScroll1_ = new QScrollBar(Qt::Horizontal);
  place(hScroll1_, "HScroll1");
  hScroll1_->setSingleStep(1);
  hScroll1_->setPageStep(1);
  // Without tracking a dragged thumb reports nothing until it is released; arrows and
  // the track report at once.
  hScroll1_->setTracking(false);
  connect(hScroll1_, &QScrollBar::valueChanged, this,
          [this](int value) { state_.hScroll1.SetValue(value); });
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  // In the window, also on desktops with a global menu: the controls are placed below it.
  bar->setNativeMenuBar(false);
  QMenu* file = bar->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  menuFileOpen_ = file->addAction(QStringLiteral("Open Kissfile"));
  menuFileOpen_->setObjectName(QStringLiteral("MenuFileOpen"));
  menuFileExit_ = file->addAction(QStringLiteral("Exit"));
  menuFileExit_->setObjectName(QStringLiteral("MenuFileExit"));

  QMenu* tlm = bar->addMenu(QStringLiteral("TLM File"));
  tlm->setObjectName(QStringLiteral("MnuSettings"));
  writeCSVFile_ = tlm->addAction(QStringLiteral("Write CSV File"));
  writeCSVFile_->setObjectName(QStringLiteral("WriteCSVFile"));
  writeTLMFile_ = tlm->addAction(QStringLiteral("Write TLM File"));
  writeTLMFile_->setObjectName(QStringLiteral("WriteTLMFile"));

  // A title without items that acts itself.
  mnuInfo_ = bar->addAction(QStringLiteral("Info"));
  mnuInfo_->setObjectName(QStringLiteral("MnuInfo"));

  connect(menuFileOpen_, &QAction::triggered, this, [this] { MenuFileOpen_Click(); });
  connect(menuFileExit_, &QAction::triggered, this, [this] { MenuFileExit_Click(); });
  connect(writeCSVFile_, &QAction::triggered, this, [this] { WriteCSVFile_Click(); });
  connect(writeTLMFile_, &QAction::triggered, this, [this] { WriteTLMFile_Click(); });
  connect(mnuInfo_, &QAction::triggered, this, [this] { MnuInfo_Click(); });
}

void MainWindow::Startup() {
  InitChannels(*this, state_.store);
  const std::string programFolder =
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  Settings settings{DefaultImagePath(programFolder)};
  ReadSettings(programFolder, settings);
  state_.imagePath = settings.imagePath;
  state_.capture.peerTimestamps = settings.peerTimestamps;
  command1_->setVisible(settings.snapshotButtonVisible);
  // The snapshot needs no hidden canvas prepared here: it copies the client area itself.
}

void MainWindow::ShowScrollBarModel() {
  const ScrollBar& model = state_.hScroll1;
  const QSignalBlocker blocker(hScroll1_);
  hScroll1_->setRange(std::min(model.Min(), model.Max()), std::max(model.Min(), model.Max()));
  hScroll1_->setValue(model.Value());
}

MessageBoxHost& MainWindow::Messages() { return *this; }

void MainWindow::MenuFileOpen_Click() {
  // A second batch is not started while one lets events through between its files.
  if (batchRunning_) return;
  batchRunning_ = true;
  menuFileOpen_->setEnabled(false);
  ViewRefresh refresh(*view_, *this);
  LoadBatch(state_, *this, refresh, *this, Messages());
  menuFileOpen_->setEnabled(true);
  batchRunning_ = false;
}

void MainWindow::MenuFileExit_Click() {
  QApplication::closeAllWindows();
  QCoreApplication::quit();
  // Inside a batch the loop would first read the remaining files: end here instead.
  if (batchRunning_) std::_Exit(EXIT_SUCCESS);
}

void MainWindow::WriteCSVFile_Click() {
  WriteCSVExport(state_.inputFile, state_.store, *this, decimalSeparator_, state_.fileList);
}

void MainWindow::WriteTLMFile_Click() {
  WriteTLMReport(state_.inputFile, state_.store, *this, state_.fileList);
}

void MainWindow::MnuInfo_Click() { info_.Show(); }

void MainWindow::Command1_Click() {
  SaveSnapshot(
      {client_, check1_, command1_}, state_,
      [this](const std::string& text) { SetStatusText(text); }, Messages());
}

std::string MainWindow::ChannelCaption(int channel) const { return optionCaptions_.at(channel); }

void MainWindow::SetChannelCaption(int channel, const std::string& text) {
  optionCaptions_.at(channel) = text;
  options_[channel]->setText(Shown(text));
}

std::string MainWindow::UnitCaption(int channel) const { return unitCaptions_.at(channel); }

void MainWindow::SetUnitCaption(int channel, const std::string& text) {
  unitCaptions_.at(channel) = text;
  units_[channel]->setText(Shown(text));
}

std::string MainWindow::ValueBoxText(int channel) const { return valueTexts_.at(channel); }

void MainWindow::SetValueBoxText(int channel, const std::string& text) {
  std::string& current = valueTexts_.at(channel);
  if (current == text) return;
  current = text;
  values_[channel]->setText(Shown(text));
  values_[channel]->setCursorPosition(0);
}

void MainWindow::SetValueBoxColour(int channel, Rgb colour) {
  if (boxColours_.at(channel) == colour) return;
  boxColours_[channel] = colour;
  QPalette palette = values_[channel]->palette();
  palette.setColor(QPalette::Base, ToQColor(colour));
  values_[channel]->setPalette(palette);
}

void MainWindow::SetChannelMarked(int channel, bool marked) {
  options_.at(channel)->setChecked(marked);
}

void MainWindow::SetChartTitle(const std::string& text) {
  frame1Caption_ = text;
  frame1_->setTitle(Shown(text));
}

void MainWindow::SetReceptionTime(const std::string& text) {
  label5_ = text;
  label5Widget_->setText(Shown(text));
}

void MainWindow::SetBeaconText(const std::string& text) {
  label6_ = text;
  label6Widget_->setText(Shown(text));
}

void MainWindow::SetPositionText(const std::string& text) {
  text2_ = text;
  text2Widget_->setText(Shown(text));
}

void MainWindow::SetStatusText(const std::string& text) {
  statusText_ = text;
  text4_->setText(ShownPath(text));
  text4_->setCursorPosition(0);
}

bool MainWindow::BarsChosen() const { return check1_->isChecked(); }

ChartControl& MainWindow::Chart() { return *chart_; }

void MainWindow::SetBusyPointer(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  } else if (busyDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyDepth_;
  }
}

OpenDialogResult MainWindow::ShowOpenDialog() {
  return openDialog_ ? openDialog_() : ShowOpenFilesDialog(this);
}

void MainWindow::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void MainWindow::ShowMessage(const std::string& text, MessageIcon icon, const std::string& title) {
  if (messages_ != nullptr) {
    messages_->ShowMessage(text, icon, title);
  } else {
    QtMessageBoxHost(this).ShowMessage(text, icon, title);
  }
}

}  // namespace kelvor

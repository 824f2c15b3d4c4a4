// Builds the client area's controls from the layout tables and keeps every text it shows as
// the bytes it was given; user actions leave as signals for the main window to route.
#include "shell/view_widget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <algorithm>
#include <functional>
#include <utility>

#include "platform/chart_control.h"
#include "qt/qt_chart.h"
#include "qt/qt_text.h"
#include "shell/fonts.h"
#include "shell/frame_box.h"
#include "shell/grid_navigation.h"
#include "shell/text_fit.h"
#include "shell/window_layout.h"

namespace kelvor {

namespace {

constexpr QColor kGreyText(128, 128, 128);
constexpr QColor kNavyText(0, 0, 128);
constexpr QColor kBlackText(0, 0, 0);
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
// The arrow keys go to the neighbouring channel's button and choose it, as a click would.
class OptionButton final : public QRadioButton {
 public:
  OptionButton(int channel, QWidget* parent, std::function<void(int)> choose)
      : QRadioButton(parent), channel_(channel), choose_(std::move(choose)) {}

 protected:
  void nextCheckState() override { setChecked(true); }

  void keyPressEvent(QKeyEvent* event) override {
    GridStep step;
    switch (event->key()) {
      case Qt::Key_Up:
        step = GridStep::Up;
        break;
      case Qt::Key_Down:
        step = GridStep::Down;
        break;
      case Qt::Key_Left:
        step = GridStep::Left;
        break;
      case Qt::Key_Right:
        step = GridStep::Right;
        break;
      default:
        QRadioButton::keyPressEvent(event);
        return;
    }
    // At the grid's edge the key does nothing; the button's own handling would move the
    // focus to any button of the group.
    const int next = ChannelBeside(channel_, step);
    if (next != kNoChannel) choose_(next);
  }

 private:
  int channel_;
  std::function<void(int)> choose_;
};

// A locked text box: selectable, never editable.
QLineEdit* LockedBox(QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setReadOnly(true);
  return box;
}

}  // namespace

ViewWidget::ViewWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1Client"));
  SetColours(this, ToQColor(kWindowGrey), kBlackText);
  setFont(SansFont(kSmallFontPoints));
  setAutoFillBackground(true);
  BuildControls();
}

ViewWidget::~ViewWidget() {
  while (busyDepth_ > 0) SetBusyPointer(false);
}

void ViewWidget::BuildControls() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpiX = screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
  const double dpiY = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  auto pixels = [&](const TwipRect& r) {
    return QRect(TwipsToPixels(r.left, dpiX), TwipsToPixels(r.top, dpiY),
                 TwipsToPixels(r.width, dpiX), TwipsToPixels(r.height, dpiY));
  };

  setFixedSize(TwipsToPixels(kClientWidth, dpiX), TwipsToPixels(kClientHeight, dpiY));

  frame2_ = new FrameBox(QStringLiteral("Beacon"), this);
  frame1_ = new FrameBox(this);
  auto containerOf = [&](Container c) -> QWidget* {
    switch (c) {
      case Container::Frame1:
        return frame1_;
      case Container::Frame2:
        return frame2_;
      case Container::Window:
        break;
    }
    return this;
  };
  auto place = [&](QWidget* widget, const char* name) {
    const ControlPlace& p = PlaceOf(name);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setParent(containerOf(p.container));
    widget->setGeometry(pixels(p.place));
  };

  place(frame2_, "Frame2");
  frame2_->setFont(SansFont(kSmallFontPoints, true));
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

    auto* option = new OptionButton(i, container, [this](int channel) { ChooseByKey(channel); });
    option->setObjectName(QStringLiteral("Option1_%1").arg(i));
    option->setGeometry(pixels(p.option));
    option->setFont(SansFont(kSmallFontPoints));
    SetColours(option, ToQColor(kWindowGrey), kBlackText);
    optionGroup_->addButton(option, i);
    options_[i] = option;

    QLineEdit* value = LockedBox(container);
    value->setObjectName(QStringLiteral("Text1_%1").arg(i));
    value->setGeometry(pixels(p.value));
    value->setFont(i == 65 ? NarrowFont(kSmallFontPoints) : SansFont(kSmallFontPoints));
    SetColours(value, ToQColor(kWindowGrey), i == 14 ? kGreyText : kBlackText);
    boxColours_[i] = kWindowGrey;
    values_[i] = value;

    auto* unit = new QLabel(container);
    unit->setObjectName(QStringLiteral("Label2_%1").arg(i));
    unit->setGeometry(pixels(p.unit));
    unit->setFont(SansFont(kSmallFontPoints));
    SetColours(unit, ToQColor(kWindowGrey), kBlackText);
    units_[i] = unit;
  }
  connect(optionGroup_, &QButtonGroup::idClicked, this, &ViewWidget::channelClicked);

  chart_ = new QtChart();
  place(chart_, "MSChart1");
  chart_->setFont(SansFont(kSmallFontPoints));
  chart_->setToolTip(QStringLiteral("graphical value"));

  check1_ = new QCheckBox(QStringLiteral("B"));
  place(check1_, "Check1");
  check1_->setFont(SansFont(kSmallFontPoints));
  check1_->setChecked(true);
  // It sits on the chart's lower right corner: above it, on the window's grey, with the
  // label close to the box so that "B" fits the classic 375 twips.
  check1_->raise();
  check1_->setAutoFillBackground(true);
  check1_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  connect(check1_, &QCheckBox::clicked, this, &ViewWidget::barsClicked);

  label6Widget_ = new QLabel();
  place(label6Widget_, "Label6");
  label6Widget_->setFont(SansFont(kSmallFontPoints, true));
  SetColours(label6Widget_, ToQColor(kWindowGrey), kNavyText);

  label4_ = new QLabel(QStringLiteral("RX Time"));
  place(label4_, "Label4");

  label5Widget_ = new QLabel();
  place(label5Widget_, "Label5");
  label5Widget_->setFont(SansFont(kSmallFontPoints, true));

  command1_ = new QPushButton(QStringLiteral("S"));
  place(command1_, "Command1");
  connect(command1_, &QPushButton::clicked, this, &ViewWidget::snapshotClicked);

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
          [this](int shown) { emit positionChosen(PositionOf(shown)); });

  // The paging keys work wherever the focus is in the window, except that a text box keeps
  // Home and End for its own cursor.
  const std::array<std::pair<int, QAbstractSlider::SliderAction>, 4> pagingKeys{{
      {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
      {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
      {Qt::Key_Home, QAbstractSlider::SliderToMinimum},
      {Qt::Key_End, QAbstractSlider::SliderToMaximum},
  }};
  for (const auto& [key, action] : pagingKeys) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, hScroll1_,
            [this, sliderAction = action] { hScroll1_->triggerAction(sliderAction); });
  }
}

void ViewWidget::ChooseByKey(int channel) {
  QRadioButton* option = options_.at(channel);
  option->setFocus(Qt::TabFocusReason);
  option->click();
}

int ViewWidget::PositionOf(int shown) const {
  return mirrored_ ? shownMin_ + shownMax_ - shown : shown;
}

void ViewWidget::ShowPosition(int min, int max, int value) {
  // A maximum below the minimum turns the bar round: the minimum stays at the left end and
  // the right arrow steps towards the maximum. Qt's range always rises to the right, so
  // such a position is shown mirrored within it.
  mirrored_ = max < min;
  shownMin_ = std::min(min, max);
  shownMax_ = std::max(min, max);
  const QSignalBlocker blocker(hScroll1_);
  hScroll1_->setRange(shownMin_, shownMax_);
  hScroll1_->setValue(mirrored_ ? shownMin_ + shownMax_ - value : value);
}

std::string ViewWidget::ChannelCaption(int channel) const { return optionCaptions_.at(channel); }

void ViewWidget::SetChannelCaption(int channel, const std::string& text) {
  optionCaptions_.at(channel) = text;
  options_[channel]->setText(Shown(text));
}

std::string ViewWidget::UnitCaption(int channel) const { return unitCaptions_.at(channel); }

void ViewWidget::SetUnitCaption(int channel, const std::string& text) {
  unitCaptions_.at(channel) = text;
  units_[channel]->setText(Shown(text));
}

std::string ViewWidget::ValueBoxText(int channel) const { return valueTexts_.at(channel); }

void ViewWidget::SetValueBoxText(int channel, const std::string& text) {
  std::string& current = valueTexts_.at(channel);
  if (current == text) return;
  current = text;
  values_[channel]->setText(Shown(text));
  values_[channel]->setCursorPosition(0);
}

void ViewWidget::SetValueBoxColour(int channel, Rgb colour) {
  if (boxColours_.at(channel) == colour) return;
  boxColours_[channel] = colour;
  QPalette palette = values_[channel]->palette();
  palette.setColor(QPalette::Base, ToQColor(colour));
  values_[channel]->setPalette(palette);
}

void ViewWidget::SetChannelMarked(int channel, bool marked) {
  options_.at(channel)->setChecked(marked);
}

void ViewWidget::SetChartTitle(const std::string& text) {
  frame1Caption_ = text;
  frame1_->setTitle(Shown(text));
}

void ViewWidget::SetReceptionTime(const std::string& text) {
  label5_ = text;
  label5Widget_->setText(Shown(text));
}

void ViewWidget::SetBeaconText(const std::string& text) {
  label6_ = text;
  label6Widget_->setText(Shown(text));
}

void ViewWidget::SetPositionText(const std::string& text) {
  text2_ = text;
  const QString shown = Shown(text);
  // The box is as wide as the layout says; long counts get a narrower, then smaller face.
  text2Widget_->setFont(FittingFont(*text2Widget_, shown, font(), NarrowFont(kSmallFontPoints)));
  text2Widget_->setText(shown);
}

void ViewWidget::SetStatusText(const std::string& text) { SetStatusText(text, std::string()); }

void ViewWidget::SetStatusText(const std::string& text, const std::string& reason) {
  statusText_ = text;
  statusReason_ = reason;
  ShowStatus();
}

void ViewWidget::SetStatusSuffix(const QString& suffix, const QString& reason) {
  statusSuffix_ = suffix;
  suffixReason_ = reason;
  ShowStatus();
}

QString ViewWidget::ShownStatusText() const {
  QString shown = ShownPath(statusText_);
  if (!shown.isEmpty() && !statusSuffix_.isEmpty()) shown += QStringLiteral(" — ");
  shown += statusSuffix_;
  for (const QString& reason : {ShownPath(statusReason_), suffixReason_}) {
    if (reason.isEmpty()) continue;
    if (!shown.isEmpty()) shown += QStringLiteral("; ");
    shown += reason;
  }
  return shown;
}

void ViewWidget::ShowStatus() {
  const QString shown = ShownStatusText();
  text4_->setText(shown);
  text4_->setCursorPosition(0);
  text4_->setToolTip(ShowsWhole(*text4_, shown, text4_->font()) ? QString() : shown);
}

bool ViewWidget::BarsChosen() const { return check1_->isChecked(); }

ChartControl& ViewWidget::Chart() { return *chart_; }

void ViewWidget::SetBusyPointer(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  } else if (busyDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyDepth_;
  }
}

}  // namespace kelvor

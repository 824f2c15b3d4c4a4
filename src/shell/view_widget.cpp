// Builds the client area's controls from the layout tables and keeps every text it shows as
// the bytes it was given; user actions leave as signals for the main window to route.
#include "shell/view_widget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <functional>
#include <utility>

#include "platform/chart_control.h"
#include "qt/qt_chart.h"
#include "qt/qt_colour.h"
#include "qt/qt_text.h"
#include "shell/fonts.h"
#include "shell/frame_box.h"
#include "shell/grid_navigation.h"
#include "shell/text_fit.h"

namespace kelvor::shell {

namespace {

constexpr QColor kGreyText(128, 128, 128);
constexpr QColor kNavyText(0, 0, 128);
constexpr QColor kBlackText(0, 0, 0);
constexpr double kChartFramePoints = 9.75;
// The position text is never made smaller than this.
constexpr double kSmallestPositionPoints = 7.5;

// Texts from frames are shown through Windows-1252. A control reads its text up to the
// first NUL, as Windows text controls do; the bytes themselves stay whole.
QString Shown(const std::string& bytes) {
  return qt::FromWindows1252(std::string_view(bytes).substr(0, bytes.find('\0')));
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
  OptionButton(int channel, QWidget* parent, std::function<void(int)> choose,
               std::function<void(int)> askLimits)
      : QRadioButton(parent),
        channel_(channel),
        choose_(std::move(choose)),
        askLimits_(std::move(askLimits)) {}

 protected:
  void nextCheckState() override { setChecked(true); }

  void contextMenuEvent(QContextMenuEvent* event) override {
    askLimits_(channel_);
    event->accept();
  }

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
  std::function<void(int)> askLimits_;
};

// The scroll bar, which Tab reaches: Left and Right step it as its arrows do (Qt's bar
// steps with Up and Down only).
class PositionBar final : public QScrollBar {
 public:
  PositionBar() : QScrollBar(Qt::Horizontal) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
      triggerAction(event->key() == Qt::Key_Left ? SliderSingleStepSub : SliderSingleStepAdd);
      event->accept();
      return;
    }
    QScrollBar::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    // The styles draw no focus on a scroll bar: a dotted frame on the thumb shows that Tab
    // stopped here, in black as on the window's fixed grey.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(thumb.adjusted(2, 2, -3, -3));
  }
};

// "#n / N" with n as wide as the count: "#N / N" (digits are equally wide in the window's
// face). Any other text is its own widest.
QString WidestPositionText(const QString& shown) {
  const QString separator = QStringLiteral(" / ");
  const qsizetype at = shown.indexOf(separator);
  if (!shown.startsWith(u'#') || at < 0) return shown;
  const QString count = shown.mid(at + separator.size());
  return u'#' + count + separator + count;
}

// A locked text box: selectable, never editable.
QLineEdit* LockedBox(QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setReadOnly(true);
  return box;
}

}  // namespace

ViewWidget::ViewWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1Client"));
  SetColours(this, qt::ToQColor(platform::kWindowGrey), kBlackText);
  setFont(SansFont(kSmallFontPoints));
  setAutoFillBackground(true);
  BuildControls();
}

ViewWidget::~ViewWidget() {
  while (busyDepth_ > 0) SetBusyPointer(false);
}

void ViewWidget::BuildControls() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpiX_ = screen->logicalDotsPerInchX();
    dpiY_ = screen->logicalDotsPerInchY();
  }
  setFixedSize(TwipsToPixels(kClientWidth, dpiX_), TwipsToPixels(kClientHeight, dpiY_));

  valueFont_ = SansFont(kSmallFontPoints);
  narrowFont_ = NarrowFont(kSmallFontPoints);
  BuildFrames();
  optionGroup_ = new QButtonGroup(this);
  optionGroup_->setExclusive(false);
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) BuildChannel(channel);
  connect(optionGroup_, &QButtonGroup::idClicked, this, &ViewWidget::channelClicked);
  BuildChart();
  BuildBeaconLabels();
  BuildStatusRow();
  AddPagingKeys();
  OrderTabsByPlace();
}

QRect ViewWidget::Pixels(const TwipRect& r) const {
  return QRect(TwipsToPixels(r.left, dpiX_), TwipsToPixels(r.top, dpiY_),
               TwipsToPixels(r.width, dpiX_), TwipsToPixels(r.height, dpiY_));
}

QWidget* ViewWidget::ContainerOf(Container container) {
  switch (container) {
    case Container::Frame1:
      return chartFrame_;
    case Container::Frame2:
      return gridFrame_;
    case Container::Window:
      break;
  }
  return this;
}

void ViewWidget::Place(QWidget* widget, const char* name) {
  const ControlPlace& p = PlaceOf(name);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setParent(ContainerOf(p.container));
  widget->setGeometry(Pixels(p.place));
}

void ViewWidget::BuildFrames() {
  // Both exist before either is placed: a frame's place may be inside the other's.
  gridFrame_ = new FrameBox(QStringLiteral("Beacon"), this);
  chartFrame_ = new FrameBox(this);

  Place(gridFrame_, "Frame2");
  gridFrame_->setFont(SansFont(kSmallFontPoints, true));
  // The group box draws its title in the window-text colour; the controls inside set
  // their own colours so that only the title turns grey.
  SetColours(gridFrame_, qt::ToQColor(platform::kWindowGrey), kGreyText);

  Place(chartFrame_, "Frame1");
  chartFrame_->setFont(SansFont(kChartFramePoints, true));
}

void ViewWidget::BuildChannel(int channel) {
  const ChannelPlace p = PlaceOfChannel(channel);
  QWidget* container = ContainerOf(p.container);

  auto* option = new OptionButton(
      channel, container, [this](int chosen) { ChooseByKey(chosen); },
      [this](int asked) { emit limitsRequested(asked); });
  option->setObjectName(QStringLiteral("Option1_%1").arg(channel));
  option->setGeometry(Pixels(p.option));
  option->setFont(SansFont(kSmallFontPoints));
  SetColours(option, qt::ToQColor(platform::kWindowGrey), kBlackText);
  optionGroup_->addButton(option, channel);
  options_[channel] = option;

  const ValueBoxLook look = LookOfValueBox(channel);
  QLineEdit* value = LockedBox(container);
  value->setObjectName(QStringLiteral("Text1_%1").arg(channel));
  value->setGeometry(Pixels(p.value));
  value->setFont(look.face == ValueFace::Narrow ? narrowFont_ : valueFont_);
  SetColours(value, qt::ToQColor(platform::kWindowGrey), look.greyText ? kGreyText : kBlackText);
  boxColours_[channel] = platform::kWindowGrey;
  values_[channel] = value;

  auto* unit = new QLabel(container);
  unit->setObjectName(QStringLiteral("Label2_%1").arg(channel));
  unit->setGeometry(Pixels(p.unit));
  unit->setFont(SansFont(kSmallFontPoints));
  SetColours(unit, qt::ToQColor(platform::kWindowGrey), kBlackText);
  units_[channel] = unit;

  // A channel placed beyond the window's edge is never seen; hidden, it takes no focus
  // either, where Tab would otherwise leave the focus on nothing visible.
  if (!HasGridPlace(channel)) {
    for (QWidget* control : {static_cast<QWidget*>(option), static_cast<QWidget*>(value),
                             static_cast<QWidget*>(unit)}) {
      control->hide();
    }
  }
}

void ViewWidget::BuildChart() {
  chart_ = new qt::QtChart();
  Place(chart_, "MSChart1");
  chart_->setFont(SansFont(kSmallFontPoints));
  chart_->setToolTip(QStringLiteral("graphical value"));

  barsBox_ = new QCheckBox(QStringLiteral("B"));
  Place(barsBox_, "Check1");
  barsBox_->setFont(SansFont(kSmallFontPoints));
  barsBox_->setChecked(true);
  // It sits on the chart's lower right corner: above it, on the window's grey, with the
  // label close to the box so that "B" fits the classic 375 twips.
  barsBox_->raise();
  barsBox_->setAutoFillBackground(true);
  barsBox_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  // A widget with a style sheet takes the desktop theme's palette, not the window's: a
  // dark theme's light text would vanish on the window's grey.
  SetColours(barsBox_, qt::ToQColor(platform::kWindowGrey), kBlackText);
  connect(barsBox_, &QCheckBox::clicked, this, &ViewWidget::barsClicked);
  // The time labels end above it, so that it covers none of them, also when zoomed.
  chart_->KeepFootClear(chart_->geometry().bottom() + 1 - barsBox_->geometry().top());

  // "T" looks as "B" does and shares its row of the foot; it starts off, the beacon number
  // on the axis as ever.
  timeAxisBox_ = new QCheckBox(QStringLiteral("T"));
  Place(timeAxisBox_, "Check2");
  timeAxisBox_->setFont(SansFont(kSmallFontPoints));
  timeAxisBox_->raise();
  timeAxisBox_->setAutoFillBackground(true);
  timeAxisBox_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  SetColours(timeAxisBox_, qt::ToQColor(platform::kWindowGrey), kBlackText);
  connect(timeAxisBox_, &QCheckBox::clicked, this, &ViewWidget::timeAxisClicked);

  // Shown only while it has something to say, so that the beacon axis looks as ever.
  untimedLabel_ = new QLabel();
  Place(untimedLabel_, "Label7");
  untimedLabel_->setFont(SansFont(kSmallFontPoints));
  untimedLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetColours(untimedLabel_, qt::ToQColor(platform::kWindowGrey), kGreyText);
  untimedLabel_->setAutoFillBackground(true);
  untimedLabel_->raise();
  untimedLabel_->hide();
}

void ViewWidget::BuildBeaconLabels() {
  auto* label6 = new QLabel();
  beaconTextLabel_ = label6;
  Place(label6, "Label6");
  label6->setFont(SansFont(kSmallFontPoints, true));
  SetColours(label6, qt::ToQColor(platform::kWindowGrey), kNavyText);

  auto* label4 = new QLabel(QStringLiteral("RX Time"));
  receptionTimeCaption_ = label4;
  Place(label4, "Label4");
  SetColours(label4, qt::ToQColor(platform::kWindowGrey), kBlackText);

  auto* label5 = new QLabel();
  receptionTimeLabel_ = label5;
  Place(label5, "Label5");
  label5->setFont(SansFont(kSmallFontPoints, true));
  SetColours(label5, qt::ToQColor(platform::kWindowGrey), kBlackText);
}

void ViewWidget::BuildStatusRow() {
  snapshotButton_ = new QPushButton(QStringLiteral("S"));
  Place(snapshotButton_, "Command1");
  connect(snapshotButton_, &QPushButton::clicked, this, &ViewWidget::snapshotClicked);

  QLineEdit* text4 = LockedBox(nullptr);
  statusBox_ = text4;
  Place(text4, "Text4");
  text4->setFrame(false);
  SetColours(text4, qt::ToQColor(platform::kWindowGrey), kGreyText);

  QLineEdit* text2 = LockedBox(nullptr);
  positionBox_ = text2;
  Place(text2, "Text2");
  text2->setFrame(false);
  text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetColours(text2, qt::ToQColor(platform::kWindowGrey), kBlackText);

  positionBar_ = new PositionBar();
  Place(positionBar_, "HScroll1");
  positionBar_->setSingleStep(1);
  positionBar_->setPageStep(1);
  // Without tracking a dragged thumb reports nothing until it is released; arrows and
  // the track report at once.
  positionBar_->setTracking(false);
  // Reached with Tab (its arrow keys then step the position), not taken by a click, which
  // would pull the focus off the channel the arrow keys move from.
  positionBar_->setFocusPolicy(Qt::TabFocus);
  connect(positionBar_, &QScrollBar::valueChanged, this,
          [this](int shown) { emit positionChosen(PositionOf(shown)); });
}

void ViewWidget::AddPagingKeys() {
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
    connect(shortcut, &QShortcut::activated, positionBar_,
            [this, sliderAction = action] { positionBar_->triggerAction(sliderAction); });
  }
}

void ViewWidget::OrderTabsByPlace() {
  // Tab follows the window as it is read: row by row from the top, left to right within a
  // row (an option button before its value box), down to the scroll bar. Qt's own order
  // would be the order of creation: the channels by number, wherever they sit.
  QList<QWidget*> stops;
  for (QWidget* widget : findChildren<QWidget*>()) {
    if ((widget->focusPolicy() & Qt::TabFocus) != 0 && !widget->isHidden()) stops << widget;
  }
  const auto placeOf = [this](const QWidget* widget) { return widget->mapTo(this, QPoint()); };
  std::stable_sort(stops.begin(), stops.end(), [&](const QWidget* a, const QWidget* b) {
    const QPoint pa = placeOf(a), pb = placeOf(b);
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  for (qsizetype i = 1; i < stops.size(); ++i) setTabOrder(stops[i - 1], stops[i]);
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
  const QSignalBlocker blocker(positionBar_);
  positionBar_->setRange(shownMin_, shownMax_);
  positionBar_->setValue(mirrored_ ? shownMin_ + shownMax_ - value : value);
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
  FitValueBox(channel);
  QLineEdit* box = values_[channel];
  box->setText(Shown(text));
  box->setCursorPosition(0);
}

void ViewWidget::FitValueBox(int channel) {
  QLineEdit* box = values_[channel];
  // The widest values (an 11-character "-2147483648") take a narrower face, then a smaller
  // size, rather than losing their end; the others keep the box's own face. A value
  // outside red limits is bold, which may need the narrower face sooner.
  QFont regular = LookOfValueBox(channel).face == ValueFace::Narrow ? narrowFont_ : valueFont_;
  QFont narrow = narrowFont_;
  if (levels_[channel] == limits::LimitLevel::kRed) {
    regular.setBold(true);
    narrow.setBold(true);
  }
  const QFont fitting = FittingFont(*box, Shown(valueTexts_[channel]), regular, narrow);
  if (box->font() != fitting) box->setFont(fitting);
}

void ViewWidget::SetValueBoxLevel(int channel, limits::LimitLevel level) {
  if (levels_.at(channel) == level) return;
  levels_[channel] = level;
  QColor text = LookOfValueBox(channel).greyText ? kGreyText : kBlackText;
  if (level == limits::LimitLevel::kYellow) text = qt::ToQColor(platform::kDarkOrange);
  if (level == limits::LimitLevel::kRed) text = qt::ToQColor(platform::kRed);
  QPalette palette = values_[channel]->palette();
  palette.setColor(QPalette::Text, text);
  values_[channel]->setPalette(palette);
  FitValueBox(channel);
}

void ViewWidget::SetValueBoxColour(int channel, platform::Rgb colour) {
  if (boxColours_.at(channel) == colour) return;
  boxColours_[channel] = colour;
  QPalette palette = values_[channel]->palette();
  palette.setColor(QPalette::Base, qt::ToQColor(colour));
  values_[channel]->setPalette(palette);
}

void ViewWidget::SetChannelMarked(int channel, bool marked) {
  options_.at(channel)->setChecked(marked);
}

void ViewWidget::SetChartTitle(const std::string& text) {
  chartCaption_ = text;
  chartFrame_->setTitle(Shown(text));
}

void ViewWidget::SetReceptionTime(const std::string& text) {
  receptionTime_ = text;
  receptionTimeLabel_->setText(Shown(text));
}

void ViewWidget::SetBeaconText(const std::string& text) {
  beaconText_ = text;
  beaconTextLabel_->setText(Shown(text));
}

void ViewWidget::SetPositionText(const std::string& text) {
  positionText_ = text;
  const QString shown = Shown(text);
  const QString widest = WidestPositionText(shown);
  // The box is as wide as the layout says; a long count makes the window's face smaller.
  // The size is fitted to the widest text of the count, so that stepping through a batch
  // (from "#999 / 1000" to "#1000 / 1000") never changes the look of the text.
  const QRect place = Pixels(PlaceOf("Text2").place);
  const QRect statusPlace = Pixels(PlaceOf("Text4").place);
  const int gap = place.left() - statusPlace.right();
  QRect box = place;
  positionBox_->setGeometry(box);
  QFont fitting = FittingFont(*positionBox_, widest, font(), font());
  if (fitting.pointSizeF() < kSmallestPositionPoints) {
    // Smaller than this the digits are a few pixels high: the box takes what more room it
    // needs from the status line's end instead.
    fitting.setPointSizeF(kSmallestPositionPoints);
    const int leftmost = statusPlace.left() + gap;
    while (box.left() > leftmost && !ShowsWhole(*positionBox_, widest, fitting)) {
      box.setLeft(box.left() - 1);
      positionBox_->setGeometry(box);
    }
    // A little air, so that the first glyph's ink keeps off the box's edge.
    box.setLeft(std::max(leftmost, box.left() - 2));
    positionBox_->setGeometry(box);
  }
  QRect status = statusPlace;
  status.setRight(std::min(statusPlace.right(), box.left() - gap));
  if (statusBox_->geometry() != status) {
    statusBox_->setGeometry(status);
    ShowStatus();  // whether the whole line needs its tooltip depends on the width
  }
  positionBox_->setFont(fitting);
  positionBox_->setText(shown);
}

void ViewWidget::SetStatusText(const std::string& text) { SetStatusText(text, std::string()); }

void ViewWidget::SetStatusText(const std::string& text, const std::string& reason) {
  statusText_ = text;
  statusReason_ = reason;
  ShowStatus();
}

void ViewWidget::SetLimitsNote(const std::string& text) {
  if (limitsNote_ == text) return;
  limitsNote_ = text;
  ShowStatus();
}

void ViewWidget::SetStatusSuffix(const QString& suffix, const QString& reason) {
  statusSuffix_ = suffix;
  suffixReason_ = reason;
  ShowStatus();
}

QString ViewWidget::ShownStatusText() const {
  QString shown = ShownPath(statusText_);
  for (const QString& part : {QString::fromStdString(limitsNote_), statusSuffix_}) {
    if (!shown.isEmpty() && !part.isEmpty()) shown += QStringLiteral(" — ");
    shown += part;
  }
  for (const QString& reason : {ShownPath(statusReason_), suffixReason_}) {
    if (reason.isEmpty()) continue;
    if (!shown.isEmpty()) shown += QStringLiteral("; ");
    shown += reason;
  }
  return shown;
}

void ViewWidget::ShowStatus() {
  const QString shown = ShownStatusText();
  statusBox_->setText(shown);
  statusBox_->setCursorPosition(0);
  statusBox_->setToolTip(ShowsWhole(*statusBox_, shown, statusBox_->font()) ? QString() : shown);
}

bool ViewWidget::BarsChosen() const { return barsBox_->isChecked(); }

bool ViewWidget::TimeAxisChosen() const { return timeAxisBox_->isChecked(); }

void ViewWidget::SetUntimedNote(const std::string& text) {
  untimedNote_ = text;
  untimedLabel_->setText(Shown(text));
  untimedLabel_->setVisible(!text.empty());
}

platform::ChartControl& ViewWidget::Chart() { return *chart_; }

void ViewWidget::SetBusyPointer(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  } else if (busyDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyDepth_;
  }
}

ClientScroller::ClientScroller(ViewWidget* client) {
  setObjectName(QStringLiteral("ClientScroller"));
  // Tab goes through the controls; a control it reaches out of view is scrolled to.
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(false);
  setWidget(client);
  // Beyond the client's edge the window's own grey, not the style's darker shade.
  setBackgroundRole(QPalette::Window);
  viewport()->setBackgroundRole(QPalette::Window);
}

void ClientScroller::SetRoom(QSize room) {
  room_ = room;
  updateGeometry();
}

QSize ClientScroller::sizeHint() const {
  const QSize client = widget() != nullptr ? widget()->size() : QSize();
  if (room_.isEmpty()) return client;
  return ScrolledClientSize(client, room_, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

QSize ScrolledClientSize(QSize client, QSize room, int bar) {
  bool across = client.width() > room.width();
  const bool down = client.height() + (across ? bar : 0) > room.height();
  across = across || client.width() + (down ? bar : 0) > room.width();
  return QSize(std::min(room.width(), client.width() + (down ? bar : 0)),
               std::min(room.height(), client.height() + (across ? bar : 0)));
}

void FitToScreen(QMainWindow& window, ClientScroller& scroller, const QRect& free) {
  // What the window adds around the client area: the frame (once the window manager has
  // drawn it) and the menu bar.
  const QSize frame = window.frameGeometry().size() - window.size();
  const QSize around = window.size() - scroller.size() + frame;
  scroller.SetRoom(free.size() - around);
  window.adjustSize();
  QRect placed = window.frameGeometry();
  placed.moveCenter(free.center());
  placed.moveLeft(std::max(placed.left(), free.left()));
  placed.moveTop(std::max(placed.top(), free.top()));
  window.move(placed.topLeft());
}

}  // namespace kelvor::shell

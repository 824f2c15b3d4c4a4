// The main window's client area on Qt: the channel grid, the labels, the history chart, the
// status line and the position scroll bar, as the view logic sees them (ViewWindow).
#pragma once

#include <QFont>
#include <QScrollArea>
#include <QWidget>
#include <array>
#include <string>

#include "beacon/beacon_store.h"
#include "presentation/view_window.h"
#include "shell/window_layout.h"

class QButtonGroup;
class QMainWindow;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace kelvor::qt {
class QtChart;
}

namespace kelvor::shell {

class ViewWidget final : public QWidget, public presentation::ViewWindow {
  Q_OBJECT

 public:
  // Builds the controls from the layout tables at the screen's resolution.
  explicit ViewWidget(QWidget* parent = nullptr);
  ~ViewWidget() override;

  // Shows the position model's range and value on the scroll bar; tells nobody.
  void ShowPosition(int min, int max, int value);

  // ViewWindow
  std::string ChannelCaption(int channel) const override;
  void SetChannelCaption(int channel, const std::string& text) override;
  std::string UnitCaption(int channel) const override;
  void SetUnitCaption(int channel, const std::string& text) override;
  std::string ValueBoxText(int channel) const override;
  void SetValueBoxText(int channel, const std::string& text) override;
  void SetValueBoxColour(int channel, platform::Rgb colour) override;
  void SetChannelMarked(int channel, bool marked) override;
  void SetValueBoxLevel(int channel, limits::LimitLevel level) override;
  void SetChartTitle(const std::string& text) override;
  void SetReceptionTime(const std::string& text) override;
  void SetBeaconText(const std::string& text) override;
  void SetPositionText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetLimitsNote(const std::string& text) override;
  bool BarsChosen() const override;
  bool TimeAxisChosen() const override;
  void SetUntimedNote(const std::string& text) override;
  platform::ChartControl& Chart() override;
  void SetBusyPointer(bool busy) override;

  // The texts as last set (bytes), and the box colours.
  const std::string& ChartCaption() const { return chartCaption_; }
  const std::string& ReceptionTime() const { return receptionTime_; }
  const std::string& BeaconText() const { return beaconText_; }
  const std::string& PositionText() const { return positionText_; }
  const std::string& StatusText() const { return statusText_; }
  const std::string& UntimedNote() const { return untimedNote_; }
  // A status text with a reason that explains it (a live reception's lost connection or
  // failing recording); SetStatusText sets one without.
  void SetStatusText(const std::string& text, const std::string& reason);
  // A second part of the status line that lasts across status texts (the forwarding
  // counts), with its own reason (the newest refusal): shown after whatever the last status
  // text was, with " — " between them.
  void SetStatusSuffix(const QString& suffix, const QString& reason = QString());
  // The status line as shown: the last status text, the limits note, the suffix, then both
  // reasons, each after "; ". The counts come first: the box shows the line's start, and a long
  // reason is cut off at the end, never the counts.
  QString ShownStatusText() const;
  platform::Rgb ValueBoxColour(int channel) const { return boxColours_.at(channel); }

  // The controls, named after what they show; their names on the form are in the layout.
  QRadioButton* ChannelOption(int channel) const { return options_.at(channel); }
  QLineEdit* ValueBox(int channel) const { return values_.at(channel); }
  QLabel* UnitLabel(int channel) const { return units_.at(channel); }
  QGroupBox* ChartFrame() const { return chartFrame_; }
  QGroupBox* GridFrame() const { return gridFrame_; }
  qt::QtChart* ChartWidget() const { return chart_; }
  QCheckBox* BarsBox() const { return barsBox_; }
  QCheckBox* TimeAxisBox() const { return timeAxisBox_; }
  QLabel* UntimedLabel() const { return untimedLabel_; }
  QLabel* ReceptionTimeCaption() const { return receptionTimeCaption_; }
  QLabel* ReceptionTimeLabel() const { return receptionTimeLabel_; }
  QLabel* BeaconTextLabel() const { return beaconTextLabel_; }
  QPushButton* SnapshotButton() const { return snapshotButton_; }
  QLineEdit* PositionBox() const { return positionBox_; }
  QLineEdit* StatusBox() const { return statusBox_; }
  QScrollBar* PositionScrollBar() const { return positionBar_; }

 signals:
  // A channel's option button was clicked (also when it was marked already).
  void channelClicked(int channel);
  // "B" changed its state.
  void barsClicked();
  // "T" changed its state.
  void timeAxisClicked();
  // The limits of this channel were asked for (a right-click on its name).
  void limitsRequested(int channel);
  // "S" was clicked.
  void snapshotClicked();
  // The user completed a move of the scroll bar to this position.
  void positionChosen(int position);

 private:
  void ShowStatus();
  void BuildControls();
  // The pieces BuildControls puts together, in the order the controls stack.
  void BuildFrames();
  void BuildChannel(int channel);
  void BuildChart();
  void BuildBeaconLabels();
  void BuildStatusRow();
  void AddPagingKeys();
  void OrderTabsByPlace();
  // A layout rectangle in pixels at the screen's resolution.
  QRect Pixels(const TwipRect& twips) const;
  QWidget* ContainerOf(Container container);
  // Names the control as the layout does and puts it in its place there.
  void Place(QWidget* widget, const char* name);
  // Focuses a channel's option button and clicks it.
  void ChooseByKey(int channel);
  // The value box's face for its text and limit level, fitted to the text shown.
  void FitValueBox(int channel);
  // The position a value of the Qt scroll bar stands for.
  int PositionOf(int shown) const;

  double dpiX_ = 96.0, dpiY_ = 96.0;
  // The value boxes' faces, looked up once: a value that does not fit is fitted anew.
  QFont valueFont_, narrowFont_;
  int busyDepth_ = 0;
  bool mirrored_ = false;
  int shownMin_ = 0, shownMax_ = 0;

  std::array<QRadioButton*, beacon::kChannelCount> options_{};
  std::array<QLineEdit*, beacon::kChannelCount> values_{};
  std::array<QLabel*, beacon::kChannelCount> units_{};
  QButtonGroup* optionGroup_ = nullptr;
  QGroupBox* chartFrame_ = nullptr;
  QGroupBox* gridFrame_ = nullptr;
  qt::QtChart* chart_ = nullptr;
  QCheckBox* barsBox_ = nullptr;
  QCheckBox* timeAxisBox_ = nullptr;
  QLabel* untimedLabel_ = nullptr;
  QLabel* receptionTimeCaption_ = nullptr;
  QLabel* receptionTimeLabel_ = nullptr;
  QLabel* beaconTextLabel_ = nullptr;
  QPushButton* snapshotButton_ = nullptr;
  QLineEdit* positionBox_ = nullptr;
  QLineEdit* statusBox_ = nullptr;
  QScrollBar* positionBar_ = nullptr;

  std::array<std::string, beacon::kChannelCount> optionCaptions_;
  std::array<std::string, beacon::kChannelCount> unitCaptions_;
  std::array<std::string, beacon::kChannelCount> valueTexts_;
  std::array<platform::Rgb, beacon::kChannelCount> boxColours_{};
  std::array<limits::LimitLevel, beacon::kChannelCount> levels_{};
  std::string chartCaption_, receptionTime_, beaconText_, positionText_, statusText_, statusReason_;
  std::string untimedNote_, limitsNote_;
  QString statusSuffix_, suffixReason_;
};

// The client area in the main window: the whole of it, unscrolled, on a screen it fits;
// on a smaller one (a laptop's 600 lines, a screen scaled by 2) as much as fits, with scroll
// bars to reach the rest.
class ClientScroller final : public QScrollArea {
 public:
  explicit ClientScroller(ViewWidget* client);
  // The room the window leaves it; an empty size for no bound.
  void SetRoom(QSize room);
  QSize sizeHint() const override;

 private:
  QSize room_;
};

// The scroller's size for a client of `client` pixels in `room`, scroll bars of `bar`
// pixels taken where they are needed.
QSize ScrolledClientSize(QSize client, QSize room, int bar);

// Sizes the window's client area for a screen's free area and places the window there:
// centred along each side it fits, from the area's top or left where it does not, so that
// its menu bar and top-left always stay on the screen.
void FitToScreen(QMainWindow& window, ClientScroller& scroller, const QRect& free);

}  // namespace kelvor::shell

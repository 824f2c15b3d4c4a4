// Form1: the channel grid, the history chart, the labels, the status line, the position
// scroll bar and the menus, mapped onto the view logic, the batch load and the reports.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/batch_load.h"
#include "app/program_state.h"
#include "beacon/beacon_store.h"
#include "platform/message_box.h"
#include "presentation/beacon_view.h"
#include "presentation/view_window.h"
#include "shell/info_window.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace kelvor {

class QtChart;

class MainWindow final : public QMainWindow,
                         public ViewWindow,
                         public BatchHost,
                         public MessageBoxHost {
 public:
  // The file-open dialog as the batch load sees it; tests hand in a scripted one.
  using OpenDialog = std::function<OpenDialogResult()>;

  // Builds the controls from the layout tables and runs the start-up sequence.
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  ProgramState& State() { return state_; }
  BeaconView& View() { return *view_; }

  void SetOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }
  // nullptr shows real message boxes.
  void SetMessageBoxHost(MessageBoxHost* host) { messages_ = host; }

  // Menu and button commands.
  void MenuFileOpen_Click();
  void MenuFileExit_Click();
  void WriteCSVFile_Click();
  void WriteTLMFile_Click();
  void MnuInfo_Click();
  void Command1_Click();
  bool BatchRunning() const { return batchRunning_; }

  // ViewWindow
  std::string ChannelCaption(int channel) const override;
  void SetChannelCaption(int channel, const std::string& text) override;
  std::string UnitCaption(int channel) const override;
  void SetUnitCaption(int channel, const std::string& text) override;
  std::string ValueBoxText(int channel) const override;
  void SetValueBoxText(int channel, const std::string& text) override;
  void SetValueBoxColour(int channel, Rgb colour) override;
  void SetChannelMarked(int channel, bool marked) override;
  void SetChartTitle(const std::string& text) override;
  void SetReceptionTime(const std::string& text) override;
  void SetBeaconText(const std::string& text) override;
  void SetPositionText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  bool BarsChosen() const override;
  ChartControl& Chart() override;
  void SetBusyPointer(bool busy) override;

  // BatchHost
  OpenDialogResult ShowOpenDialog() override;
  void ProcessPendingEvents() override;

  // MessageBoxHost: real boxes unless a host was set.
  void ShowMessage(const std::string& text, MessageIcon icon, const std::string& title) override;

  // The texts as last set (bytes), and the box colours.
  const std::string& Frame1Caption() const { return frame1Caption_; }
  const std::string& Label5Text() const { return label5_; }
  const std::string& Label6Text() const { return label6_; }
  const std::string& Text2Text() const { return text2_; }
  const std::string& StatusText() const { return statusText_; }
  Rgb ValueBoxColour(int channel) const { return boxColours_.at(channel); }

  // The controls, by their names on the form.
  QWidget* Client() const { return client_; }
  QRadioButton* Option1(int channel) const { return options_.at(channel); }
  QLineEdit* Text1(int channel) const { return values_.at(channel); }
  QLabel* Label2(int channel) const { return units_.at(channel); }
  QGroupBox* Frame1() const { return frame1_; }
  QGroupBox* Frame2() const { return frame2_; }
  QtChart* MSChart1() const { return chart_; }
  QCheckBox* Check1() const { return check1_; }
  QLabel* Label4() const { return label4_; }
  QLabel* Label5() const { return label5Widget_; }
  QLabel* Label6() const { return label6Widget_; }
  QPushButton* Command1() const { return command1_; }
  QLineEdit* Text2() const { return text2Widget_; }
  QLineEdit* Text4() const { return text4_; }
  QScrollBar* HScroll1() const { return hScroll1_; }
  QAction* MenuFileOpen() const { return menuFileOpen_; }
  QAction* MenuFileExit() const { return menuFileExit_; }
  QAction* WriteCSVFile() const { return writeCSVFile_; }
  QAction* WriteTLMFile() const { return writeTLMFile_; }
  QAction* MnuInfo() const { return mnuInfo_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void Startup();
  void ShowScrollBarModel();
  MessageBoxHost& Messages();

  ProgramState state_;
  std::unique_ptr<BeaconView> view_;
  char decimalSeparator_;
  OpenDialog openDialog_;
  MessageBoxHost* messages_ = nullptr;
  bool batchRunning_ = false;
  bool centred_ = false;
  InfoWindowHost info_;
  int busyDepth_ = 0;

  QWidget* client_ = nullptr;
  std::array<QRadioButton*, kChannelCount> options_{};
  std::array<QLineEdit*, kChannelCount> values_{};
  std::array<QLabel*, kChannelCount> units_{};
  QButtonGroup* optionGroup_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame2_ = nullptr;
  QtChart* chart_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QLabel* label4_ = nullptr;
  QLabel* label5Widget_ = nullptr;
  QLabel* label6Widget_ = nullptr;
  QPushButton* command1_ = nullptr;
  QLineEdit* text2Widget_ = nullptr;
  QLineEdit* text4_ = nullptr;
  QScrollBar* hScroll1_ = nullptr;
  QAction* menuFileOpen_ = nullptr;
  QAction* menuFileExit_ = nullptr;
  QAction* writeCSVFile_ = nullptr;
  QAction* writeTLMFile_ = nullptr;
  QAction* mnuInfo_ = nullptr;

  std::array<std::string, kChannelCount> optionCaptions_;
  std::array<std::string, kChannelCount> unitCaptions_;
  std::array<std::string, kChannelCount> valueTexts_;
  std::array<Rgb, kChannelCount> boxColours_{};
  std::string frame1Caption_, label5_, label6_, text2_, statusText_;
};

}  // namespace kelvor

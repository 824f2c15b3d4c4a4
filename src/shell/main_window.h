// Form1: the menus, the commands, start-up, dialogs and messages around the client area
// (ViewWidget), routed to the view logic, the batch load and the reports.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/batch_load.h"
#include "app/program_state.h"
#include "app/read_progress.h"
#include "archive/archive.h"
#include "beacon/beacon_store.h"
#include "forward/forwarder.h"
#include "forward/forwarding_observer.h"
#include "forward/forwarding_status.h"
#include "limits/limit_set.h"
#include "platform/message_box.h"
#include "presentation/beacon_view.h"
#include "reports/reports.h"
#include "shell/info_window.h"
#include "shell/live_reception.h"
#include "shell/receive_dialog.h"
#include "shell/snapshot.h"
#include "shell/statistics_dialogs.h"
#include "shell/view_widget.h"

class QAction;
class QDialog;
class QMenu;

namespace kelvor::shell {

class MainWindow final : public QMainWindow,
                         public app::BatchHost,
                         public platform::MessageBoxHost {
 public:
  // The file-open dialog as the batch load sees it; tests hand in a scripted one.
  using OpenDialog = std::function<platform::OpenDialogResult()>;
  // The "Receive from TNC…" dialog: the choices, or nothing when cancelled.
  using ReceiveDialogFn = std::function<std::optional<ReceiveChoices>()>;
  // The "Forwarding…" dialog: the settings as saved on OK, or nothing when cancelled.
  using ForwardingDialogFn = std::function<std::optional<sids::ForwardSettings>()>;
  // The "Open from archive…" dialog over the open archive: the range, or nothing when
  // cancelled.
  using ArchiveRangeDialogFn = std::function<std::optional<archive::Range>(archive::Archive&)>;

  // Builds the controls from the layout tables and runs the start-up sequence.
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  app::ProgramState& State() { return state_; }
  presentation::BeaconView& View() { return *view_; }

  void SetOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }
  void SetReceiveDialog(ReceiveDialogFn dialog) { receiveDialog_ = std::move(dialog); }
  void SetForwardingDialog(ForwardingDialogFn dialog) { forwardingDialog_ = std::move(dialog); }
  void SetArchiveRangeDialog(ArchiveRangeDialogFn dialog) {
    archiveRangeDialog_ = std::move(dialog);
  }
  // The live reception's refresh interval, reconnect pauses and clock, for the next start.
  void SetLiveTiming(LiveTiming timing) { liveTiming_ = std::move(timing); }
  // What File -> Exit runs once the windows are closed; by default it ends the process.
  void SetProgramEnd(std::function<void()> end) { programEnd_ = std::move(end); }
  // Reads the limits from path and shows them; edits are saved there. Start-up reads the
  // user's limits.ini; `kelvor1 --limits FILE` names another.
  void UseLimitsFile(const std::string& path);
  const limits::LimitSet& Limits() const { return limits_; }
  const std::string& LimitsPath() const { return limitsPath_; }
  // Edits the channel's limits in the Limits dialog, which saves them; false when cancelled
  // (a failed save keeps the dialog open and says why).
  bool EditLimits(int channel);

  // Starts the converter for "S"; tests hand in one that records.
  void SetConverterLauncher(ConverterLauncher launch) { launchConverter_ = std::move(launch); }

  // Reads these files as one batch, exactly as "Open Kissfile" with this selection would:
  // the files named on the command line. Relative paths count from the current folder.
  void OpenFiles(const std::vector<std::string>& paths);
  // nullptr shows real message boxes.
  void SetMessageBoxHost(platform::MessageBoxHost* host) { messages_ = host; }

  // The commands of the menus and the snapshot button, by what they do.
  void OpenKissfiles();
  // Starts a reception from the dialog's choices, or stops the running one.
  void ReceiveOrStop();
  void EditForwarding();
  // Each capture chosen into the archive, off the window's thread, with Cancel.
  void AddToArchive();
  // A range of the archive, chosen in its dialog, written as a capture and opened as the
  // batch; written off the window's thread, with Cancel.
  void OpenFromArchive();
  void ShowSatnogsImport();
  void ExitProgram();
  void SaveCsvFile();
  void SaveTlmFile();
  void SaveAnalysisCsv();
  void ShowInfo();
  void EditSelectedChannelLimits() { EditLimits(view_->SelectedChannel()); }
  // The batch's statistics and health in windows of their own; without a batch the status
  // line says there is no input file.
  void ShowChannelStatistics();
  void ShowCaptureHealth();
  void TakeSnapshot();
  // How long a file is read before its progress shows in the status line, and archive
  // work runs before its progress window with Cancel shows.
  void SetReadProgressDelay(std::chrono::milliseconds delay) { readProgressDelay_ = delay; }

  // Live reception, as "Receive from TNC…" and "Stop receiving" run it. Starting fails,
  // with the reason on the status line, when the recording cannot be opened.
  bool StartReceiving(const ReceiveChoices& choices);
  void StopReceiving();
  bool Receiving() const { return live_ && live_->Receiving(); }
  // The running (or last) reception; null before the first start.
  LiveReception* Live() const { return live_.get(); }

  // Forwarding as these settings say: started, restarted with changed settings, or
  // stopped. Settings that are on but incomplete stop it and the status line says what
  // is missing. Returns whether forwarding runs now.
  bool ApplyForwarding(const sids::ForwardSettings& settings);
  // The running forwarder; null while forwarding is off.
  forward::Forwarder* Forwarder() const { return forwarder_.get(); }

  // BatchHost
  platform::OpenDialogResult ShowOpenDialog() override;
  void ProcessPendingEvents() override;
  // Every beacon of a batch with a known reception time goes to the forwarder, if one runs.
  app::FrameObserver* Observer() override { return forwardingObserver_.get(); }

  // MessageBoxHost: real boxes unless a host was set.
  void ShowMessage(const std::string& text, platform::MessageIcon icon,
                   const std::string& title) override;

  // The client area with the controls, which also holds the texts as last set.
  ViewWidget* Client() const { return client_; }
  // The menu items, by their names on the form.
  QAction* MenuFileOpen() const { return menuFileOpen_; }
  QAction* MenuFileReceive() const { return menuFileReceive_; }
  QAction* MenuFileForwarding() const { return menuFileForwarding_; }
  QAction* MenuFileArchiveAdd() const { return menuFileArchiveAdd_; }
  QAction* MenuFileArchiveOpen() const { return menuFileArchiveOpen_; }
  QAction* MenuFileSatnogsImport() const { return menuFileSatnogsImport_; }
  QAction* MenuFileExit() const { return menuFileExit_; }
  QAction* WriteCSVFile() const { return writeCSVFile_; }
  QAction* WriteTLMFile() const { return writeTLMFile_; }
  QAction* WriteAnalysisCSV() const { return writeAnalysisCSV_; }
  QAction* MnuInfo() const { return mnuInfo_; }
  QAction* MenuChannelLimits() const { return menuChannelLimits_; }
  QAction* MenuChannelStatistics() const { return channelStatistics_; }
  QAction* MenuCaptureHealth() const { return captureHealth_; }
  // The windows those items showed last; null before, or once closed.
  StatisticsDialog* StatisticsWindow() const { return statisticsWindow_.data(); }
  HealthDialog* HealthWindow() const { return healthWindow_.data(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenus();
  void BuildChannelMenu();
  void BuildStatisticsItems(QMenu* menu);
  // Saves the channel's limits into the limits file and shows them; the reason, also on
  // the status line, when they could not be saved, else empty.
  std::string SaveLimits(int channel, const limits::ChannelLimits& chosen);
  // The batch is the archive range last opened, whose origins hold for it.
  bool ShowingArchiveRange() const;
  void Startup();
  void ShowScrollBarModel();
  std::optional<ReceiveChoices> ShowReceiveDialog();
  void ShowReceiving(bool receiving);
  std::optional<sids::ForwardSettings> ShowForwardingDialog();
  void StopForwarding();
  void ShowForwardingStatus();
  // A batch or reception begins: the forwarding counts start at 0 for it.
  void RestartForwardingStatus();
  platform::MessageBoxHost& Messages();
  // Called by work at the points where it may stop: throws once Cancel was pressed.
  using CancelPoint = std::function<void()>;
  using AsideWork = std::function<void(const CancelPoint& stopIfCancelled)>;
  // Runs work on the thread pool; the window stays in use meanwhile, but no other file
  // command starts. progress, the status line's text, shows there and, from the read
  // progress delay on, in a small window titled title with Cancel. False when cancelled.
  bool RunAside(const QString& title, const AsideWork& work,
                const std::function<std::string()>& progress);
  std::optional<archive::Range> ShowArchiveRangeDialog(archive::Archive& archive);

  app::ProgramState state_;
  limits::LimitSet limits_;
  std::string limitsPath_;
  std::unique_ptr<presentation::BeaconView> view_;
  char decimalSeparator_;
  OpenDialog openDialog_;
  ReceiveDialogFn receiveDialog_;
  LiveTiming liveTiming_;
  std::unique_ptr<LiveReception> live_;
  ForwardingDialogFn forwardingDialog_;
  ArchiveRangeDialogFn archiveRangeDialog_;
  // The archive range last opened and who received its beacons, for the analysis CSV
  // while that range is the batch.
  std::string archiveCapture_;
  reports::BatchOrigins archiveOrigins_;
  sids::ForwardSettings forwardSettings_;  // those the running forwarder was started with
  std::unique_ptr<forward::Forwarder> forwarder_;
  std::unique_ptr<forward::ForwardingObserver> forwardingObserver_;
  forward::ForwardingStatus forwardingStatus_;  // counted per batch or reception
  std::function<void()> programEnd_;
  ConverterLauncher launchConverter_;
  platform::MessageBoxHost* messages_ = nullptr;
  bool batchRunning_ = false;
  std::chrono::milliseconds readProgressDelay_ = app::ReadProgressStatus::kDelay;
  bool centred_ = false;
  ClientScroller* clientScroller_ = nullptr;
  InfoWindowHost info_;

  ViewWidget* client_ = nullptr;
  QAction* menuFileOpen_ = nullptr;
  QAction* menuFileReceive_ = nullptr;
  QAction* menuFileForwarding_ = nullptr;
  QAction* menuFileArchiveAdd_ = nullptr;
  QAction* menuFileArchiveOpen_ = nullptr;
  QAction* menuFileSatnogsImport_ = nullptr;
  // Made on first use and kept: an import runs on while the dialog is hidden.
  QDialog* satnogsDialog_ = nullptr;
  QAction* menuFileExit_ = nullptr;
  QAction* writeCSVFile_ = nullptr;
  QAction* writeTLMFile_ = nullptr;
  QAction* writeAnalysisCSV_ = nullptr;
  QAction* mnuInfo_ = nullptr;
  QAction* menuChannelLimits_ = nullptr;
  QAction* channelStatistics_ = nullptr;
  QAction* captureHealth_ = nullptr;
  QPointer<StatisticsDialog> statisticsWindow_;
  QPointer<HealthDialog> healthWindow_;
};

}  // namespace kelvor::shell

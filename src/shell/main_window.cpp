// Form1's frame around the client area: menus, start-up, and the routing of the client
// area's events to the view logic, the batch load, the report writers and the snapshot.
#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/command_line.h"
#include "app/settings.h"
#include "archive/capture_add.h"
#include "archive/range_capture.h"
#include "archive/sqlite_archive.h"
#include "beacon/beacon_layout.h"
#include "forward/forward_settings_store.h"
#include "limits/limits_file.h"
#include "output/file_replace.h"
#include "platform/file_paths.h"
#include "platform/open_dialog_result.h"
#include "presentation/channel_table.h"
#include "qt/qt_colour.h"
#include "qt/qt_message_box.h"
#include "qt/qt_open_dialog.h"
#include "reports/reports.h"
#include "satnogs/satnogs_settings.h"
#include "shell/archive_dialog.h"
#include "shell/archive_messages.h"
#include "shell/fonts.h"
#include "shell/forwarding_dialog.h"
#include "shell/satnogs_import_dialog.h"
#include "shell/snapshot.h"
#include "version/version.h"

// Resources of a static library are registered by name, outside any namespace.
static void InitShellResources() { Q_INIT_RESOURCE(kelvor1); }

namespace kelvor::shell {

namespace {

// "&" underlines the letter that chooses the item in its open menu (or, on a title, opens
// the menu with Alt); the texts shown stay as they are.
const QString kReceiveText = QStringLiteral("&Receive from TNC…");
const QString kStopReceivingText = QStringLiteral("S&top receiving");

// Exit means at once: nothing is left to save (reports and pictures are complete when
// their command returns, the converter runs on its own), and tearing down the toolkit can
// keep a process alive for a second or more after its window has gone.
void EndProcess() {
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      decimalSeparator_(presentation::LocaleDecimalSeparator()),
      programEnd_(EndProcess),
      launchConverter_(StartConverter) {
  InitShellResources();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kelvor1 Telemetry Decoder (QZ9QZ)   "));
  setWindowIcon(QIcon(QStringLiteral(":/icons/kelvor1-64.png")));
  // A fixed single border: a title, a system menu, minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The menu bar and the client area inherit the window's grey and black text.
  QPalette grey = palette();
  const QColor windowGrey = qt::ToQColor(platform::kWindowGrey);
  for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button}) {
    grey.setColor(role, windowGrey);
  }
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    grey.setColor(role, Qt::black);
  }
  setPalette(grey);
  setFont(SansFont(kSmallFontPoints));

  client_ = new ViewWidget(this);
  clientScroller_ = new ClientScroller(client_);
  setCentralWidget(clientScroller_);
  connect(client_, &ViewWidget::channelClicked, this,
          [this](int channel) { view_->ChooseChannel(channel); });
  connect(client_, &ViewWidget::barsClicked, this, [this] { view_->BarsToggled(); });
  connect(client_, &ViewWidget::timeAxisClicked, this, [this] { view_->TimeAxisToggled(); });
  connect(client_, &ViewWidget::snapshotClicked, this, [this] { TakeSnapshot(); });
  connect(client_, &ViewWidget::limitsRequested, this,
          [this](int channel) { EditLimits(channel); });
  connect(client_, &ViewWidget::positionChosen, this,
          [this](int position) { state_.position.SetValue(position); });
  BuildMenus();
  // The window takes exactly the size of its menu bar and controls and cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  adjustSize();

  view_ = std::make_unique<presentation::BeaconView>(*client_, state_.position, state_.store,
                                                     decimalSeparator_);
  state_.position.onDisplay = [this] { ShowScrollBarModel(); };
  ShowScrollBarModel();
  Startup();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Fitted and placed once, when the size with the menu bar is final; later showings keep
  // the place.
  if (centred_) return;
  centred_ = true;
  if (const QScreen* screen = this->screen()) {
    FitToScreen(*this, *clientScroller_, screen->availableGeometry());
  }
}

MainWindow::~MainWindow() {
  // The reception refreshes the view, which goes with the window, and feeds the forwarder.
  live_.reset();
  StopForwarding();
  // The model outlives the widgets it would tell.
  state_.position.onDisplay = nullptr;
  state_.position.onChange = nullptr;
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  // In the window, also on desktops with a global menu: the controls are placed below it.
  bar->setNativeMenuBar(false);
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  menuFileOpen_ = file->addAction(QStringLiteral("&Open Kissfile"));
  menuFileOpen_->setObjectName(QStringLiteral("MenuFileOpen"));
  menuFileOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  menuFileReceive_ = file->addAction(kReceiveText);
  menuFileReceive_->setObjectName(QStringLiteral("MenuFileReceive"));
  menuFileForwarding_ = file->addAction(QStringLiteral("For&warding…"));
  menuFileForwarding_->setObjectName(QStringLiteral("MenuFileForwarding"));
  menuFileArchiveAdd_ = file->addAction(QStringLiteral("&Add to archive…"));
  menuFileArchiveAdd_->setObjectName(QStringLiteral("MenuFileArchiveAdd"));
  menuFileArchiveOpen_ = file->addAction(QStringLiteral("Open from arc&hive…"));
  menuFileArchiveOpen_->setObjectName(QStringLiteral("MenuFileArchiveOpen"));
  menuFileSatnogsImport_ = file->addAction(QStringLiteral("Import from &SatNOGS DB…"));
  menuFileSatnogsImport_->setObjectName(QStringLiteral("MenuFileSatnogsImport"));
  menuFileExit_ = file->addAction(QStringLiteral("E&xit"));
  menuFileExit_->setObjectName(QStringLiteral("MenuFileExit"));
  menuFileExit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* tlm = bar->addMenu(QStringLiteral("&TLM File"));
  tlm->setObjectName(QStringLiteral("MnuSettings"));
  writeCSVFile_ = tlm->addAction(QStringLiteral("Write &CSV File"));
  writeCSVFile_->setObjectName(QStringLiteral("WriteCSVFile"));
  writeTLMFile_ = tlm->addAction(QStringLiteral("Write &TLM File"));
  writeTLMFile_->setObjectName(QStringLiteral("WriteTLMFile"));
  writeAnalysisCSV_ = tlm->addAction(QStringLiteral("Write &Analysis CSV"));
  writeAnalysisCSV_->setObjectName(QStringLiteral("WriteAnalysisCSV"));
  BuildStatisticsItems(tlm);

  BuildChannelMenu();

  // A title without items that acts itself.
  mnuInfo_ = bar->addAction(QStringLiteral("&Info"));
  mnuInfo_->setObjectName(QStringLiteral("MnuInfo"));

  // F10 opens the first menu, as on the desktops the window's users come from; the arrow
  // keys then go on from there.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  menuKey->setContext(Qt::WindowShortcut);
  connect(menuKey, &QShortcut::activated, this,
          [bar, file] { bar->setActiveAction(file->menuAction()); });

  connect(menuFileOpen_, &QAction::triggered, this, [this] { OpenKissfiles(); });
  connect(menuFileReceive_, &QAction::triggered, this, [this] { ReceiveOrStop(); });
  connect(menuFileForwarding_, &QAction::triggered, this, [this] { EditForwarding(); });
  connect(menuFileArchiveAdd_, &QAction::triggered, this, [this] { AddToArchive(); });
  connect(menuFileArchiveOpen_, &QAction::triggered, this, [this] { OpenFromArchive(); });
  connect(menuFileSatnogsImport_, &QAction::triggered, this, [this] { ShowSatnogsImport(); });
  connect(menuFileExit_, &QAction::triggered, this, [this] { ExitProgram(); });
  connect(writeCSVFile_, &QAction::triggered, this, [this] { SaveCsvFile(); });
  connect(writeTLMFile_, &QAction::triggered, this, [this] { SaveTlmFile(); });
  connect(writeAnalysisCSV_, &QAction::triggered, this, [this] { SaveAnalysisCsv(); });
  connect(mnuInfo_, &QAction::triggered, this, [this] { ShowInfo(); });
}

void MainWindow::Startup() {
  presentation::InitChannels(*client_, state_.store);
  const std::string programFolder =
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  app::Settings settings{app::DefaultImagePath(programFolder)};
  app::ReadSettings(programFolder, settings);
  state_.imagePath = settings.imagePath;
  state_.capture.peerTimestamps = settings.peerTimestamps;
  client_->SnapshotButton()->setVisible(settings.snapshotButtonVisible);
  // The snapshot needs no hidden canvas prepared here: it copies the client area itself.
  // Off unless the station switched it on: nothing is sent that nobody configured.
  const sids::ForwardSettings forwarding = forward::LoadForwardSettings();
  if (forwarding.enabled) ApplyForwarding(forwarding);
  view_->SetLimits(&limits_);
  UseLimitsFile(limits::DefaultLimitsPath());
}

void MainWindow::ShowScrollBarModel() {
  const platform::ScrollBar& model = state_.position;
  client_->ShowPosition(model.Min(), model.Max(), model.Value());
}

platform::MessageBoxHost& MainWindow::Messages() { return *this; }

void MainWindow::OpenKissfiles() {
  // A second batch is not started while one lets events through between its files.
  // Nor while receiving: the store belongs to the live batch.
  if (batchRunning_ || Receiving()) return;
  batchRunning_ = true;
  archiveCapture_.clear();
  // A batch forwards with its own time lines only: a beacon before its first one has no
  // known reception time, whatever an earlier batch's last time line said.
  if (forwarder_) {
    forwardingObserver_ = std::make_unique<forward::ForwardingObserver>(*forwarder_, nullptr);
  }
  RestartForwardingStatus();
  menuFileOpen_->setEnabled(false);
  menuFileReceive_->setEnabled(false);
  // A long read lets paint and other non-user events through; the user's input waits
  // until the file is done, as the busy pointer says, so the order of events stays.
  app::ViewRefresh refresh(
      *view_, *client_, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); },
      readProgressDelay_);
  app::LoadBatch(state_, *client_, refresh, *this, Messages());
  menuFileOpen_->setEnabled(true);
  menuFileReceive_->setEnabled(true);
  batchRunning_ = false;
}

void MainWindow::ReceiveOrStop() {
  if (batchRunning_) return;
  if (Receiving()) {
    StopReceiving();
    return;
  }
  if (const std::optional<ReceiveChoices> choices = ShowReceiveDialog()) StartReceiving(*choices);
}

std::optional<ReceiveChoices> MainWindow::ShowReceiveDialog() {
  if (receiveDialog_) return receiveDialog_();
  const std::unique_ptr<QSettings> settings = OpenReceiveSettings();
  ReceiveDialog dialog(*settings, QDateTime::currentDateTimeUtc(), this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choices();
}

bool MainWindow::StartReceiving(const ReceiveChoices& choices) {
  if (batchRunning_ || Receiving()) return false;
  live_ = std::make_unique<LiveReception>(state_, *view_, *client_, liveTiming_);
  // The archive names the station by the callsign it forwards under, when it has one.
  live_->archiveStation = sids::StationCallsign(forward::LoadForwardSettings().callsign);
  live_->onEnded = [this] { ShowReceiving(false); };
  live_->onStatus = [this](const std::string& counts, const std::string& reason) {
    client_->SetStatusText(counts, reason);
  };
  // Whichever forwarder runs when the beacon arrives: forwarding may start or stop meanwhile.
  live_->onBeacon = [this](std::span<const std::uint8_t> frame, const std::string& rxTime) {
    if (forwarder_) forwarder_->Submit(frame, rxTime);
  };
  // A channel the user chose stays chosen; a window that never showed one starts, as a
  // batch does, with "Battery Volt".
  const int selected = view_->SelectedChannel();
  const int channel =
      client_->ChannelOption(selected)->isChecked() ? selected : beacon::kBatteryVoltChannel;
  std::string error;
  if (!live_->Start(choices, channel, error)) {
    client_->SetStatusText(error);
    return false;
  }
  RestartForwardingStatus();
  ShowReceiving(live_->Receiving());
  return true;
}

void MainWindow::StopReceiving() {
  if (live_) live_->Stop();
}

void MainWindow::ShowReceiving(bool receiving) {
  menuFileReceive_->setText(receiving ? kStopReceivingText : kReceiveText);
  // The live batch owns the store: neither a file nor a range may replace it meanwhile.
  menuFileOpen_->setEnabled(!receiving);
  menuFileArchiveOpen_->setEnabled(!receiving);
}

void MainWindow::EditForwarding() {
  if (const std::optional<sids::ForwardSettings> settings = ShowForwardingDialog()) {
    ApplyForwarding(*settings);
  }
}

std::optional<sids::ForwardSettings> MainWindow::ShowForwardingDialog() {
  return forwardingDialog_ ? forwardingDialog_() : EditForwardingSettings(this);
}

bool MainWindow::ApplyForwarding(const sids::ForwardSettings& given) {
  // A settings file written by hand or by an earlier version may hold a callsign in small
  // letters; it is sent in capitals all the same.
  sids::ForwardSettings settings = given;
  settings.callsign = sids::StationCallsign(settings.callsign);
  const auto same = [](const sids::ForwardSettings& a, const sids::ForwardSettings& b) {
    return a.enabled == b.enabled && a.dryRun == b.dryRun && a.urls == b.urls &&
           a.callsign == b.callsign && a.latitude == b.latitude && a.longitude == b.longitude &&
           a.noradId == b.noradId;
  };
  // Unchanged settings keep the running forwarder: a restart would cut its requests off
  // in flight and send them again.
  if (forwarder_ && same(settings, forwardSettings_)) return true;
  StopForwarding();
  if (!settings.enabled) return false;
  std::string problem;
  forwarder_ = forward::StartForwarding(settings, {}, problem);
  if (!forwarder_) {
    client_->SetStatusSuffix(QString::fromStdString(problem));
    return false;
  }
  forwardSettings_ = settings;
  forwardingObserver_ = std::make_unique<forward::ForwardingObserver>(*forwarder_, nullptr);
  connect(forwarder_.get(), &forward::Forwarder::StatusChanged, this,
          [this] { ShowForwardingStatus(); });
  connect(forwarder_.get(), &forward::Forwarder::Refused, this, [this](const QString& refusal) {
    forwardingStatus_.Refused(refusal.toStdString(), forwarder_->Counts());
    ShowForwardingStatus();
  });
  RestartForwardingStatus();
  return true;
}

void MainWindow::StopForwarding() {
  forwardingObserver_.reset();
  forwarder_.reset();
  if (client_ != nullptr) client_->SetStatusSuffix(QString());
}

void MainWindow::RestartForwardingStatus() {
  if (!forwarder_) return;
  forwardingStatus_.Restart(forwarder_->Counts());
  ShowForwardingStatus();
}

void MainWindow::ShowForwardingStatus() {
  if (!forwarder_) return;
  const sids::ForwardCounts counts = forwarder_->Counts();
  const std::string refusal = forwardingStatus_.Reason(counts);
  // Why nothing goes out (another program forwards, the sent memory is unusable) explains
  // the queue better than an old refusal.
  QString reason = forwarder_->NotForwarding();
  if (reason.isEmpty() && !refusal.empty()) {
    reason = QStringLiteral("refused: ") + QString::fromStdString(refusal);
  }
  client_->SetStatusSuffix(
      QString::fromStdString(forwardingStatus_.CountsText(counts, forwarder_->DryRun())), reason);
}

void MainWindow::OpenFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> chosen;
  chosen.reserve(paths.size());
  for (const std::string& path : paths) chosen.push_back(app::AbsolutePath(path));
  // The batch load asks the dialog; this once it answers with these files.
  OpenDialog dialog = std::move(openDialog_);
  const platform::OpenDialogResult answer = platform::FormatOpenDialogResult(chosen);
  openDialog_ = [answer] { return answer; };
  OpenKissfiles();
  openDialog_ = std::move(dialog);
}

namespace {

// Thrown on the worker at its next step once Cancel was pressed; the archive's own rollback
// and the temporary file's removal then leave everything as it was.
struct AsideCancelled {};

}  // namespace

bool MainWindow::RunAside(const QString& title, const AsideWork& work,
                          const std::function<std::string()>& progress) {
  const bool wasRunning = batchRunning_;
  batchRunning_ = true;
  // Each item comes back as it was: Open Kissfile stays off while a reception runs.
  const std::vector<QAction*> items = {menuFileOpen_, menuFileReceive_, menuFileArchiveAdd_,
                                       menuFileArchiveOpen_};
  std::vector<bool> enabled;
  for (QAction* action : items) {
    enabled.push_back(action->isEnabled());
    action->setEnabled(false);
  }
  std::atomic<bool> cancelled{false};
  // A small window of its own with the progress and Cancel, once the work takes longer than
  // a moment; the main window stays in use meanwhile (scrolling, choosing a channel).
  QDialog box(this);
  box.setObjectName(QStringLiteral("AsideProgress"));
  box.setWindowTitle(title);
  auto* label = new QLabel(&box);
  label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 50);
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), &box);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* boxLayout = new QVBoxLayout(&box);
  boxLayout->addWidget(label);
  boxLayout->addWidget(cancel, 0, Qt::AlignRight);
  const auto askToCancel = [&] {
    cancelled = true;
    cancel->setEnabled(false);
    label->setText(QStringLiteral("Cancelling…"));
  };
  connect(cancel, &QPushButton::clicked, &box, askToCancel);
  // Escape and the window's close button cancel as well: nothing else could stop the work.
  connect(&box, &QDialog::rejected, &box, askToCancel);
  const auto tick = [&] {
    const std::string text = progress();
    client_->SetStatusText(text);
    if (!cancelled) label->setText(QString::fromStdString(text));
  };

  QEventLoop loop;
  QFutureWatcher<void> watcher;
  connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
  QTimer ticker;
  ticker.setInterval(50);
  connect(&ticker, &QTimer::timeout, &loop, tick);
  QTimer showing;
  showing.setSingleShot(true);
  connect(&showing, &QTimer::timeout, &box, [&] {
    tick();
    box.show();
  });
  // Started from within the loop: whatever was already waiting for the window (a Cancel
  // pressed at once) is handled before the first step.
  bool started = false;
  QTimer::singleShot(0, &loop, [&] {
    started = true;
    watcher.setFuture(QtConcurrent::run([&] {
      try {
        work([&] {
          if (cancelled) throw AsideCancelled{};
        });
      } catch (const AsideCancelled&) {
        // Cancelled reads the flag itself once the work has ended.
      }
    }));
  });
  ticker.start();
  showing.start(readProgressDelay_);
  loop.exec();
  // The program quitting ends every loop, this one too, while the work may still use what
  // this function holds: it stops at its next point and is waited for.
  if (!started) {
    cancelled = true;  // ended before it began: nothing was done
  } else if (!watcher.isFinished()) {
    cancelled = true;
    watcher.waitForFinished();
  }
  box.hide();

  for (std::size_t i = 0; i < items.size(); ++i) items[i]->setEnabled(enabled[i]);
  batchRunning_ = wasRunning;
  return !cancelled;
}

void MainWindow::AddToArchive() {
  if (batchRunning_) return;
  const platform::OpenDialogResult answer = ShowOpenDialog();
  if (answer.error == platform::OpenDialogResult::kTooManyFiles) {
    Messages().ShowMessage("Es wurden zu viele Dateien ausgewählt!", platform::MessageIcon::None,
                           kProgramTitle);
    return;
  }
  if (answer.error != 0 || answer.fileName.empty()) return;
  const std::vector<std::string> captures = app::SplitDialogNames(
      answer.fileName, static_cast<char>(std::filesystem::path::preferred_separator));

  // The worker's results, read here only once it has ended; its progress, while it runs.
  std::vector<std::string> lines;
  std::string failure;
  std::atomic<std::size_t> current{0};
  std::atomic<std::uint64_t> bytesRead{0}, fileSize{0};
  const auto nameOf = [](const std::string& path) {
    return std::filesystem::path(path).filename().string();
  };
  const bool finished = RunAside(
      QStringLiteral("Add to archive"),
      [&, peerTimestamps = state_.capture.peerTimestamps](const CancelPoint& stopIfCancelled) {
        archive::CaptureAddOptions adding;
        adding.peerTimestamps = peerTimestamps;
        // A cancel rolls back the transaction in progress; the capture is not marked as
        // added, so adding it again completes it.
        adding.progress = [&](std::uint64_t read, std::uint64_t size) {
          bytesRead = read;
          fileSize = size;
          stopIfCancelled();
        };
        try {
          const std::unique_ptr<archive::Archive> store =
              archive::OpenSqliteArchive(archive::DefaultArchivePath());
          for (std::size_t i = 0; i < captures.size(); ++i) {
            stopIfCancelled();
            bytesRead = 0;
            fileSize = 0;
            current = i;
            const archive::CaptureCounts counts = archive::AddCapture(*store, captures[i], adding);
            lines.push_back(archive::CaptureCountsText(nameOf(captures[i]), counts));
          }
        } catch (const archive::ArchiveError& error) {
          failure = ArchiveProblem(error.what(), archive::DefaultArchivePath());
        }
      },
      [&] {
        const std::uint64_t size = fileSize;
        std::string text = "adding " + nameOf(captures[current]) + " to the archive";
        if (size > 0) text += ": " + std::to_string(bytesRead * 100 / size) + "%";
        return text;
      });
  if (!finished) {
    failure =
        "Adding " + nameOf(captures[current]) + " was cancelled; adding it again completes it.";
  }
  // The status line holds one line: the captures side by side; the message, one a line.
  std::string status, text;
  for (const std::string& line : lines) {
    status += (status.empty() ? "" : "; ") + line;
    text += (text.empty() ? "" : "\n") + line;
  }
  client_->SetStatusText(failure.empty() ? status : failure);
  if (!failure.empty()) text += (text.empty() ? "" : "\n") + failure;
  Messages().ShowMessage(
      text, failure.empty() ? platform::MessageIcon::Information : platform::MessageIcon::None,
      "Add to archive");
}

void MainWindow::ShowSatnogsImport() {
  if (satnogsDialog_ == nullptr) {
    auto* dialog = new SatnogsImportDialog(archive::DefaultArchivePath(),
                                           satnogs::DefaultSettingsPath(), this);
    connect(dialog, &SatnogsImportDialog::StatusChanged, this,
            [this](const QString& text) { client_->SetStatusText(text.toStdString()); });
    satnogsDialog_ = dialog;
  }
  satnogsDialog_->show();
  satnogsDialog_->raise();
  satnogsDialog_->activateWindow();
}

std::optional<archive::Range> MainWindow::ShowArchiveRangeDialog(archive::Archive& store) {
  if (archiveRangeDialog_) return archiveRangeDialog_(store);
  ArchiveRangeDialog dialog(store, QDateTime::currentDateTimeUtc(), this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Range();
}

void MainWindow::OpenFromArchive() {
  if (batchRunning_ || Receiving()) return;
  std::unique_ptr<archive::Archive> store;
  const std::string archivePath = archive::DefaultArchivePath();
  try {
    store = archive::ReadSqliteArchive(archivePath);
  } catch (const archive::ArchiveError& error) {
    Messages().ShowMessage(ArchiveProblem(error.what(), archive::DefaultArchivePath()),
                           platform::MessageIcon::None, "Open from archive");
    return;
  }
  const std::optional<archive::Range> range = ShowArchiveRangeDialog(*store);
  if (!range) return;
  // Ranges are copies the archive gives again at any time, and a mission's is hundreds of
  // megabytes: they go into a folder of their own, where only the newest few are kept.
  const std::string folder = archive::RangeCaptureFolder(archivePath);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string path = folder + "/" + archive::RangeCaptureName(*range);
  archive::RangeStations stations;
  output::ReplaceResult result;
  std::string failure;
  std::atomic<std::uint64_t> bytes{0};
  const bool finished = RunAside(
      QStringLiteral("Open from archive"),
      [&](const CancelPoint& stopIfCancelled) {
        // A cancel ends the writing; the half-written file goes and the batch stays.
        try {
          result = output::ReplaceFileStreamed(path, [&](const output::ByteSink& sink) {
            archive::WriteRangeCapture(
                *store, *range,
                [&](std::string_view piece) {
                  stopIfCancelled();
                  bytes += piece.size();
                  return sink(piece);
                },
                &stations);
          });
        } catch (const archive::ArchiveError& error) {
          failure = ArchiveProblem(error.what(), archive::DefaultArchivePath());
        }
      },
      [&] { return "writing " + path + ": " + std::to_string(bytes / 1000) + " kB"; });
  if (!finished) {
    std::filesystem::remove(folder, ignored);  // only when nothing is in it
    client_->SetStatusText("Opening from the archive was cancelled; " +
                           (state_.inputFile.empty() ? std::string("nothing was opened")
                                                     : state_.inputFile + " is still shown"));
    return;
  }
  if (failure.empty() && !result.written) failure = path + " could not be written: " + result.error;
  if (!failure.empty()) {
    std::filesystem::remove(folder, ignored);  // only when nothing is in it
    client_->SetStatusText(failure);
    Messages().ShowMessage(failure, platform::MessageIcon::None, "Open from archive");
    return;
  }
  store.reset();
  archive::RemoveOldRangeCaptures(folder);
  // Loaded as the files a user chose: the grid, the chart and every report take it alike.
  OpenFiles({path});
  archiveCapture_ = path;
  archiveOrigins_ = {std::move(stations.names), std::move(stations.ofBeacon),
                     std::move(stations.untimed)};
}

void MainWindow::ExitProgram() {
  QApplication::closeAllWindows();
  QCoreApplication::quit();
  // Inside a batch the loop would first read the remaining files, and after it the
  // toolkit's teardown could take its time: end here.
  if (programEnd_) programEnd_();
}

void MainWindow::SaveCsvFile() {
  reports::WriteCSVExport(state_.inputFile, state_.store, *client_, decimalSeparator_,
                          state_.fileList);
}

void MainWindow::SaveTlmFile() {
  reports::WriteTLMReport(state_.inputFile, state_.store, *client_, state_.fileList);
}

void MainWindow::SaveAnalysisCsv() {
  kelvor::reports::WriteAnalysisCSV(state_.inputFile, state_.store, *client_,
                                    ShowingArchiveRange() ? &archiveOrigins_ : nullptr,
                                    state_.fileList);
}

bool MainWindow::ShowingArchiveRange() const {
  // Who received each beacon is known only while the batch is an archive range.
  return !archiveCapture_.empty() && state_.fileList.size() == 1 &&
         state_.fileList.front() == archiveCapture_ && !Receiving();
}

void MainWindow::ShowInfo() { info_.Show(); }

void MainWindow::TakeSnapshot() {
  SaveSnapshot(
      {client_, client_->BarsBox(), client_->SnapshotButton(), client_->TimeAxisBox()}, state_,
      [this](const std::string& text) { client_->SetStatusText(text); }, Messages(),
      launchConverter_);
}

platform::OpenDialogResult MainWindow::ShowOpenDialog() {
  return openDialog_ ? openDialog_() : qt::ShowOpenFilesDialog(this);
}

void MainWindow::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void MainWindow::ShowMessage(const std::string& text, platform::MessageIcon icon,
                             const std::string& title) {
  if (messages_ != nullptr) {
    messages_->ShowMessage(text, icon, title);
  } else {
    qt::QtMessageBoxHost(this).ShowMessage(text, icon, title);
  }
}

}  // namespace kelvor::shell

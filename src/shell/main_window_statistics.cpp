// Form1's statistics and health items: the batch's channel statistics against the window's
// limits, and the health counted as the batch was read.
#include <QAction>
#include <QMenu>

#include "shell/main_window.h"

namespace kelvor::shell {

void MainWindow::BuildStatisticsItems(QMenu* menu) {
  channelStatistics_ = menu->addAction(QStringLiteral("Channel &statistics…"));
  channelStatistics_->setObjectName(QStringLiteral("MenuChannelStatistics"));
  captureHealth_ = menu->addAction(QStringLiteral("Capture &health…"));
  captureHealth_->setObjectName(QStringLiteral("MenuCaptureHealth"));
  connect(channelStatistics_, &QAction::triggered, this, [this] { ShowChannelStatistics(); });
  connect(captureHealth_, &QAction::triggered, this, [this] { ShowCaptureHealth(); });
}

void MainWindow::ShowChannelStatistics() {
  if (state_.inputFile.empty()) {
    client_->SetStatusText("no input file");
    return;
  }
  // A fresh one each time: the batch or the limits may have changed since the last.
  delete statisticsWindow_.data();
  statisticsWindow_ =
      new StatisticsDialog(state_.store, limits_, decimalSeparator_,
                           ShowingArchiveRange() ? &archiveOrigins_ : nullptr, this);
  statisticsWindow_->setAttribute(Qt::WA_DeleteOnClose);
  statisticsWindow_->show();
}

void MainWindow::ShowCaptureHealth() {
  if (state_.inputFile.empty()) {
    client_->SetStatusText("no input file");
    return;
  }
  health::BatchHealth health = state_.health.Result();
  // An archive range is read from a file of the program's own; the user knows it as a range,
  // as kelvor1-decode names it.
  if (ShowingArchiveRange()) {
    for (kelvor::health::CaptureHealth& capture : health.captures) {
      if (capture.name == archiveCapture_) capture.name = "archive range";
    }
  }
  delete healthWindow_.data();
  healthWindow_ = new HealthDialog(health, this);
  healthWindow_->setAttribute(Qt::WA_DeleteOnClose);
  healthWindow_->show();
}

}  // namespace kelvor::shell

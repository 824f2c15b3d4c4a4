// Form1's limits: the Channel menu, reading the limits file at start-up and saving a
// channel's limits from the dialog, safely and without touching the rest of the file.
#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <filesystem>
#include <system_error>

#include "limits/limits_file.h"
#include "output/file_replace.h"
#include "platform/file_paths.h"
#include "presentation/channel_table.h"
#include "qt/qt_text.h"
#include "shell/limits_dialog.h"
#include "shell/main_window.h"

namespace kelvor {

void MainWindow::BuildChannelMenu() {
  QMenu* channel = menuBar()->addMenu(QStringLiteral("&Channel"));
  channel->setObjectName(QStringLiteral("MnuChannel"));
  menuChannelLimits_ = channel->addAction(QStringLiteral("&Limits…"));
  menuChannelLimits_->setObjectName(QStringLiteral("MenuChannelLimits"));
  connect(menuChannelLimits_, &QAction::triggered, this, [this] { EditSelectedChannelLimits(); });
}

void MainWindow::UseLimitsFile(const std::string& path) {
  limitsPath_ = path;
  const limits::LimitsFile file =
      path.empty() ? limits::LimitsFile{} : limits::ReadLimitsFile(path, ChannelCaptions());
  limits_ = file.parsed.limits;
  view_->LimitsChanged();
  // A file that is missing says nothing: it only means no limits yet.
  const std::vector<limits::LimitProblem>& problems = file.parsed.problems;
  if (!file.error.empty()) {
    client_->SetStatusText(file.error);
  } else if (!problems.empty()) {
    std::string text = limits::ProblemText(path, problems.front());
    if (problems.size() > 1) {
      text += " (and " + std::to_string(problems.size() - 1) + " more problems)";
    }
    client_->SetStatusText(text);
  }
}

bool MainWindow::EditLimits(int channel) {
  if (channel < 0 || channel >= kChannelCount) return false;
  const limits::ChannelLimits* now = limits_.For(channel);
  const limits::ChannelLimits current = now != nullptr ? *now : limits::ChannelLimits{};
  std::optional<limits::ChannelLimits> chosen;
  if (limitsDialog_) {
    chosen = limitsDialog_(channel, current);
  } else {
    LimitsDialog dialog(FromWindows1252(ChannelTitle(client_->ChannelCaption(channel),
                                                     client_->UnitCaption(channel))),
                        current, this);
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.Limits();
  }
  if (!chosen) return false;
  if (limitsPath_.empty()) {
    client_->SetStatusText("the limits cannot be saved: no home folder is known");
    return false;
  }
  // Read again: the file may have been edited by hand since start-up.
  const limits::LimitsFile file = limits::ReadLimitsFile(limitsPath_, ChannelCaptions());
  if (!file.error.empty()) {
    client_->SetStatusText(file.error);
    return false;
  }
  const std::string text =
      limits::WithChannelLimits(file.text, channel, *chosen, ChannelCaptions());
  std::error_code ignored;  // a folder that cannot be made fails the write, which says why
  std::filesystem::create_directories(FolderOrHere(limitsPath_), ignored);
  const ReplaceResult result = ReplaceFile(limitsPath_, text);
  if (!result.written) {
    client_->SetStatusText(limitsPath_ + " could not be written: " + result.error);
    return false;
  }
  limits_ = limits::ParseLimits(text, ChannelCaptions()).limits;
  view_->LimitsChanged();
  client_->SetStatusText(limitsPath_ + " saved");
  return true;
}

}  // namespace kelvor

// Form1's limits: the Channel menu, reading the limits file at start-up and saving a
// channel's limits from the dialog, safely and without touching the rest of the file.
#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "limits/limits_file.h"
#include "output/file_replace.h"
#include "platform/file_paths.h"
#include "presentation/channel_table.h"
#include "qt/qt_text.h"
#include "shell/limits_dialog.h"
#include "shell/main_window.h"

namespace kelvor::shell {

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
      path.empty() ? limits::LimitsFile{}
                   : limits::ReadLimitsFile(path, presentation::ChannelCaptions());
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
  if (channel < 0 || channel >= beacon::kChannelCount) return false;
  const limits::ChannelLimits* now = limits_.For(channel);
  const limits::ChannelLimits current = now != nullptr ? *now : limits::ChannelLimits{};
  LimitsDialog dialog(qt::FromWindows1252(presentation::ChannelTitle(
                          client_->ChannelCaption(channel), client_->UnitCaption(channel))),
                      current, decimalSeparator_, this);
  // Saved from within the dialog, which stays open with what was typed when that fails.
  dialog.SetSave([this, channel](const limits::ChannelLimits& chosen) {
    std::string failure = SaveLimits(channel, chosen);
    if (!failure.empty())
      failure.front() =
          static_cast<char>(std::toupper(static_cast<unsigned char>(failure.front())));
    return QString::fromStdString(failure);
  });
  return dialog.exec() == QDialog::Accepted;
}

std::string MainWindow::SaveLimits(int channel, const limits::ChannelLimits& chosen) {
  std::string failure;
  if (limitsPath_.empty()) {
    failure = "the limits cannot be saved: no home folder is known";
    client_->SetStatusText(failure);
    return failure;
  }
  // Read again: the file may have been edited by hand since start-up.
  const limits::LimitsFile file =
      limits::ReadLimitsFile(limitsPath_, presentation::ChannelCaptions());
  if (!file.error.empty()) {
    client_->SetStatusText(file.error);
    return file.error;
  }
  const std::string text =
      limits::WithChannelLimits(file.text, channel, chosen, presentation::ChannelCaptions());
  std::error_code ignored;  // a folder that cannot be made fails the write, which says why
  std::filesystem::create_directories(platform::FolderOrHere(limitsPath_), ignored);
  const output::ReplaceResult result = output::ReplaceFile(limitsPath_, text);
  if (!result.written) {
    failure = limitsPath_ + " could not be written: " + result.error;
    client_->SetStatusText(failure);
    return failure;
  }
  limits_ = limits::ParseLimits(text, presentation::ChannelCaptions()).limits;
  view_->LimitsChanged();
  client_->SetStatusText(limitsPath_ + " saved");
  return {};
}

}  // namespace kelvor::shell

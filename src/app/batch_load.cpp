// "Open Kissfile": empties the store and the value boxes, asks for files, keeps FileList
// sorted and reads every file of it, ending the batch at the first file that cannot open.
#include "app/batch_load.h"

#include <algorithm>
#include <filesystem>

#include "app/capture_load.h"
#include "app/program_state.h"
#include "app/skipping.h"
#include "platform/message_box.h"
#include "presentation/channel_table.h"
#include "presentation/view_window.h"
#include "version/version.h"

namespace kelvor::app {
namespace {

constexpr char kPathSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

unsigned char FoldCase(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

}  // namespace

bool FileListLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return FoldCase(x) < FoldCase(y); });
}

void InsertIntoFileList(std::vector<std::string>& fileList, const std::string& path) {
  // After any entries that compare equal, so that equal names keep the order they came in.
  fileList.insert(std::upper_bound(fileList.begin(), fileList.end(), path, FileListLess), path);
}

std::vector<std::string> SplitDialogNames(const std::string& fileName, char separator) {
  if (fileName.find('\0') == std::string::npos) return {fileName};
  std::vector<std::string> entries;
  const std::string text = fileName + '\0';
  std::string folder;
  bool first = true;
  std::size_t from = 0;
  for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', from)) {
    std::string part = text.substr(from, nul - from);
    if (first) {
      folder = std::move(part);
      first = false;
    } else {
      entries.push_back(folder + separator + part);
    }
    from = nul + 1;
  }
  return entries;
}

void ResetBatch(ProgramState& state, presentation::ViewWindow& window) {
  Skipping([&] { presentation::InitChannels(window, state.store); });
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    Skipping([&] { window.SetValueBoxText(channel, ""); });
  }
  state.store.Reset();
  state.health.StartBatch(state.store);
}

bool LoadBatch(ProgramState& state, presentation::ViewWindow& window, RefreshHost& view,
               BatchHost& host, platform::MessageBoxHost& messages) {
  ResetBatch(state, window);

  const platform::OpenDialogResult answer = host.ShowOpenDialog();
  if (answer.error == 0) {
    state.fileList.clear();
    for (const std::string& entry : SplitDialogNames(answer.fileName, kPathSeparator)) {
      InsertIntoFileList(state.fileList, entry);
    }
  } else if (answer.error == platform::OpenDialogResult::kTooManyFiles) {
    messages.ShowMessage("Es wurden zu viele Dateien ausgewählt!", platform::MessageIcon::None,
                         kProgramTitle);
    return true;
  } else if (answer.error != platform::OpenDialogResult::kCancelled) {
    return true;
  }

  const std::size_t count = state.fileList.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Pending events may have run a command that changed FileList meanwhile: the entry is
    // whatever stands at this place now, and a place that no longer exists names no file.
    const std::string entry = i < state.fileList.size() ? state.fileList[i] : std::string();
    state.inputFile = entry;
    window.SetStatusText(entry);
    host.ProcessPendingEvents();
    state.health.StartCapture(entry);
    state.capture.health = &state.health;
    const ReadResult result =
        ReadCaptureFile(entry, state.capture, state.store, view, host.Observer());
    state.capture.health = nullptr;
    state.health.EndCapture(result);
    if (!result.opened) {
      host.OpenFailed(entry, result.error);
      return false;
    }
  }
  return true;
}

}  // namespace kelvor::app

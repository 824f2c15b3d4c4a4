// "Open Kissfile": reset, the file-open dialog, FileList, then every file of the batch.
#pragma once

#include <string>
#include <vector>

#include "platform/open_dialog_result.h"

namespace kelvor::platform {
class MessageBoxHost;
}

namespace kelvor::presentation {
class ViewWindow;
}

namespace kelvor::app {

struct ProgramState;
class FrameObserver;
class RefreshHost;

class BatchHost {
 public:
  virtual ~BatchHost() = default;
  virtual platform::OpenDialogResult ShowOpenDialog() = 0;
  // Lets the window repaint and run what the user started meanwhile.
  virtual void ProcessPendingEvents() = 0;
  // Taps on every frame of the batch, for tools; the window has none.
  virtual FrameObserver* Observer() { return nullptr; }
  // A file of the batch could not be opened and the batch ends; the window says nothing.
  virtual void OpenFailed(const std::string& /*path*/, const std::string& /*reason*/) {}
};

// FileList's order: ascending, letter case ignored, digits compared as characters.
bool FileListLess(const std::string& a, const std::string& b);
void InsertIntoFileList(std::vector<std::string>& fileList, const std::string& path);

// The dialog's name text as FileList entries: a text with NULs is the folder followed by
// the names, each entry being folder + separator + name; otherwise it is one full path.
std::vector<std::string> SplitDialogNames(const std::string& fileName, char separator);

// A new batch's reset, before any file: the channel captions, empty value boxes and no
// beacon stored. A live reception starts its batch with it too.
void ResetBatch(ProgramState& state, presentation::ViewWindow& window);

// Returns false when a file of the batch could not be opened (the batch ended there).
bool LoadBatch(ProgramState& state, presentation::ViewWindow& window, RefreshHost& view,
               BatchHost& host, platform::MessageBoxHost& messages);

}  // namespace kelvor::app

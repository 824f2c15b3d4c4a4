// The window snapshot: a BMP of the main window's client area named after the capture,
// then our converter started on it to make the PNG.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "app/program_state.h"
#include "platform/message_box.h"

class QWidget;

namespace kelvor::shell {

// Starts the converter with these arguments, without waiting; says whether it started.
using ConverterLauncher = std::function<bool(const QStringList& arguments)>;
using StatusSetter = std::function<void(const std::string& text)>;

// The converter by the system's program search: the given folders first, then PATH, so a
// station's own converter of that name on PATH also serves. Empty when there is none.
QString FindConverter(const QStringList& ownFolders);

// Finds the converter beside this program or on PATH and starts it detached with an
// argument vector; no shell sees the arguments.
bool StartConverter(const QStringList& arguments);

struct SnapshotControls {
  QWidget* clientArea = nullptr;  // copied as shown: the area below the menu bar
  QWidget* check1 = nullptr;      // kept out of the picture
  QWidget* command1 = nullptr;    // kept out of the picture
  QWidget* check2 = nullptr;      // kept out of the picture too, when given
};

// Runs on Command1's click. Reads ImagePath, InputFile and FileList only after pending
// events have run, since commands may run in between.
void SaveSnapshot(const SnapshotControls& controls, const app::ProgramState& state,
                  const StatusSetter& setStatus, platform::MessageBoxHost& messages,
                  const ConverterLauncher& launch = StartConverter);

}  // namespace kelvor::shell

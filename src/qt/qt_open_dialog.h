// The file-open dialog over Qt's own file dialog, answering as the batch load expects.
#pragma once

#include <QStringList>

#include "platform/open_dialog_result.h"

class QWidget;

namespace kelvor::qt {

// The three filter entries, in the order the dialog lists them.
QStringList OpenDialogFilters();

// Shows a modal dialog for several existing files, made anew on every call, with no name
// preset and the dialog's own title and folder. Cancel gives kCancelled, a selection too
// long for the name buffer kTooManyFiles; the caller shows any message.
platform::OpenDialogResult ShowOpenFilesDialog(QWidget* parent);

}  // namespace kelvor::qt

// Runs QFileDialog and shapes its selection with FormatOpenDialogResult.
#include "qt/qt_open_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <string>
#include <vector>

#include "platform/open_dialog_result.h"

namespace kelvor::qt {

QStringList OpenDialogFilters() {
  return {QStringLiteral("Log Files (*.kss)"), QStringLiteral("Text Files (*.txt)"),
          QStringLiteral("All Files (*.*)")};
}

platform::OpenDialogResult ShowOpenFilesDialog(QWidget* parent) {
  QFileDialog dialog(parent);
  // Qt's own dialog on every desktop: the same filter behaviour and the same answer shape,
  // and "*.*" can be told to mean every file, as users of this program expect.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  const QStringList filters = OpenDialogFilters();
  dialog.setNameFilters(filters);
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, all = filters.back()](const QString& filter) {
                     if (filter != all) return;
                     // A wildcard "*.*" would hide files without an extension here.
                     if (auto* model = dialog.findChild<QFileSystemModel*>()) {
                       model->setNameFilters({QStringLiteral("*")});
                     }
                   });

  std::vector<std::string> chosen;
  if (dialog.exec() == QDialog::Accepted) {
    for (const QString& path : dialog.selectedFiles()) {
      chosen.push_back(QFile::encodeName(path).toStdString());
    }
  }
  return platform::FormatOpenDialogResult(chosen);
}

}  // namespace kelvor::qt

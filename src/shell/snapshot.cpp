// The window snapshot on Qt: the copy, the BMP, and starting the converter.
#include "shell/snapshot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include "output/capture_guard.h"
#include "output/snapshot_paths.h"
#include "version/version.h"

namespace kelvor::shell {
namespace {

// Every byte counts: cut at a NUL (a damaged conf.ini can put one into ImagePath) the
// path would name another file, which the picture would then replace. Kept whole, the
// NUL makes the file system refuse the name.
QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// Writes the picture, replacing any file of that name only once the new one is complete.
// Returns the reason when it cannot.
QString WriteBmp(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  QImageWriter writer(&file, "bmp");
  if (!writer.write(image)) {
    file.cancelWriting();
    return writer.errorString();
  }
  if (!file.commit()) return file.errorString();
  return {};
}

// The client area as the window shows it, without "B", "T" and "S" and without the focus: a
// focus frame is no part of the picture, and the focus must not pass from a hidden "S" to a
// text box, which would select its text for the picture. The focus comes back afterwards.
QImage GrabWithoutControls(const SnapshotControls& controls) {
  QPointer<QWidget> focused = QApplication::focusWidget();
  if (focused != nullptr && !controls.clientArea->isAncestorOf(focused)) focused = nullptr;
  if (focused != nullptr) focused->clearFocus();
  controls.check1->hide();
  controls.command1->hide();
  if (controls.check2 != nullptr) controls.check2->hide();
  QCoreApplication::processEvents();
  // Rendering the widget gives its client area as shown, minus anything other windows put
  // on top of it, at the size of the area in device pixels.
  QImage image = controls.clientArea->grab().toImage().convertToFormat(QImage::Format_RGB888);
  controls.check1->show();
  controls.command1->show();
  if (controls.check2 != nullptr) controls.check2->show();
  if (focused != nullptr && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
  return image;
}

}  // namespace

QString FindConverter(const QStringList& ownFolders) {
  const QString name = QString::fromLatin1(output::kConverterProgram);
  QString found = QStandardPaths::findExecutable(name, ownFolders);
  if (found.isEmpty()) found = QStandardPaths::findExecutable(name);
  return found;
}

bool StartConverter(const QStringList& arguments) {
  const QString program = FindConverter({QCoreApplication::applicationDirPath()});
  return !program.isEmpty() && QProcess::startDetached(program, arguments);
}

void SaveSnapshot(const SnapshotControls& controls, const app::ProgramState& state,
                  const StatusSetter& setStatus, platform::MessageBoxHost& messages,
                  const ConverterLauncher& launch) {
  const QImage image = GrabWithoutControls(controls);

  const output::SnapshotPlan plan =
      output::PlanSnapshot(state.imagePath, state.inputFile, state.fileList);
  if (plan.refusal == output::SnapshotRefusal::NoInputFile) {
    setStatus(output::kNoInputFileText);
    return;
  }
  if (plan.refusal == output::SnapshotRefusal::NamesCapture ||
      plan.refusal == output::SnapshotRefusal::NotAPicture) {
    const std::string text =
        plan.refusal == output::SnapshotRefusal::NamesCapture
            ? output::NamesCaptureText(plan.refusedPath, "snapshot")
            : output::NotAPictureText(plan.refusedPath, plan.refusedPath == plan.picturePath
                                                            ? output::PictureKind::Bmp
                                                            : output::PictureKind::Png);
    messages.ShowMessage(text, platform::MessageIcon::Information, kProgramTitle);
    return;
  }

  const QString error = WriteBmp(image, FromPath(plan.picturePath));
  if (!error.isEmpty()) {
    setStatus(output::NotSavedText(plan.picturePath, error.toStdString()));
    return;
  }
  setStatus(plan.picturePath + output::kSavedSuffix);

  QStringList arguments;
  for (const std::string& argument : output::ConverterArguments(plan.picturePath)) {
    arguments.push_back(FromPath(argument));
  }
  if (launch(arguments)) {
    setStatus(plan.pngPath + output::kConvertedSuffix);
  } else {
    messages.ShowMessage(output::kConverterMissingText, platform::MessageIcon::Information,
                         output::kConverterMissingTitle);
  }
}

}  // namespace kelvor::shell

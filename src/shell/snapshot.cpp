// The window snapshot on Qt: the copy, the BMP, and starting the converter.
#include "shell/snapshot.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include "output/capture_guard.h"
#include "output/snapshot_paths.h"
#include "version/version.h"

namespace kelvor {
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

void ShowControls(const SnapshotControls& controls) {
  controls.check1->show();
  controls.command1->show();
}

}  // namespace

QString FindConverter(const QStringList& ownFolders) {
  const QString name = QString::fromLatin1(kConverterProgram);
  QString found = QStandardPaths::findExecutable(name, ownFolders);
  if (found.isEmpty()) found = QStandardPaths::findExecutable(name);
  return found;
}

bool StartConverter(const QStringList& arguments) {
  const QString program = FindConverter({QCoreApplication::applicationDirPath()});
  return !program.isEmpty() && QProcess::startDetached(program, arguments);
}

void SaveSnapshot(const SnapshotControls& controls, const ProgramState& state,
                  const StatusSetter& setStatus, MessageBoxHost& messages,
                  const ConverterLauncher& launch) {
  controls.check1->hide();
  controls.command1->hide();
  QCoreApplication::processEvents();
  // Rendering the widget gives its client area as shown, minus anything other windows put
  // on top of it, at the size of the area in device pixels.
  const QImage image = controls.clientArea->grab().toImage().convertToFormat(QImage::Format_RGB888);

  const SnapshotPlan plan = PlanSnapshot(state.imagePath, state.inputFile, state.fileList);
  if (plan.refusal == SnapshotRefusal::NoInputFile) {
    ShowControls(controls);
    setStatus(kNoInputFileText);
    return;
  }
  if (plan.refusal == SnapshotRefusal::NamesCapture ||
      plan.refusal == SnapshotRefusal::NotAPicture) {
    ShowControls(controls);
    const std::string text =
        plan.refusal == SnapshotRefusal::NamesCapture
            ? NamesCaptureText(plan.refusedPath, "snapshot")
            : NotAPictureText(plan.refusedPath, plan.refusedPath == plan.picturePath
                                                    ? PictureKind::Bmp
                                                    : PictureKind::Png);
    messages.ShowMessage(text, MessageIcon::Information, kProgramTitle);
    return;
  }

  const QString error = WriteBmp(image, FromPath(plan.picturePath));
  if (!error.isEmpty()) {
    ShowControls(controls);
    setStatus(NotSavedText(plan.picturePath, error.toStdString()));
    return;
  }
  setStatus(plan.picturePath + kSavedSuffix);
  ShowControls(controls);

  QStringList arguments;
  for (const std::string& argument : ConverterArguments(plan.picturePath)) {
    arguments.push_back(FromPath(argument));
  }
  if (launch(arguments)) {
    setStatus(plan.pngPath + kConvertedSuffix);
  } else {
    messages.ShowMessage(kConverterMissingText, MessageIcon::Information, kConverterMissingTitle);
  }
}

}  // namespace kelvor

// kelvor1: the Kelvor1 Telemetry Decoder's window. `kelvor1 FILE...` reads the files as one
// batch at start-up, as choosing them in "Open Kissfile" would.
#include <QApplication>
#include <QIcon>
#include <QStyleFactory>
#include <QTimer>

#include "app/command_line.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvor1"));
  // The layout is given in twips for classic controls; Fusion draws them the same on every
  // desktop, so the texts fit their places everywhere.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  kelvor::MainWindow window;
  QApplication::setWindowIcon(window.windowIcon());
  // QApplication has taken its own options out of argv by now.
  const kelvor::WindowArguments arguments = kelvor::ParseWindowArguments(argc, argv);
  if (arguments.limitsFile) window.UseLimitsFile(kelvor::AbsolutePath(*arguments.limitsFile));
  window.show();
  const std::vector<std::string>& files = arguments.captures;
  if (!files.empty()) {
    // Once the window is up, so that it repaints between the files as a batch does.
    QTimer::singleShot(0, &window, [&window, files] { window.OpenFiles(files); });
  }
  return QApplication::exec();
}

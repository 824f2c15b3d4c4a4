// kelvor1: the Kelvor1 Telemetry Decoder's window. `kelvor1 FILE...` reads the files as one
// batch at start-up, as choosing them in "Open Kissfile" would.
#include <QApplication>
#include <QIcon>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "shell/main_window.h"
#include "shell/window_arguments.h"
#include "version/version.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvor1"));
  // QApplication has taken its own options out of argv by now; the answers to --help, a
  // wrong line and --version come before any window.
  const kelvor::shell::WindowArguments arguments = kelvor::shell::ParseWindowArguments(argc, argv);
  if (!arguments.problem.empty()) {
    std::fprintf(stderr, "kelvor1: %s\n%s", arguments.problem.c_str(), arguments.help.c_str());
    return 2;
  }
  if (arguments.command == kelvor::shell::WindowArguments::Command::kPrintHelp) {
    std::fputs(arguments.help.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (arguments.command == kelvor::shell::WindowArguments::Command::kPrintVersion) {
    std::printf("kelvor1 %s\n", kelvor::kProgramVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // The layout is given in twips for classic controls; Fusion draws them the same on every
  // desktop, so the texts fit their places everywhere.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  kelvor::shell::MainWindow window;
  QApplication::setWindowIcon(window.windowIcon());
  if (arguments.limitsFile) window.UseLimitsFile(kelvor::app::AbsolutePath(*arguments.limitsFile));
  window.show();
  const std::vector<std::string>& files = arguments.captures;
  if (!files.empty()) {
    // Once the window is up, so that it repaints between the files as a batch does.
    QTimer::singleShot(0, &window, [&window, files] { window.OpenFiles(files); });
  }
  return QApplication::exec();
}

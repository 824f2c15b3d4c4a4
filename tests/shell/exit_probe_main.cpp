// kelvor1-exit-probe: the real window's File -> Exit with its own ending, offscreen. Exit
// must end the process inside the command, with status 0; coming back from it fails.
#include <QAction>
#include <QApplication>
#include <cstdio>

#include "shell/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelvor::shell::MainWindow window;
  window.show();
  QApplication::processEvents();
  window.MenuFileExit()->trigger();
  std::fprintf(stderr, "File -> Exit returned; the process lives on\n");
  return 1;
}

// kelvor1: the Kelvor1 Telemetry Decoder's window. It takes no command-line arguments.
#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include "shell/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvor1"));
  // The layout is given in twips for classic controls; Fusion draws them the same on every
  // desktop, so the texts fit their places everywhere.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  kelvor::MainWindow window;
  QApplication::setWindowIcon(window.windowIcon());
  window.show();
  return QApplication::exec();
}

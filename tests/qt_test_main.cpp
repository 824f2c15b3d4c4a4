// GoogleTest's main for tests whose code needs a Qt event loop to run in: a QApplication
// (offscreen unless told otherwise) where the program links Qt Widgets, else a
// QCoreApplication. The user's config and data folders point into a fresh temporary folder,
// so no test reads a station's real settings or writes into its queue or archive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when CTest lists the tests
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
  TestApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

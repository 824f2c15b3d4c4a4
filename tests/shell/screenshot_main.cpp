// kelvor1-screenshot: the main window with a sample capture loaded, saved as a PNG for the
// documentation.
#include <QApplication>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <string>

#include "data/capture_builder.h"
#include "shell/main_window.h"
#include "shell/sample_capture.h"

int main(int argc, char** argv) {
  // Only the output path is required. Position, beacon count and channel default to 17, 60 and 3,
  // and std::stoi throws on text that isn't a number.
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelvor1-screenshot OUT.png [POSITION [BEACONS [CHANNEL]]]\n");
    return 2;
  }
  QApplication app(argc, argv);
  // Fusion makes the picture independent of the desktop's default style.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QString out = QString::fromLocal8Bit(argv[1]);
  const int position = argc > 2 ? std::stoi(argv[2]) : 17;
  const int beacons = argc > 3 ? std::stoi(argv[3]) : 60;
  const int channel = argc > 4 ? std::stoi(argv[4]) : 3;

  kelvor::testdata::TempDir folder;
  const std::string capture =
      folder.Write("pass0603.kss", kelvor::testdata::SampleCapture(beacons, 12 * 3600 + 5 * 60));

  kelvor::shell::MainWindow window;
  window.SetOpenDialog([capture] { return kelvor::platform::OpenDialogResult{0, capture}; });
  window.show();
  // The file is loaded 300 ms after show, and the picture is taken 500 ms after that. Both timers
  // fire only once exec below is running.
  QTimer::singleShot(300, &window, [&] {
    window.OpenKissfiles();
    window.State().position.SetValue(position);
    // Channel 3 is left as it is; any other channel is chosen by clicking its option.
    if (channel != 3) window.Client()->ChannelOption(channel)->click();
    QTimer::singleShot(500, &window, [&] {
      // A screen copy where a screen exists (Xvfb), the widget's own rendering otherwise.
      QPixmap shot = window.screen()->grabWindow(window.winId());
      if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        shot = window.grab();
      }
      const bool saved = shot.save(out, "PNG");
      // Success prints to stdout and exits 0, failure prints to stderr and exits 1.
      std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "cannot write", argv[1]);
      QApplication::exit(saved ? 0 : 1);
    });
  });
  return QApplication::exec();
}

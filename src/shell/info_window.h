// The Info window: product name, callsign, version, contact lines, a picture of the
// satellite and the licence's disclaimer. Modeless, and never more than one.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace kelvor::shell {

inline constexpr const char* kVersion = "0.2";
inline constexpr const char* kReleaseDate = "03 June 2017";

// "Version 0.2    (03 June 2017)".
QString VersionLine();

// The disclaimer paragraph of the ISC licence, in capitals as the licence has it.
QString Disclaimer();

class InfoWindow final : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls and runs Load; the window deletes itself when closed.
  InfoWindow();

 private:
  void Load();
};

// Owned by the main window: "Info" shows the open Info window again or creates a new one.
class InfoWindowHost {
 public:
  InfoWindowHost() = default;
  InfoWindowHost(const InfoWindowHost&) = delete;
  InfoWindowHost& operator=(const InfoWindowHost&) = delete;
  ~InfoWindowHost();

  InfoWindow* Show();
  InfoWindow* Window() const { return window_.data(); }

 private:
  QPointer<InfoWindow> window_;
};

}  // namespace kelvor::shell

// The Info window's controls, placed in twips like the main window's.
#include "shell/info_window.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QShortcut>

#include "shell/fonts.h"
#include "shell/frame_box.h"
#include "shell/satellite_picture.h"
#include "shell/window_layout.h"

namespace kelvor::shell {
namespace {

// Builds a fixed-size white Info window whose controls are placed in twips and turned into pixels
// at the primary screen's logical DPI. The constructor lays out every label, the frame and the
// picture, leaving the version and disclaimer labels empty. Load then fills those two by finding
// them by object name, so it must run after they exist and their names must stay as set.
// InfoWindowHost holds the one window through a QPointer. The pointer turns null when the window
// deletes itself on close, so Show builds a new window only then and otherwise raises the open
// one.
constexpr int kWindowWidth = 8865;
constexpr int kWindowHeight = 4245;
constexpr double kTitlePoints = 13.5;
constexpr QColor kLinkBlue{0, 0, 255};
constexpr QColor kDisclaimerGrey{128, 128, 128};

// Converts a twips rectangle to pixels: left and width with dpiX, top and height with dpiY. The 96
// DPI defaults stay when there is no primary screen.
struct Pixels {
  double dpiX = 96.0, dpiY = 96.0;
  QRect operator()(int left, int top, int width, int height) const {
    return QRect(TwipsToPixels(left, dpiX), TwipsToPixels(top, dpiY), TwipsToPixels(width, dpiX),
                 TwipsToPixels(height, dpiY));
  }
};

// The object name is what Load and any lookup by name find the label under. The font is given for
// each label because titles, bold text and links differ from the window's font.
QLabel* AddLabel(QWidget* parent, const char* name, const QRect& place, const QString& text,
                 const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(place);
  label->setFont(font);
  // Labels only show text: the addresses look like links but nothing reacts to the mouse.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

// Only WindowText changes, on the widget's own palette. This is the role a QLabel draws its text
// with, and the rest of the inherited palette stays.
void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

}  // namespace

// Joins kVersion and kReleaseDate with four spaces and parentheses, as in the header's example.
QString VersionLine() {
  return QStringLiteral("Version ") + QString::fromLatin1(kVersion) + QStringLiteral("    (") +
         QString::fromLatin1(kReleaseDate) + QStringLiteral(")");
}

QString Disclaimer() {
  return QStringLiteral(
      "THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD "
      "TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO "
      "EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL "
      "DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER "
      "IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN "
      "CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.");
}

InfoWindow::InfoWindow() {
  setObjectName(QStringLiteral("Info"));
  // Closing deletes the window, which nulls the host's QPointer, so the next Show builds a fresh
  // one.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Info"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/kelvor1-64.png")));
  // A fixed single border with a close box only: no minimise, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // A plain QWidget paints the palette's Window colour only with auto-fill on, so both settings
  // are needed for the white background.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setAutoFillBackground(true);
  setFont(SansFont(kSmallFontPoints));

  Pixels px;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    px.dpiX = screen->logicalDotsPerInchX();
    px.dpiY = screen->logicalDotsPerInchY();
  }
  // As with the main window, the given outer size goes to the controls: the lowest label
  // ends at 4095 twips, which would not fit below a title bar otherwise.
  setFixedSize(px(0, 0, kWindowWidth, kWindowHeight).size());

  AddLabel(this, "Label1", px(120, 120, 3975, 375), QStringLiteral("Kelvor1 Telemetry Decoder"),
           SansFont(kTitlePoints));
  AddLabel(this, "Label3", px(120, 600, 3255, 255),
           QStringLiteral("Copyright (c) 2017-2026 Kelvor1 authors"), SansFont(kSmallFontPoints));
  AddLabel(this, "Label10", px(120, 840, 3255, 255),
           QStringLiteral("Released under the ISC licence."), SansFont(kSmallFontPoints));
  AddLabel(this, "Label8", px(120, 1080, 735, 255), QStringLiteral("QZ9QZ"),
           SansFont(kSmallFontPoints, true));

  // Label2's place is relative to the frame, so it sits 120 and 240 twips inside the frame's
  // corner. It stays empty until Load.
  auto* frame1 = new FrameBox(this);
  frame1->setObjectName(QStringLiteral("Frame1"));
  frame1->setGeometry(px(120, 1440, 3375, 615));
  QLabel* label2 =
      AddLabel(frame1, "Label2", px(120, 240, 3135, 255), {}, SansFont(kSmallFontPoints));
  label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  AddLabel(this, "Label6", px(120, 2280, 855, 255), QStringLiteral("Homepage:"),
           SansFont(kSmallFontPoints));
  QFont link = SansFont(kSmallFontPoints);
  link.setUnderline(true);
  SetTextColour(AddLabel(this, "Label4", px(1080, 2280, 1815, 255),
                         QStringLiteral("kelvor1.example.org"), link),
                kLinkBlue);
  AddLabel(this, "Label7", px(120, 2520, 615, 255), QStringLiteral("e-mail:"),
           SansFont(kSmallFontPoints));
  SetTextColour(AddLabel(this, "Label5", px(1080, 2520, 1815, 255),
                         QStringLiteral("qz9qz@example.org"), link),
                kLinkBlue);

  // QLabel shows the pixmap at its own size, anchored top-left, because scaledContents is not set.
  auto* image1 = new QLabel(this);
  image1->setObjectName(QStringLiteral("Image1"));
  image1->setGeometry(px(4320, 120, 4485, 2550));
  image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image1->setPixmap(SatellitePicture());

  // Word wrap lets the long disclaimer break inside the 8535-twip width. The label starts empty
  // and Load fills it.
  QLabel* label11 =
      AddLabel(this, "Label11", px(120, 2880, 8535, 1215), {}, SansFont(kSmallFontPoints));
  label11->setWordWrap(true);
  label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTextColour(label11, kDisclaimerGrey);

  // Load must come after both empty labels exist, since it dereferences what findChild returns for
  // their names.
  Load();

  // It has nothing to confirm or keep: Esc closes it, as it closes a dialog.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  // Centring uses the fixed size set above, so it is final before the window is shown.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
  }
}

void InfoWindow::Load() {
  // findChild searches recursively, which is how it reaches Label2 inside frame1.
  findChild<QLabel*>(QStringLiteral("Label2"))->setText(VersionLine());
  findChild<QLabel*>(QStringLiteral("Label11"))->setText(Disclaimer());
}

// After the window has closed itself, data() is null and delete does nothing.
InfoWindowHost::~InfoWindowHost() { delete window_.data(); }

InfoWindow* InfoWindowHost::Show() {
  if (window_.isNull()) window_ = new InfoWindow;
  window_->show();
  window_->raise();
  window_->activateWindow();
  return window_.data();
}

}  // namespace kelvor::shell

// Turning a picture into an indexed one of at most N colours, one colour made transparent:
// the work behind our nconvert.
#pragma once

#include <QImage>
#include <QRgb>
#include <QString>
#include <optional>

namespace kelvor::tools {

struct PaletteResult {
  QImage image;            // Format_Indexed8 with its colour table; null on failure
  bool quantized = false;  // true when the picture had more colours than allowed
  QString error;
};

// Pixels of the transparent colour (its red, green and blue; alpha ignored) get a palette
// entry of alpha 0. A picture with maxColours distinct colours or fewer keeps every pixel
// exactly; one with more is reduced by libimagequant. maxColours lies in 2..256.
PaletteResult ToPalettePicture(const QImage& source, int maxColours,
                               std::optional<QRgb> transparent);

}  // namespace kelvor::tools

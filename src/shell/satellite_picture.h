// The Info window's picture of Kelvor1 in orbit, drawn in code rather than shipped as a file.
#pragma once

#include <QPixmap>

namespace kelvor::shell {

// 299 x 170 pixels, the same at every call.
QPixmap SatellitePicture();

}  // namespace kelvor::shell

// Frame texts (Windows-1252 bytes) as Qt strings for the widgets and the chart.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/windows1252.h"

namespace kelvor::qt {

inline QString FromWindows1252(std::string_view bytes) {
  const std::u16string text = platform::Windows1252ToUtf16(bytes);
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvor::qt

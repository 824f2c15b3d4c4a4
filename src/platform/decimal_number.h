// A number written for the program (a command-line value, a line of a settings file) as
// the text of a decimal, read the same whatever the locale.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace kelvor::platform {

// A finite decimal number with "." as its separator and nothing around it.
inline std::optional<double> FiniteDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kelvor::platform

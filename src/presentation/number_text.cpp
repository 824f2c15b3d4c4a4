// Decimal number texts built on std::to_chars, so no locale or printf state is involved.
#include "presentation/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kelvor::presentation {

namespace {

// Room for the longest fixed-notation text of a double (the smallest subnormal needs 327).
using NumberBuffer = std::array<char, 512>;

std::string ShortestFixed(double value) {
  NumberBuffer buffer;
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string TwoDecimalsText(double value, char decimalSeparator) {
  if (!std::isfinite(value)) return ShortestFixed(value);
  // Rounding the shortest decimal text rather than the binary value is what makes 3.005
  // a true half: as a double it lies a hair below.
  const std::string magnitude = ShortestFixed(std::fabs(value));
  const std::size_t point = magnitude.find('.');
  std::string digits = magnitude.substr(0, point);  // whole part, then two decimals
  std::string fraction = point == std::string::npos ? std::string() : magnitude.substr(point + 1);
  fraction.resize(std::max<std::size_t>(fraction.size(), 3), '0');
  digits += fraction.substr(0, 2);
  if (fraction[2] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string text = (value < 0 && !zero) ? "-" : "";
  text.append(digits, 0, digits.size() - 2);
  text += decimalSeparator;
  text.append(digits, digits.size() - 2, 2);
  return text;
}

std::string ShortestNumberText(double value, char decimalSeparator) {
  std::string text;
  AppendShortestNumberText(text, value, decimalSeparator);
  return text;
}

void AppendShortestNumberText(std::string& out, double value, char decimalSeparator) {
  NumberBuffer buffer;
  out.append(buffer.data(), PutShortestNumberText(buffer.data(), value, decimalSeparator));
}

char* PutShortestNumberText(char* out, double value, char decimalSeparator) {
  if (value == 0) {
    *out = '0';
    return out + 1;
  }
  // Below 2^53 every whole number is a double of its own, so its shortest text is its
  // integer digits; the integer conversion gives them far faster.
  constexpr double kExactWholeLimit = 9007199254740992.0;
  if (std::fabs(value) < kExactWholeLimit && value == std::trunc(value)) {
    return std::to_chars(out, out + kMaxShortestNumberText, static_cast<long long>(value)).ptr;
  }
  char* const end =
      std::to_chars(out, out + kMaxShortestNumberText, value, std::chars_format::fixed).ptr;
  for (char* at = out; at != end; ++at) {
    if (*at == '.') {
      *at = decimalSeparator;
      break;
    }
  }
  return end;
}

}  // namespace kelvor::presentation

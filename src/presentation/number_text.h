// Number texts shared by the value boxes and the CSV export: decimal, no exponent, with the
// user's decimal separator.
#pragma once

#include <cstddef>
#include <string>

namespace kelvor::presentation {

// The value rounded to two decimals, at least one digit before the separator. A value
// halfway between two texts rounds away from zero as it reads in decimal (3.005 gives
// 3.01, not the 3.00 its binary neighbour would), and a value that rounds to zero has no
// minus sign.
std::string TwoDecimalsText(double value, char decimalSeparator);

// The shortest decimal text that reads back to the same double, without exponent: whole
// numbers as plain integers (65535, -2147483648), others with every digit needed
// (65.535, 0.0001). Negative zero shows as 0.
std::string ShortestNumberText(double value, char decimalSeparator);
// The same text appended to out, for writers of many numbers (the CSV export).
void AppendShortestNumberText(std::string& out, double value, char decimalSeparator);
// The same text written from out on, which must have room for kMaxShortestNumberText
// characters; returns the end of the text.
inline constexpr std::size_t kMaxShortestNumberText = 512;
char* PutShortestNumberText(char* out, double value, char decimalSeparator);

}  // namespace kelvor::presentation

// JSON texts for the reports that scripts read: every string the program writes as JSON
// goes through here, so that the output always parses.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::reports {

// text as a JSON string, quotes included. Valid UTF-8 is kept as it is; each byte that is not
// part of a valid UTF-8 sequence becomes U+FFFD, so the string always parses.
std::string JsonString(std::string_view text);

// Whether text is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text);

// text's bytes with every byte outside printable ASCII, and "%" itself, as "%XX": the exact
// bytes of a name that is not UTF-8, for a script that must open the file by it.
std::string PercentEncoded(std::string_view text);

}  // namespace kelvor::reports

// The SiDS request a station sends for one received frame, and the station settings it
// is made from; standard C++ only, so the window, the CLI and the tests share one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::sids {

inline constexpr std::string_view kDefaultUrl = "https://db.satnogs.org/api/telemetry/";
// Each URL has its own queue and pause; more than this is a mistake, not a station.
inline constexpr std::size_t kMaxUrls = 32;

// What the user sets in the "Forwarding..." dialog or on the command line.
struct ForwardSettings {
  bool enabled = false;
  bool dryRun = false;
  std::vector<std::string> urls{std::string(kDefaultUrl)};
  std::string callsign;
  double latitude = 0.0;   // degrees, north positive
  double longitude = 0.0;  // degrees, east positive
  int noradId = 0;         // 0: not set
};

// The callsign as it is saved, sent and archived, the one rule for every part of the
// program: ASCII letters in capitals, as callsigns are written (other bytes as they are),
// and, unless `trimmed` is false (while it is being typed), without the blanks around it
// and without control and bidirectional formatting characters (PrintableText).
std::string StationCallsign(std::string_view typed, bool trimmed = true);

// Why forwarding cannot start with these settings, naming everything that is missing or
// wrong ("forwarding needs a callsign and a NORAD number"); empty when it can start.
std::string StartProblem(const ForwardSettings& settings);

// What keeps url from being one forwarding can send to, in words ("it has no host");
// empty when it is usable: http or https in any case, a host, a port from 1 to 65535
// if any, and only characters a URL may hold (so it also fits one line of the queue).
std::string UrlProblem(std::string_view url);
bool IsUsableUrl(std::string_view url);

// The URL without its user information ("https://user:pw@host/x" -> "https://host/x"):
// what the data folder's files name a server by, so no password is written there, and
// a changed password is still the same server.
std::string UrlWithoutUserInfo(std::string_view url);
// url as the user may see it anywhere but in the settings: a password in it becomes
// "***" ("http://user:***@host/"), control characters "?". Any text is taken, usable or not.
std::string UrlForDisplay(std::string_view url);

// application/x-www-form-urlencoded value text: letters, digits and "-._~" stay, a space
// becomes "+", every other byte "%XX" in upper case.
std::string FormEncode(std::string_view value);

// The reception-time text of a capture or a live beacon, "YYYY-MM-DD HH:MM:SS" in UTC
// (a trailing " UTC" or line end is allowed), as "YYYY-MM-DDTHH:MM:SS.000Z". Anything
// else, including impossible dates, has no timestamp: such a beacon is not sent.
std::optional<std::string> SidsTimestamp(std::string_view rxTimeText);

// Degrees with five decimals and a hemisphere letter: 8.95564E, 49.73145N, 0.50000W.
std::string Coordinate(double degrees, char positive, char negative);

// Bytes as upper-case hex without spaces.
std::string HexText(std::span<const std::uint8_t> bytes);

// The form body for one frame (KISS type byte at offset 0, not sent) received at
// timestamp (already in SiDS form), in the field order servers and other decoders use.
std::string SidsBody(const ForwardSettings& station, std::string_view timestamp,
                     std::span<const std::uint8_t> frame, std::string_view version);

}  // namespace kelvor::sids

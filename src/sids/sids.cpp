// SiDS request texts: form encoding, timestamps, coordinates and the settings check.
#include "sids/sids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/printable_text.h"

namespace kelvor::sids {

namespace {

bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Line ends and NUL padding a recorder may leave after the time.
std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '\0')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string JoinWithAnd(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace

namespace {

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unreserved and sub-delimiter characters, %XX escapes and the extra characters given.
bool OnlyUrlCharacters(std::string_view text, std::string_view extra) {
  static constexpr std::string_view kSubDelimiters = "!$&'()*+,;=";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
    } else if (!IsUnreserved(c) && kSubDelimiters.find(c) == std::string_view::npos &&
               extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool IsIpv4(std::string_view text) {
  int parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3 || !IsDigits(part) || Number(part) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// Eight groups of up to four hex digits, the last two perhaps an IPv4 address, and at
// most one "::" standing for one or more groups of zeros.
bool IsIpv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) {
    return false;
  }
  int groups = 0;
  bool ipv4 = false;
  for (std::string_view side :
       {text.substr(0, gap == std::string_view::npos ? text.size() : gap),
        gap == std::string_view::npos ? std::string_view() : text.substr(gap + 2)}) {
    if (side.empty() || ipv4) continue;
    while (true) {
      const std::size_t colon = side.find(':');
      const std::string_view group = side.substr(0, colon);
      if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
        if (!IsIpv4(group)) return false;
        ipv4 = true;
        groups += 2;
        break;
      }
      if (group.empty() || group.size() > 4) return false;
      for (char c : group) {
        if (!IsHexDigit(c)) return false;
      }
      ++groups;
      if (colon == std::string_view::npos) break;
      side.remove_prefix(colon + 1);
    }
    // An IPv4 tail ends the address: nothing may follow it, not even after "::".
    if (ipv4 && side.data() + side.size() != text.data() + text.size()) return false;
  }
  return gap == std::string_view::npos ? groups == 8 : groups < 8;
}

}  // namespace

std::string UrlProblem(std::string_view url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces and control characters would also break the queue's one-line records.
    if (byte <= ' ' || byte >= 0x7F) return "it holds a space, a control or a non-ASCII character";
  }
  const std::size_t colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if ((scheme != "http" && scheme != "https") || url.substr(colon + 1, 2) != "//") {
    return "it does not start with http:// or https://";
  }
  std::string_view authority = url.substr(colon + 3);
  const std::size_t authorityEnd = authority.find_first_of("/?#");
  const std::string_view rest =
      authorityEnd == std::string_view::npos ? std::string_view() : authority.substr(authorityEnd);
  authority = authority.substr(0, authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (!OnlyUrlCharacters(authority.substr(0, at), ":")) {
      return "its user name or password holds a character a URL cannot hold (write it %-encoded)";
    }
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "its IPv6 address has no closing ]";
    host = authority.substr(1, close - 1);
    if (!IsIpv6(host)) return "its IPv6 address is not one";
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return "it has more than a port after its IPv6 address";
    if (!after.empty()) port = after.substr(1);
  } else {
    const std::size_t portColon = authority.find(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
    if (host.empty()) return "it has no host";
    for (char c : host) {
      if (!IsUnreserved(c) || c == '~') return "its host holds a character a host name cannot hold";
    }
  }
  if (port && (port->empty() || port->size() > 5 || !IsDigits(*port) || Number(*port) < 1 ||
               Number(*port) > 65535)) {
    return "its port is not a number from 1 to 65535";
  }
  const std::size_t hash = rest.find('#');
  if (!OnlyUrlCharacters(rest.substr(0, hash), ":@/?") ||
      (hash != std::string_view::npos && !OnlyUrlCharacters(rest.substr(hash + 1), ":@/?"))) {
    return "its path holds a character a URL cannot hold (or a % without two hex digits)";
  }
  return {};
}

bool IsUsableUrl(std::string_view url) { return UrlProblem(url).empty(); }

namespace {

// Where the user information of the authority that starts at start ends: its last '@'
// before the path (a password may hold an '@' of its own only percent-encoded, but the last
// is the safe one to take); npos when the authority has none.
std::size_t UserInfoEnd(std::string_view url, std::size_t start) {
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  return at == std::string_view::npos || at < start ? std::string_view::npos : at;
}

}  // namespace

std::string UrlForDisplay(std::string_view url) {
  std::string text(url);
  constexpr std::size_t npos = std::string::npos;
  // The user information runs from the authority's start to its last '@' ...
  std::size_t start = text.find("://");
  start = start == npos ? 0 : start + 3;
  std::size_t at = UserInfoEnd(text, start);
  if (at == npos) {
    // ... or, in text not quite shaped as a URL ("http:/user:pass@host"), from the last
    // '/' before the first '@'.
    at = text.find('@');
    start = at == npos ? npos : text.find_last_of('/', at);
    start = start == npos ? 0 : start + 1;
  }
  if (at != npos) {
    const std::size_t colon = text.find(':', start);
    if (colon < at) text.replace(colon + 1, at - colon - 1, "***");
  }
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte >= 0x7F) c = '?';
  }
  return text;
}

std::string UrlWithoutUserInfo(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t hostStart = scheme + 3;
  const std::size_t at = UserInfoEnd(url, hostStart);
  if (at == std::string_view::npos) return std::string(url);
  std::string plain(url.substr(0, hostStart));
  plain += url.substr(at + 1);
  return plain;
}

std::string StartProblem(const ForwardSettings& settings) {
  std::vector<std::string> missing;
  if (settings.callsign.find_first_not_of(' ') == std::string::npos)
    missing.push_back("a callsign");
  if (settings.noradId <= 0) missing.push_back("a NORAD number");
  if (settings.latitude == 0.0 && settings.longitude == 0.0) {
    missing.push_back("a position other than 0, 0");
  }
  if (settings.urls.empty()) missing.push_back("a URL");
  std::vector<std::string> wrong;
  if (!(std::fabs(settings.latitude) <= 90.0)) wrong.push_back("a latitude from -90 to 90");
  if (!(std::fabs(settings.longitude) <= 180.0)) wrong.push_back("a longitude from -180 to 180");
  for (const std::string& url : settings.urls) {
    const std::string problem = UrlProblem(url);
    if (!problem.empty()) {
      wrong.push_back("an http or https URL in place of \"" + UrlForDisplay(url) + "\" (" +
                      problem + ")");
    }
  }
  if (settings.urls.size() > kMaxUrls) {
    wrong.push_back("at most " + std::to_string(kMaxUrls) + " URLs, not " +
                    std::to_string(settings.urls.size()));
  }
  missing.insert(missing.end(), wrong.begin(), wrong.end());
  if (missing.empty()) return {};
  return "forwarding needs " + JoinWithAnd(missing);
}

std::string FormEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> SidsTimestamp(std::string_view rxTimeText) {
  std::string_view text = TrimEnd(rxTimeText);
  if (text.ends_with(" UTC")) text.remove_suffix(4);
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const std::string_view fields[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                     text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
  for (std::string_view field : fields) {
    if (!IsDigits(field)) return std::nullopt;
  }
  const int year = Number(fields[0]);
  const int month = Number(fields[1]);
  const int day = Number(fields[2]);
  if (year < 1957 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) ||
      Number(fields[3]) > 23 || Number(fields[4]) > 59 || Number(fields[5]) > 59) {
    return std::nullopt;
  }
  std::string stamp(text);
  stamp[10] = 'T';
  stamp += ".000Z";
  return stamp;
}

std::string Coordinate(double degrees, char positive, char negative) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", std::fabs(degrees));
  // A value that rounds to 0.00000 lies on the equator or meridian: no southern zero.
  const bool zero = std::string_view(text) == "0.00000";
  return std::string(text) + (degrees < 0 && !zero ? negative : positive);
}

std::string HexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string SidsBody(const ForwardSettings& station, std::string_view timestamp,
                     std::span<const std::uint8_t> frame, std::string_view version) {
  const std::span<const std::uint8_t> payload = frame.empty() ? frame : frame.subspan(1);
  std::string body;
  body += "noradID=" + std::to_string(station.noradId);
  body += "&source=" + FormEncode(station.callsign);
  body += "&timestamp=" + FormEncode(timestamp);
  body += "&frame=" + HexText(payload);
  body += "&locator=longLat";
  body += "&longitude=" + FormEncode(Coordinate(station.longitude, 'E', 'W'));
  body += "&latitude=" + FormEncode(Coordinate(station.latitude, 'N', 'S'));
  body += "&version=" + FormEncode(version);
  return body;
}

std::string StationCallsign(std::string_view typed, bool trimmed) {
  // Saved, the callsign names the station in the archive and in every table and summary
  // that shows it, so nothing in it may steer a terminal or reorder the text around it.
  std::string callsign = trimmed ? platform::PrintableText(typed) : std::string(typed);
  for (char& c : callsign) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!trimmed) return callsign;
  const std::size_t first = callsign.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return callsign.substr(first, callsign.find_last_not_of(" \t") - first + 1);
}

}  // namespace kelvor::sids

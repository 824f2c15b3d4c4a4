// SiDS request texts: form encoding, timestamps, coordinates and the settings check.
#include "sids/sids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvor::forward {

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

bool IsUsableUrl(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  const std::size_t hostStart = url.find("//") + 2;
  if (hostStart >= url.size() || url[hostStart] == '/') return false;
  for (char c : url) {
    // Spaces and control characters would break the queue's one-line records.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  }
  return true;
}

std::string UrlWithoutUserInfo(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t hostStart = scheme + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
  // A password may hold an '@' of its own only percent-encoded, but take the last to be safe.
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < hostStart) return std::string(url);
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
    if (!IsUsableUrl(url)) wrong.push_back("an http or https URL in place of \"" + url + "\"");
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

}  // namespace kelvor::forward

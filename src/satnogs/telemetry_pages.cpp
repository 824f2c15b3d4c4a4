// SatNOGS DB telemetry pages read and judged: JSON through Qt Core, the rest plain C++.
#include "satnogs/telemetry_pages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cctype>

#include "archive/capture_add.h"
#include "beacon/beacon_layout.h"
#include "beacon/reception_time.h"
#include "capture/frame_rules.h"
#include "platform/printable_text.h"
#include "sids/sids.h"

namespace kelvor::satnogs {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a character that is not hex; ItemOf refuses the whole frame on it.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "Z", "+00:00", "-0530" or nothing (UTC, as the API writes its times) as minutes east.
std::optional<int> ZoneMinutes(std::string_view zone) {
  if (zone.empty() || zone == "Z") return 0;
  if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
  std::string digits;
  // Colons are passed over and only digits are kept. So "+05:30" and "+0530" both give 330, and
  // "-05:30" gives -330.
  for (char c : zone.substr(1)) {
    if (IsDigit(c)) {
      digits += c;
    } else if (c != ':') {
      return std::nullopt;
    }
  }
  // Exactly four digits: "+05" or "+5:30" is refused rather than guessed.
  if (digits.size() != 4) return std::nullopt;
  const int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
  const int minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// A value that is not a string, such as a null or missing "next" or "observer", gives an empty
// string.
std::string JsonText(const QJsonValue& value) { return value.toString().toStdString(); }

// The words a Django REST server puts in "detail", else the body as it came.
std::string AnswerWords(std::string_view text) {
  // A body that is not JSON, or has no string "detail", comes back whole.
  const QJsonDocument json =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  if (json.isObject() && json.object().value(QLatin1String("detail")).isString()) {
    return JsonText(json.object().value(QLatin1String("detail")));
  }
  return std::string(text);
}

}  // namespace

// Ends the root with exactly one added slash when it lacks one. A root ending in "api" becomes
// "api/", one ending in "api/" stays as it is, and an empty root becomes "/".
std::string ApiBase(std::string_view url) {
  std::string base(url);
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

std::string TelemetryUrl(std::string_view base, int norad, std::optional<std::int64_t> fromMs,
                         std::optional<std::int64_t> toMs) {
  // The fraction flag is set only when the time is not a whole second. So 5000 ms and 5250 ms are
  // passed differently.
  const auto iso = [](std::int64_t ms) { return beacon::IsoUtcText({ms, ms % 1000 != 0}); };
  std::string url = ApiBase(base) + "telemetry/?satellite=" + std::to_string(norad);
  if (fromMs) url += "&start=" + iso(*fromMs);
  if (toMs) url += "&end=" + iso(*toMs);
  return url;
}

// The key holds the source, the satellite and the server without its user information. Each
// satellite on each server keeps its own mark, and no credential from the URL is stored in the
// archive.
std::string ResumeKey(int norad, std::string_view base) {
  return std::string(kSource) + " " + std::to_string(norad) + " " +
         sids::UrlWithoutUserInfo(ApiBase(base));
}

// Reads a Link header: the target of the first link whose rel names "next", in any case, or empty
// when there is none. For "<a>; rel=prev, <b>; REL=\"first next\"" the result is "b".
std::string NextLink(std::string_view header) {
  std::size_t at = 0;
  while (at < header.size()) {
    const std::size_t open = header.find('<', at);
    if (open == std::string_view::npos) return {};
    const std::size_t close = header.find('>', open);
    if (close == std::string_view::npos) return {};
    const std::string_view target = header.substr(open + 1, close - open - 1);
    // The parameters run to the comma that ends this link; a quoted value may hold commas.
    std::size_t end = close + 1;
    bool quoted = false;
    for (; end < header.size(); ++end) {
      const char c = header[end];
      if (c == '"') quoted = !quoted;
      // Inside quotes a backslash takes the next character with it, so an escaped quote does not
      // end the quoted value.
      if (c == '\\' && quoted) ++end;
      if (c == ',' && !quoted) break;
    }
    const std::string_view params = header.substr(close + 1, end - close - 1);
    // Each ";name=value": rel's value is a list of relation types, any case.
    std::size_t p = 0;
    while ((p = params.find(';', p)) != std::string_view::npos) {
      ++p;
      std::size_t next = p;
      bool inQuotes = false;
      for (; next < params.size(); ++next) {
        if (params[next] == '"') inQuotes = !inQuotes;
        if (params[next] == ';' && !inQuotes) break;
      }
      std::string param(params.substr(p, next - p));
      const std::size_t equals = param.find('=');
      if (equals != std::string::npos) {
        std::string name = param.substr(0, equals);
        std::string value = param.substr(equals + 1);
        const auto trim = [](std::string& s) {
          const std::size_t first = s.find_first_not_of(" \t");
          const std::size_t last = s.find_last_not_of(" \t");
          s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
        };
        trim(name);
        trim(value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        // Only name and value are lowered; the target returned is the one cut from the header, so
        // its case is kept.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "rel") {
          std::size_t w = 0;
          // rel may list several types separated by blanks, and each is compared on its own.
          while (w < value.size()) {
            const std::size_t space = std::min(value.find_first_of(" \t", w), value.size());
            if (value.substr(w, space - w) == "next") return std::string(target);
            w = space + 1;
          }
        }
      }
      p = next;
    }
    // The search resumes past the comma that ended this link.
    at = end + 1;
  }
  return {};
}

// A frame is turned into bytes, a time into UTC milliseconds and text, and the observer into
// printable text. why is set only when nothing is returned.
std::optional<Item> ItemOf(std::string_view frameHex, std::string_view timestamp,
                           std::string_view observer, std::string& why) {
  Item item;
  // "c0f" has an odd length and is refused before any digit is read.
  if (frameHex.empty() || frameHex.size() % 2 != 0) {
    why = "a frame that is not whole bytes of hex";
    return std::nullopt;
  }
  // The KISS type byte forwarding takes off goes back in front, so that the archive holds
  // SatNOGS frames as it holds a capture's.
  item.frame.reserve(frameHex.size() / 2 + 1);
  // "c0ff" becomes the three bytes 00 c0 ff. This is why the import compares the frame's size,
  // type byte included, with the beacon length.
  item.frame.push_back(0x00);
  for (std::size_t i = 0; i < frameHex.size(); i += 2) {
    const int high = HexValue(frameHex[i]), low = HexValue(frameHex[i + 1]);
    if (high < 0 || low < 0) {
      why = "a frame that is not hex";
      return std::nullopt;
    }
    item.frame.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }

  // ParseReceptionTime reads the first 19 characters and a fraction; what follows must be
  // a zone, or a time in another zone would be taken for UTC.
  const std::optional<beacon::ReceptionTime> time = beacon::ParseReceptionTime(timestamp);
  std::size_t rest = 19;
  if (time && rest < timestamp.size() && timestamp[rest] == '.') {
    ++rest;
    while (rest < timestamp.size() && IsDigit(timestamp[rest])) ++rest;
  }
  // Position 10 must separate the date from the time, with a 'T' or a space. Whatever comes after
  // the seconds and the fraction must read as a zone.
  const std::optional<int> zone =
      time && timestamp.size() >= 19 && (timestamp[10] == 'T' || timestamp[10] == ' ')
          ? ZoneMinutes(timestamp.substr(rest))
          : std::nullopt;
  if (!zone) {
    why = "a time that is not ISO 8601";
    return std::nullopt;
  }
  // "12:00:00+02:00" is read as 12:00 and then moved back 120 minutes, to 10:00 UTC.
  item.ms = time->ms - std::int64_t{*zone} * 60 * 1000;
  std::int64_t seconds = item.ms / 1000, millis = item.ms % 1000;
  // Floors the division for times before 1970: -1 ms gives second -1 and millisecond 999, not
  // second 0 and millisecond -1.
  if (millis < 0) millis += 1000, --seconds;
  item.timeText = capture::UtcTimeText(seconds);
  // A fraction is written only when the source had one. The text, which goes into each frame's
  // place key in the archive, is then the same on every import.
  if (time->millisKnown) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    item.timeText += fraction;
  }
  item.station = platform::PrintableText(observer);
  return item;
}

// Accepts a bare array, which has no next link, or an object with a "results" array and a "next".
// A body that is not JSON reports its error and the byte offset.
Page ParsePage(const QByteArray& body) {
  Page page;
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    page.error = "a page that is not JSON (" + error.errorString().toStdString() + " at byte " +
                 std::to_string(error.offset) + ")";
    return page;
  }
  QJsonArray items;
  if (json.isArray()) {
    items = json.array();
  } else if (json.isObject() && json.object().value(QLatin1String("results")).isArray()) {
    items = json.object().value(QLatin1String("results")).toArray();
    page.next = JsonText(json.object().value(QLatin1String("next")));
  } else {
    page.error = "a page that holds no list of telemetry";
    return page;
  }
  page.items.reserve(static_cast<std::size_t>(items.size()));
  for (const QJsonValue& value : items) {
    const QJsonObject object = value.toObject();
    const QJsonValue frame = object.value(QLatin1String("frame")),
                     timestamp = object.value(QLatin1String("timestamp"));
    std::string why;
    std::optional<Item> item;
    // A value that is not an object reads as an empty object, so it lands here with no frame and
    // is skipped.
    if (!value.isObject() || !frame.isString() || !timestamp.isString()) {
      why = "an item without a frame and a time";
    } else {
      item = ItemOf(JsonText(frame), JsonText(timestamp),
                    JsonText(object.value(QLatin1String("observer"))), why);
    }
    if (item) {
      page.items.push_back(std::move(*item));
    } else {
      // Every skipped item is counted, but only the first one's reason is kept.
      if (page.skipped++ == 0) page.firstSkip = why;
    }
  }
  return page;
}

// A success resets both counters. 401 and 403 stop with the token marked refused. 429 and 503 wait
// and ask again, up to a bound. No answer, or another 5xx, retries with backoff, up to kMostTries.
// Any other status stops with the server's words.
Verdict Judge(int status, std::chrono::milliseconds retryAfter, std::string_view text,
              std::string_view networkError, Attempts& attempts, const sids::Backoff& backoff) {
  using Action = Verdict::Action;
  Verdict verdict;
  const std::string words = sids::ShortenedAnswer(AnswerWords(text));
  const std::string answer = "HTTP " + std::to_string(status) + (words.empty() ? "" : ": " + words);
  if (status >= 200 && status < 300) {
    attempts = {};
    verdict.action = Action::kTake;
  } else if (status == 401 || status == 403) {
    verdict.reason = "SatNOGS DB refused the token";
    verdict.tokenRefused = true;
  } else if (status == 429 || status == 503) {
    // Waits that are asked for and failures are counted apart, so neither uses up the other's
    // allowance. Both counts go back to zero only on a success.
    if (++attempts.throttled > kMostThrottled) {
      verdict.reason =
          answer + " (still asked to wait after " + std::to_string(kMostThrottled) + " answers)";
    } else {
      verdict.action = Action::kRetry;
      verdict.reason = answer;
      // A positive Retry-After from the server wins, cut to kLongestRetryAfter. Without one, the
      // backoff grows with the number of waits asked for so far.
      verdict.wait = retryAfter > std::chrono::milliseconds{0}
                         ? std::min<std::chrono::milliseconds>(retryAfter, kLongestRetryAfter)
                         : backoff.Pause(attempts.throttled);
    }
  } else if (status == 0 || status >= 500) {
    verdict.reason = status == 0 ? sids::ShortenedAnswer(networkError) : answer;
    if (verdict.reason.empty()) verdict.reason = "no answer";
    // The failure that brings the count to kMostTries stops the import. So at most kMostTries
    // requests in a row fail before it gives up.
    if (++attempts.failed >= kMostTries) {
      verdict.reason += " (" + std::to_string(kMostTries) + " tries)";
    } else {
      verdict.action = Action::kRetry;
      verdict.wait = backoff.Pause(attempts.failed);
    }
  } else {
    verdict.reason = answer;
  }
  return verdict;
}

// Keeps the order of the items that remain and returns how many were removed: those before the
// mission's start, or later than now plus the clock allowance.
std::uint64_t DropMisdated(Page& page, std::int64_t nowMs) {
  const auto misdated = [nowMs](const Item& item) {
    return item.ms < kMissionStartMs || item.ms > nowMs + kClockAllowanceMs;
  };
  const auto kept = std::remove_if(page.items.begin(), page.items.end(), misdated);
  const auto dropped = static_cast<std::uint64_t>(page.items.end() - kept);
  page.items.erase(kept, page.items.end());
  return dropped;
}

// Tracks the newest time seen across pages. A mark is given only on the last page, or once two
// pages with items show the pages ascending. It never passes ceilingMs and never moves back.
std::optional<std::int64_t> ResumeMark::AfterPage(const std::vector<Item>& items, bool last,
                                                  std::int64_t ceilingMs) {
  if (!items.empty()) {
    const auto [oldest, newest] = std::minmax_element(
        items.begin(), items.end(), [](const Item& a, const Item& b) { return a.ms < b.ms; });
    if (newest_) {
      // Two pages with items: now the order shows.
      orderSeen_ = true;
      // One page whose oldest item is older than the newest seen so far shows that the pages are
      // not ascending. After that, only the last page can set a mark.
      if (oldest->ms < *newest_) ascending_ = false;
    }
    newest_ = std::max(newest_.value_or(newest->ms), newest->ms);
  }
  // With newest-first pages, a page's newest time says nothing of the older items still to come,
  // so it cannot claim them as imported.
  if (!newest_ || !(last || (orderSeen_ && ascending_))) return std::nullopt;
  const std::int64_t reached = std::min(*newest_, ceilingMs);
  // Example: marks of 200, then 150 with a lower ceiling, keep 200.
  mark_ = std::max(mark_.value_or(reached), reached);
  return mark_;
}

std::string CountsText(const ImportCounts& counts) {
  using archive::GroupedDigits;
  // "page" stays singular for one page. The misdated count appears only when it is not zero.
  return archive::GroupedDigits(counts.pages) + (counts.pages == 1 ? " page, " : " pages, ") +
         archive::GroupedDigits(counts.frames) + " frames, " +
         archive::GroupedDigits(counts.beacons) + " beacons, " +
         archive::GroupedDigits(counts.newBeacons) + " new beacons, " +
         archive::GroupedDigits(counts.receptions) + " receptions added, " +
         archive::GroupedDigits(counts.skipped) + " skipped" +
         (counts.misdated == 0
              ? std::string()
              : ", " + archive::GroupedDigits(counts.misdated) + " dated in the future or before " +
                    std::to_string(kMissionFirstYear));
}

// An empty secret would match at every position, so it leaves the text as it is.
std::string Hidden(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  // Each occurrence becomes "***", and the search resumes just past it. So "abc x abc" with the
  // secret "abc" becomes "*** x ***".
  for (std::size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 3) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace kelvor::satnogs

// The rules of an import from SatNOGS DB's telemetry API without any network: the request
// URL, the next page (Link header or body), a page's items as archive frames, what each
// answer status means for the import, and the resume mark. The Qt importer asks them.
#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sids/forward_engine.h"

namespace kelvor::satnogs {

inline constexpr std::string_view kDefaultApiUrl = "https://db.satnogs.org/api/";
inline constexpr std::string_view kSource = "satnogs";
// A page is read up to this; a longer one ends the import.
inline constexpr std::int64_t kPageLimit = 32 * 1024 * 1024;
inline constexpr std::chrono::minutes kLongestRetryAfter{10};
// Network errors and server failures in a row for one page before the import stops.
inline constexpr int kMostTries = 5;
// "Slow down" answers in a row for one page before the import stops: a server that never
// lets us in must not hold a script for ever.
inline constexpr int kMostThrottled = 10;
// The mission's first year and the clocks' allowance: an item dated before that year, or
// further ahead of our clock than the allowance, comes from a station with a wrong clock.
// It is not stored, and so never moves the resume mark past the present.
inline constexpr int kMissionFirstYear = 2017;
inline constexpr std::int64_t kMissionStartMs = 1483228800000;  // 2017-01-01 00:00:00 UTC
inline constexpr std::int64_t kClockAllowanceMs = 10 * 60 * 1000;
// One run reads at most this many pages, and asks for none after this long.
inline constexpr std::uint64_t kMostPagesPerRun = 20000;
inline constexpr std::chrono::hours kLongestRun{4};
// A resumed import asks again from this far before the mark: items may reach the server
// late, and the archive's dedup absorbs the overlap.
inline constexpr std::int64_t kResumeOverlapMs = 3600 * 1000;

// url with a "/" at its end, so that "telemetry/" goes below it.
std::string ApiBase(std::string_view url);

// <base>telemetry/?satellite=N&start=...&end=... (either time left out when unset).
std::string TelemetryUrl(std::string_view base, int norad, std::optional<std::int64_t> fromMs,
                         std::optional<std::int64_t> toMs);

// Where the archive remembers how far imports of this satellite from this server came;
// the URL's user information is no part of it.
std::string ResumeKey(int norad, std::string_view base);

// The target of the link with relation "next" in a Link header (RFC 8288), as written
// there; empty when there is none.
std::string NextLink(std::string_view header);

// One item of a page, ready for the archive: the frame with its KISS type byte in front,
// the reception time and the station that heard it.
struct Item {
  std::vector<std::uint8_t> frame;
  std::string timeText;  // "YYYY-MM-DD HH:MM:SS" with ".mmm" when the server gave a fraction
  std::int64_t ms = 0;
  std::string station;
};

// An item from its three fields; nothing, with why, when the frame is no hex or the time
// no ISO 8601 time.
std::optional<Item> ItemOf(std::string_view frameHex, std::string_view timestamp,
                           std::string_view observer, std::string& why);

struct Page {
  std::vector<Item> items;
  std::uint64_t skipped = 0;  // items with a bad frame or time
  std::string firstSkip;      // why the first of them was skipped
  std::string next;           // the body's "next"; empty when none
  std::string error;          // set: the body is no page at all (then nothing else is)
};

// A body: a JSON array of items, or an object with "results" (and "next").
Page ParsePage(const QByteArray& body);

// Takes the items dated before the mission's first year, or after nowMs beyond the clocks'
// allowance, out of the page; returns how many.
std::uint64_t DropMisdated(Page& page, std::int64_t nowMs);

// What one answer means for the page asked for.
struct Verdict {
  enum class Action { kTake, kRetry, kStop } action = Action::kStop;
  std::chrono::milliseconds wait{0};  // before asking again (kRetry)
  std::string reason;                 // kRetry and kStop: in words
  bool tokenRefused = false;
};

// Failures of the page being asked for, in a row; a page taken starts them again.
struct Attempts {
  int failed = 0;     // network errors and server failures
  int throttled = 0;  // 429 and 503
};

// status 0: no answer (networkError says why). retryAfter: what the answer's Retry-After
// asked for (zero: none). text: the start of the answer's body. Counts the attempt.
Verdict Judge(int status, std::chrono::milliseconds retryAfter, std::string_view text,
              std::string_view networkError, Attempts& attempts, const sids::Backoff& backoff);

// Decides, page by page, the mark to keep with each: the newest time up to which every
// item asked for is in. Pages may come oldest or newest first; until the order is plain,
// and for newest-first pages until the last one, the mark stays where it was.
class ResumeMark {
 public:
  explicit ResumeMark(std::optional<std::int64_t> before) : mark_(before) {}
  // The mark to store with this page's items (nothing: leave it as it is). It is never
  // later than ceilingMs (the request's end or the present, whichever is earlier): what
  // was not asked for, or cannot have been heard yet, is no part of the import.
  std::optional<std::int64_t> AfterPage(const std::vector<Item>& items, bool last,
                                        std::int64_t ceilingMs);

 private:
  std::optional<std::int64_t> mark_;
  std::optional<std::int64_t> newest_;  // of every item so far
  bool orderSeen_ = false;              // two pages with items have come
  bool ascending_ = true;
};

struct ImportCounts {
  std::uint64_t pages = 0;
  std::uint64_t frames = 0;      // every item stored, beacons included
  std::uint64_t beacons = 0;     // of them, 144-byte frames
  std::uint64_t newBeacons = 0;  // beacons the archive did not have
  std::uint64_t receptions = 0;  // beacons it had, heard here by another station or time
  std::uint64_t skipped = 0;     // items with a bad frame or time
  std::uint64_t misdated = 0;    // items dated in the future or before the mission, not stored

  bool operator==(const ImportCounts&) const = default;
};

// "3 pages, 120 frames, 118 beacons, 40 new, 70 more receptions, 2 skipped", and when some
// were, ", 1 dated in the future or before 2017"
std::string CountsText(const ImportCounts& counts);

// text with every occurrence of secret as "***": a server may quote the token back.
std::string Hidden(std::string text, std::string_view secret);

}  // namespace kelvor::satnogs

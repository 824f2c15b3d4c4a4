// The import's rules without a network: next links, items, pages, what answers mean and
// the resume mark that pages in either order leave.
#include "satnogs/telemetry_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/case_name.h"

namespace kelvor::satnogs {
namespace {

using testdata::PrintTo;

using namespace std::chrono_literals;

struct LinkCase {
  const char* name;
  const char* header;
  const char* next;
};

class Links : public testing::TestWithParam<LinkCase> {};

TEST_P(Links, FindTheNextRelationOnly) { EXPECT_EQ(NextLink(GetParam().header), GetParam().next); }

INSTANTIATE_TEST_SUITE_P(
    Satnogs, Links,
    testing::Values(
        LinkCase{"Plain", R"(<https://h/api/telemetry/?cursor=b>; rel="next")",
                 "https://h/api/telemetry/?cursor=b"},
        LinkCase{"AfterPrevious", R"(<https://h/p?c=a>; rel="prev", <https://h/n?c=b>; rel="next")",
                 "https://h/n?c=b"},
        LinkCase{"UnquotedAnyCase", "<https://h/n>;REL=Next", "https://h/n"},
        LinkCase{"OneOfSeveralRelations", R"(<https://h/n>; rel="last next")", "https://h/n"},
        LinkCase{"CommaInsideQuotedTitle",
                 R"(<https://h/a>; title="a, rel=next"; rel="prev", <https://h/b>; rel=next)",
                 "https://h/b"},
        LinkCase{"CommaInsideTarget", R"(<https://h/n?x=1,2>; rel="next")", "https://h/n?x=1,2"},
        LinkCase{"NextOnlyInATitle", R"(<https://h/a>; title="next"; rel="prev")", ""},
        LinkCase{"NextAsPartOfAnotherName", R"(<https://h/a>; rel="nextpage")", ""},
        LinkCase{"Empty", "", ""}, LinkCase{"Unclosed", R"(<https://h/n; rel="next")", ""}),
    [](const auto& test) { return std::string(test.param.name); });

struct ItemCase {
  const char* name;
  const char* hex;
  const char* time;
  std::size_t length;    // of the frame stored, type byte included; 0: skipped
  const char* timeText;  // as stored
};

class Items : public testing::TestWithParam<ItemCase> {};

TEST_P(Items, BecomeArchiveFramesOrAreSkippedWithAReason) {
  std::string why;
  const std::optional<Item> item = ItemOf(GetParam().hex, GetParam().time, "OBS-1", why);
  if (GetParam().length == 0) {
    EXPECT_FALSE(item);
    EXPECT_FALSE(why.empty());
    return;
  }
  ASSERT_TRUE(item) << why;
  EXPECT_EQ(item->frame.size(), GetParam().length);
  EXPECT_EQ(item->frame[0], 0x00);  // the KISS type byte, as forwarding takes it off
  EXPECT_EQ(item->timeText, GetParam().timeText);
  EXPECT_EQ(item->station, "OBS-1");
}

const std::string kBeaconHex = std::string(288, 'a');  // 144 bytes

INSTANTIATE_TEST_SUITE_P(
    Satnogs, Items,
    testing::Values(
        ItemCase{"BeaconInZulu", kBeaconHex.c_str(), "2026-12-01T06:00:05Z", 145,
                 "2026-12-01 06:00:05"},
        ItemCase{"ShortFrameMixedCase", "C0fFee", "2026-12-01T06:00:05Z", 4, "2026-12-01 06:00:05"},
        ItemCase{"FractionKeptToTheMillisecond", "00", "2026-12-01T06:00:05.123456Z", 2,
                 "2026-12-01 06:00:05.123"},
        ItemCase{"OffsetTurnedToUtc", "00", "2026-12-01T08:30:05+02:30", 2, "2026-12-01 06:00:05"},
        ItemCase{"NoZoneIsUtc", "00", "2026-12-01T06:00:05", 2, "2026-12-01 06:00:05"},
        ItemCase{"OddHex", "abc", "2026-12-01T06:00:05Z", 0, ""},
        ItemCase{"NotHex", "zz", "2026-12-01T06:00:05Z", 0, ""},
        ItemCase{"EmptyFrame", "", "2026-12-01T06:00:05Z", 0, ""},
        ItemCase{"ImpossibleDate", "00", "2026-02-30T06:00:05Z", 0, ""},
        ItemCase{"TextAfterTheTime", "00", "2026-12-01T06:00:05 UTC", 0, ""},
        ItemCase{"DateOnly", "00", "2026-12-01", 0, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SatnogsPages, ReadArraysAndResultObjectsAndCountBadItems) {
  const Page object = ParsePage(R"({"next": "https://h/api/telemetry/?cursor=x", "results": [
      {"frame": "00ff", "timestamp": "2026-12-01T06:00:05Z", "observer": "A"},
      {"frame": "0g", "timestamp": "2026-12-01T06:00:05Z", "observer": "A"},
      {"frame": "00", "timestamp": "yesterday", "observer": "A"},
      7]})");
  EXPECT_TRUE(object.error.empty());
  EXPECT_EQ(object.next, "https://h/api/telemetry/?cursor=x");
  ASSERT_EQ(object.items.size(), 1u);
  EXPECT_EQ(object.skipped, 3u);
  EXPECT_EQ(object.firstSkip, "a frame that is not hex");

  const Page array =
      ParsePage(R"([{"frame": "01", "timestamp": "2026-12-01T06:00:05Z", "observer": "B"}])");
  EXPECT_TRUE(array.error.empty());
  EXPECT_TRUE(array.next.empty());
  EXPECT_EQ(array.items.size(), 1u);

  const Page lastOfObjects = ParsePage(R"({"next": null, "results": []})");
  EXPECT_TRUE(lastOfObjects.error.empty());
  EXPECT_TRUE(lastOfObjects.next.empty());

  for (const char* bad : {R"({"results": [)", R"({"detail": "x"})", "", "42"}) {
    EXPECT_FALSE(ParsePage(bad).error.empty()) << bad;
  }
}

struct AnswerCase {
  const char* name;
  std::vector<int> statuses;  // answers in a row for one page
  std::chrono::milliseconds retryAfter;
  const char* text;
  Verdict::Action last;
  std::chrono::milliseconds lastWait;
  const char* reasonHas;
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, DecideWhetherToTakeWaitOrStop) {
  const sids::Backoff backoff{5s, 10min};
  Attempts attempts;
  Verdict verdict;
  for (int status : GetParam().statuses) {
    verdict = Judge(status, GetParam().retryAfter, GetParam().text, "Connection refused", attempts,
                    backoff);
  }
  EXPECT_EQ(verdict.action, GetParam().last);
  EXPECT_EQ(verdict.wait, GetParam().lastWait);
  EXPECT_NE(verdict.reason.find(GetParam().reasonHas), std::string::npos) << verdict.reason;
  EXPECT_EQ(verdict.tokenRefused,
            GetParam().statuses.back() == 401 || GetParam().statuses.back() == 403);
}

using Action = Verdict::Action;

INSTANTIATE_TEST_SUITE_P(
    Satnogs, Answers,
    testing::Values(
        AnswerCase{"Success", {200}, 0ms, "", Action::kTake, 0ms, ""},
        AnswerCase{"ThrottledAsAsked", {429}, 1s, "", Action::kRetry, 1s, "HTTP 429"},
        AnswerCase{
            "ThrottledNoLongerThanTenMinutes", {503}, 1h, "", Action::kRetry, 10min, "HTTP 503"},
        AnswerCase{"ThrottledWithoutRetryAfterBacksOffDoubling",
                   {429, 429, 429},
                   0ms,
                   "",
                   Action::kRetry,
                   20s,
                   "HTTP 429"},
        AnswerCase{"ThrottledForEver", std::vector<int>(kMostThrottled + 1, 429), 1s, "",
                   Action::kStop, 0ms, "still asked to wait"},
        AnswerCase{"ServerFailureTriedAgain", {500, 502}, 0ms, "", Action::kRetry, 10s, "HTTP 502"},
        AnswerCase{
            "NetworkErrorTriedAgain", {0}, 0ms, "", Action::kRetry, 5s, "Connection refused"},
        AnswerCase{"FiveFailuresStop", {0, 500, 0, 502, 0}, 0ms, "", Action::kStop, 0ms, "5 tries"},
        AnswerCase{"SuccessStartsTheCountAgain",
                   {0, 0, 0, 0, 200, 0},
                   0ms,
                   "",
                   Action::kRetry,
                   5s,
                   "Connection refused"},
        AnswerCase{
            "TokenRefused", {401}, 0ms, "", Action::kStop, 0ms, "SatNOGS DB refused the token"},
        AnswerCase{
            "TokenForbidden", {403}, 0ms, "", Action::kStop, 0ms, "SatNOGS DB refused the token"},
        AnswerCase{"OtherRefusalSaysTheServersWords",
                   {400},
                   0ms,
                   R"({"detail": "Invalid\u0007 satellite.\n"})",
                   Action::kStop,
                   0ms,
                   "HTTP 400: Invalid satellite."},
        AnswerCase{"PlainTextRefusal",
                   {404},
                   0ms,
                   "Not\r\nFound",
                   Action::kStop,
                   0ms,
                   "HTTP 404: Not Found"}),
    [](const auto& test) { return std::string(test.param.name); });

std::vector<Item> At(std::initializer_list<std::int64_t> times) {
  std::vector<Item> items;
  for (std::int64_t ms : times) items.push_back(Item{{0}, "", ms, "A"});
  return items;
}

struct MarkCase {
  const char* name;
  std::optional<std::int64_t> before;
  std::vector<std::vector<Item>> pages;
  std::vector<std::optional<std::int64_t>> marks;  // after each page
  std::int64_t ceiling = 1000;                     // the request's end or the present
};

class Marks : public testing::TestWithParam<MarkCase> {};

TEST_P(Marks, ClaimOnlyWhatIsInWhateverThePagesOrder) {
  ResumeMark mark(GetParam().before);
  std::vector<std::optional<std::int64_t>> marks;
  const auto& pages = GetParam().pages;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    marks.push_back(mark.AfterPage(pages[i], i + 1 == pages.size(), GetParam().ceiling));
  }
  EXPECT_EQ(marks, GetParam().marks);
}

using std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Satnogs, Marks,
    testing::Values(MarkCase{"OnePage", nullopt, {At({30, 10, 20})}, {30}},
                    MarkCase{"OldestFirstMarksEachPageOnceTheOrderShows",
                             nullopt,
                             {At({10, 20}), At({20, 30}), At({40, 50})},
                             {nullopt, 30, 50}},
                    MarkCase{"NewestFirstWaitsForTheLastPage",
                             nullopt,
                             {At({50, 40}), At({30, 20}), At({10})},
                             {nullopt, nullopt, 50}},
                    MarkCase{"NeverGoesBack", 100, {At({10}), At({20})}, {nullopt, 100}},
                    MarkCase{"EmptyImportLeavesTheMark", 100, {At({})}, {nullopt}},
                    // A server that gave more than was asked for, or a clock a little ahead.
                    MarkCase{"NeverPastTheCeiling", nullopt, {At({10, 60})}, {40}, 40},
                    MarkCase{"CeilingKeepsAnEarlierMark", 100, {At({200})}, {100}, 50}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SatnogsPages, ItemsOutsideTheMissionAndThePresentAreDroppedAndCounted) {
  const std::int64_t now = 1796104800000;  // 2026-12-01 06:00:00
  Page page;
  page.items = At({kMissionStartMs - 1, kMissionStartMs, now, now + kClockAllowanceMs,
                   now + kClockAllowanceMs + 1, 253402300799000 /* 9999-12-31 */});
  EXPECT_EQ(DropMisdated(page, now), 3u);
  std::vector<std::int64_t> kept;
  for (const Item& item : page.items) kept.push_back(item.ms);
  EXPECT_EQ(kept, (std::vector<std::int64_t>{kMissionStartMs, now, now + kClockAllowanceMs}));
  ImportCounts counts;
  counts.misdated = 3;
  EXPECT_EQ(CountsText(counts),
            "0 pages, 0 frames, 0 beacons, 0 new beacons, 0 receptions added, 0 skipped, 3 dated "
            "in the future or before 2017");
}

TEST(SatnogsPages, UrlsAndKeysLeaveTheUserInformationOut) {
  EXPECT_EQ(TelemetryUrl("http://127.0.0.1:8/api", 61781, 1796104800000, 1796104800250),
            "http://127.0.0.1:8/api/telemetry/?satellite=61781&start=2026-12-01T06:00:00Z"
            "&end=2026-12-01T06:00:00.250Z");
  EXPECT_EQ(TelemetryUrl("https://db.satnogs.org/api/", 5, nullopt, nullopt),
            "https://db.satnogs.org/api/telemetry/?satellite=5");
  EXPECT_EQ(ResumeKey(5, "https://me:pw@db.example/api"), ResumeKey(5, "https://db.example/api/"));
  EXPECT_NE(ResumeKey(5, "https://db.example/api/"), ResumeKey(6, "https://db.example/api/"));
  EXPECT_EQ(Hidden("token abc and abc", "abc"), "token *** and ***");
}

}  // namespace
}  // namespace kelvor::satnogs

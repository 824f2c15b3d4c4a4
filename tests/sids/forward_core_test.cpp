// The SiDS texts, the settings check, the sent memory and queue on disk, and the engine's
// rules for answers and pauses, without any network.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "archive/sqlite_archive.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "sids/forward_engine.h"
#include "sids/forward_store.h"
#include "sids/legacy_journal.h"
#include "sids/old_journal_lines.h"
#include "sids/sids.h"

namespace kelvor::sids {
namespace {

using testdata::PrintTo;

using namespace std::chrono_literals;
using testdata::Bytes;
using testdata::CaseName;
using testdata::TempDir;

ForwardSettings Station() {
  ForwardSettings s;
  s.enabled = true;
  s.callsign = "DL0ABC";
  s.latitude = 49.73145;
  s.longitude = 8.95564;
  s.noradId = 99123;
  return s;
}

// A frame with type byte 0 and payload bytes.
Bytes Frame(std::initializer_list<std::uint8_t> payload) {
  Bytes frame{0};
  for (std::uint8_t b : payload) frame.push_back(b);
  return frame;
}

// ---- request bodies ----

struct BodyCase {
  std::string name;
  ForwardSettings station;
  std::string rxTime;
  Bytes frame;
  std::string body;
};

class SidsBodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(SidsBodyTest, BodyHasTheFieldsInOrder) {
  const BodyCase& c = GetParam();
  const std::optional<std::string> stamp = SidsTimestamp(c.rxTime);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(SidsBody(c.station, *stamp, c.frame, "0.2"), c.body);
}

ForwardSettings Southwest() {
  ForwardSettings s = Station();
  s.callsign = "VK2/W1 X&Y=Z";
  s.latitude = -33.868819;
  s.longitude = -151.2093;
  s.noradId = 43880;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SidsBodyTest,
    testing::Values(BodyCase{"NorthEast", Station(), "2026-12-13 01:42:07",
                             Frame({0x00, 0xC0, 0xDB, 0xff}),
                             "noradID=99123&source=DL0ABC&timestamp=2026-12-13T01%3A42%3A07.000Z"
                             "&frame=00C0DBFF&locator=longLat&longitude=8.95564E&latitude=49.73145N"
                             "&version=0.2"},
                    BodyCase{"SouthWestAndEncodedCallsign", Southwest(),
                             "2017-06-03 23:59:59 UTC\r\n", Frame({0x4B, 0x31}),
                             "noradID=43880&source=VK2%2FW1+X%26Y%3DZ"
                             "&timestamp=2017-06-03T23%3A59%3A59.000Z&frame=4B31&locator=longLat"
                             "&longitude=151.20930W&latitude=33.86882S&version=0.2"},
                    BodyCase{"TypeByteOnly", Station(), "2020-02-29 00:00:00", Frame({}),
                             "noradID=99123&source=DL0ABC&timestamp=2020-02-29T00%3A00%3A00.000Z"
                             "&frame=&locator=longLat&longitude=8.95564E&latitude=49.73145N"
                             "&version=0.2"}),
    CaseName<BodyCase>);

TEST(SidsBody, BeaconFrameSendsAll144BytesAfterTheTypeByte) {
  testdata::BeaconFrameBuilder beacon;
  beacon.SetByte(0, 0x00).SetByte(1, 0xAB).SetByte(144, 0x5A);
  const std::string body = SidsBody(Station(), "2026-12-13T01:42:07.000Z", beacon.Frame(), "0.2");
  const std::size_t start = body.find("&frame=") + 7;
  const std::string hex = body.substr(start, body.find('&', start) - start);
  EXPECT_EQ(hex.size(), 288u);
  EXPECT_TRUE(hex.starts_with("AB00"));
  EXPECT_TRUE(hex.ends_with("005A"));
}

TEST(FormEncode, KeepsUnreservedAndEncodesTheRest) {
  EXPECT_EQ(FormEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(FormEncode("a b+c"), "a+b%2Bc");
  EXPECT_EQ(FormEncode(std::string("\x00\xff%\n", 4)), "%00%FF%25%0A");
  EXPECT_EQ(FormEncode("Ä"), "%C3%84");
}

struct TimeCase {
  std::string name;
  std::string text;
  std::optional<std::string> stamp;
};

class SidsTimestampTest : public testing::TestWithParam<TimeCase> {};

TEST_P(SidsTimestampTest, OnlyWellFormedTimesHaveAStamp) {
  EXPECT_EQ(SidsTimestamp(GetParam().text), GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SidsTimestampTest,
    testing::Values(TimeCase{"Plain", "2026-12-13 01:42:07", "2026-12-13T01:42:07.000Z"},
                    TimeCase{"WithUtcAndLineEnd", "2017-06-03 12:00:59 UTC\r\n",
                             "2017-06-03T12:00:59.000Z"},
                    TimeCase{"NulPadded", std::string("2017-06-03 12:00:59\0\0", 21),
                             "2017-06-03T12:00:59.000Z"},
                    TimeCase{"LeapDay", "2024-02-29 10:00:00", "2024-02-29T10:00:00.000Z"},
                    TimeCase{"NoLeapDay", "2100-02-29 10:00:00", std::nullopt},
                    TimeCase{"Month13", "2026-13-01 00:00:00", std::nullopt},
                    TimeCase{"April31", "2026-04-31 00:00:00", std::nullopt},
                    TimeCase{"Hour24", "2026-01-01 24:00:00", std::nullopt},
                    TimeCase{"Second60", "2026-01-01 23:59:60", std::nullopt},
                    TimeCase{"OtherZone", "2026-01-01 10:00:00 CET", std::nullopt},
                    TimeCase{"IsoAlready", "2026-01-01T10:00:00", std::nullopt},
                    TimeCase{"NoSeconds", "2026-01-01 10:00", std::nullopt},
                    TimeCase{"SignInDigits", "2026-+1-01 10:00:00", std::nullopt},
                    TimeCase{"Empty", "", std::nullopt},
                    TimeCase{"LeadingText", "RX 2026-01-01 10:00:00", std::nullopt}),
    CaseName<TimeCase>);

TEST(Coordinate, FiveDecimalsAndHemisphere) {
  EXPECT_EQ(Coordinate(8.95564, 'E', 'W'), "8.95564E");
  EXPECT_EQ(Coordinate(-0.5, 'E', 'W'), "0.50000W");
  EXPECT_EQ(Coordinate(-179.999996, 'E', 'W'), "180.00000W");
  EXPECT_EQ(Coordinate(-0.000001, 'N', 'S'), "0.00000N");
  EXPECT_EQ(Coordinate(90, 'N', 'S'), "90.00000N");
}

// ---- settings check ----

struct StartCase {
  std::string name;
  ForwardSettings settings;
  std::string problem;
};

ForwardSettings With(void (*change)(ForwardSettings&)) {
  ForwardSettings s = Station();
  change(s);
  return s;
}

std::vector<std::string> ManyUrls(int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back("http://team" + std::to_string(i) + ".example/");
  return urls;
}

class StartProblemTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartProblemTest, SaysWhatIsMissing) {
  EXPECT_EQ(StartProblem(GetParam().settings), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartProblemTest,
    testing::Values(
        StartCase{"Complete", Station(), ""},
        StartCase{"OnlyLatitudeZero", With([](ForwardSettings& s) { s.latitude = 0; }), ""},
        StartCase{"NoCallsign", With([](ForwardSettings& s) { s.callsign = "  "; }),
                  "forwarding needs a callsign"},
        StartCase{"NothingSet", ForwardSettings{},
                  "forwarding needs a callsign, a NORAD number and a position other than 0, 0"},
        StartCase{"NoNoradNoPosition", With([](ForwardSettings& s) {
                    s.noradId = 0;
                    s.latitude = s.longitude = 0;
                  }),
                  "forwarding needs a NORAD number and a position other than 0, 0"},
        StartCase{"NoUrl", With([](ForwardSettings& s) { s.urls.clear(); }),
                  "forwarding needs a URL"},
        StartCase{"BadUrl", With([](ForwardSettings& s) { s.urls.push_back("ftp://x/"); }),
                  "forwarding needs an http or https URL in place of \"ftp://x/\" (it does not "
                  "start with http:// or https://)"},
        StartCase{"UrlWithSpace", With([](ForwardSettings& s) { s.urls = {"http://a b/"}; }),
                  "forwarding needs an http or https URL in place of \"http://a b/\" (it holds a "
                  "space, a control or a non-ASCII character)"},
        StartCase{"UpperCaseScheme", With([](ForwardSettings& s) { s.urls = {"HTTP://host/"}; }),
                  ""},
        StartCase{"UrlWithPasswordAndNoHost",
                  With([](ForwardSettings& s) { s.urls = {"http://me:hunter2@:41111/"}; }),
                  "forwarding needs an http or https URL in place of \"http://me:***@:41111/\" "
                  "(it has no host)"},
        StartCase{"LatitudeTooBig", With([](ForwardSettings& s) { s.latitude = 91; }),
                  "forwarding needs a latitude from -90 to 90"},
        StartCase{"ThirtyTwoUrls", With([](ForwardSettings& s) { s.urls = ManyUrls(32); }), ""},
        StartCase{"ThirtyThreeUrls", With([](ForwardSettings& s) { s.urls = ManyUrls(33); }),
                  "forwarding needs at most 32 URLs, not 33"}),
    CaseName<StartCase>);

// ---- URLs ----

struct UrlCase {
  std::string name;
  std::string url;
  std::string problem;  // empty: usable
};

class UrlProblemTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlProblemTest, TakesOnlyWhatCanBeSent) {
  EXPECT_EQ(UrlProblem(GetParam().url), GetParam().problem);
  EXPECT_EQ(IsUsableUrl(GetParam().url), GetParam().problem.empty());
}

const std::string kNoScheme = "it does not start with http:// or https://";
const std::string kNoHost = "it has no host";
const std::string kBadPort = "its port is not a number from 1 to 65535";
const std::string kBadCharacter = "it holds a space, a control or a non-ASCII character";
const std::string kBadPath =
    "its path holds a character a URL cannot hold (or a % without two hex digits)";

INSTANTIATE_TEST_SUITE_P(
    Table, UrlProblemTest,
    testing::Values(
        UrlCase{"SatnogsDb", std::string(kDefaultUrl), ""},
        UrlCase{"SchemeInAnyCase", "HtTpS://Team.Example:8080/sids?key=a,b#top", ""},
        UrlCase{"Ipv4AndHighestPort", "http://127.0.0.1:65535", ""},
        UrlCase{"Ipv6", "http://[::1]:8080/", ""},
        UrlCase{"Ipv6WithIpv4Tail", "http://[2001:db8::ffff:1.2.3.4]/", ""},
        UrlCase{"EncodedPassword", "http://user:p%40ss@host/", ""},
        UrlCase{"OtherScheme", "ftp://x/", kNoScheme}, UrlCase{"OneSlash", "http:/x/", kNoScheme},
        UrlCase{"NoSchemeAtAll", "db.satnogs.org", kNoScheme}, UrlCase{"Empty", "", kNoScheme},
        UrlCase{"NothingAfterScheme", "http://", kNoHost},
        UrlCase{"OnlyAPath", "http:///api/", kNoHost},
        UrlCase{"OnlyAPort", "http://:41111/", kNoHost},
        UrlCase{"OnlyUserAndPort", "http://u:p@:41111/", kNoHost},
        UrlCase{"UnclosedIpv6", "http://[::1", "its IPv6 address has no closing ]"},
        UrlCase{"EmptyIpv6", "http://[]/", "its IPv6 address is not one"},
        UrlCase{"ShortIpv6", "http://[1:2]/", "its IPv6 address is not one"},
        UrlCase{"TwoGaps", "http://[1::2::3]/", "its IPv6 address is not one"},
        UrlCase{"Ipv4NotLast", "http://[1.2.3.4::1]/", "its IPv6 address is not one"},
        UrlCase{"AfterIpv6", "http://[::1]x/", "it has more than a port after its IPv6 address"},
        UrlCase{"PortZero", "http://h:0/", kBadPort},
        UrlCase{"PortTooBig", "http://h:99999/", kBadPort},
        UrlCase{"PortHuge", "http://h:4294967377/", kBadPort},
        UrlCase{"PortEmpty", "http://h:/", kBadPort},
        UrlCase{"PortLetters", "http://h:8o/", kBadPort},
        UrlCase{"SecondColon", "http://h:80:81/", kBadPort},
        UrlCase{"Space", "http://a b/", kBadCharacter},
        UrlCase{"ControlCharacter", "http://h/\x01", kBadCharacter},
        UrlCase{"NonAscii", "http://h\xC3\xA9.example/", kBadCharacter},
        UrlCase{"HostWithPercent", "http://h%41/",
                "its host holds a character a host name cannot hold"},
        UrlCase{"AtInPassword", "http://u:p@ss@h/",
                "its user name or password holds a character a URL cannot hold (write it "
                "%-encoded)"},
        UrlCase{"BadEscape", "http://h/a%zz", kBadPath},
        UrlCase{"Bracket", "http://h/a[b]", kBadPath},
        UrlCase{"TwoFragments", "http://h/#a#b", kBadPath}),
    CaseName<UrlCase>);

struct DisplayCase {
  std::string name;
  std::string url;
  std::string shown;
};

class UrlForDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(UrlForDisplayTest, HidesThePasswordOfAnyText) {
  EXPECT_EQ(UrlForDisplay(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlForDisplayTest,
    testing::Values(
        DisplayCase{"NoUserInformation", "http://h:8080/a@b?c=d:e@f", "http://h:8080/a@b?c=d:e@f"},
        DisplayCase{"Password", "https://me:hunter2@h/api/", "https://me:***@h/api/"},
        DisplayCase{"OnlyAUser", "https://me@h/", "https://me@h/"},
        DisplayCase{"EmptyPassword", "http://me:@h/", "http://me:***@h/"},
        DisplayCase{"AtInPassword", "http://me:hunt@r2@h/", "http://me:***@h/"},
        DisplayCase{"NoHost", "http://me:hunter2@:41111/", "http://me:***@:41111/"},
        DisplayCase{"NoScheme", "me:hunter2@h/x", "me:***@h/x"},
        DisplayCase{"OneSlash", "http:/me:hunter2@h/", "http:/me:***@h/"},
        DisplayCase{"ControlCharacters", "http://h/\x1b[2J\xC2\x9B", "http://h/?[2J??"}),
    CaseName<DisplayCase>);

// ---- journal, sent memory, queue ----

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void AppendText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

TEST(Journal, SkipsCutAndCorruptedLinesAndKeepsTheRest) {
  TempDir dir;
  Journal journal(dir.Path() / "sub" / "j.txt");
  testing_journal::AppendLine(journal.Path(), "first\tline");
  testing_journal::AppendLine(journal.Path(), "second");
  std::string text = FileText(journal.Path());
  text[0] = 'F';                   // corrupt the first line's payload
  text += "garbage\nthird\t0000";  // a line without checksum, a line cut off
  std::ofstream(journal.Path(), std::ios::binary) << text;

  const JournalRead read = journal.Read();
  EXPECT_EQ(read.records, std::vector<std::string>{"second"});
  EXPECT_EQ(read.damaged, 3);
  EXPECT_TRUE(read.error.empty());
}

TEST(Journal, RewriteReplacesTheWholeFile) {
  TempDir dir;
  Journal journal(dir.Path() / "j.txt");
  testing_journal::AppendLine(journal.Path(), "old");
  std::string error;
  ASSERT_TRUE(journal.Rewrite({"a", "b"}, error)) << error;
  EXPECT_EQ(journal.Read().records, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Journal, MissingFileIsEmptyNotAnError) {
  TempDir dir;
  const JournalRead read = Journal(dir.Path() / "none.txt").Read();
  EXPECT_TRUE(read.records.empty());
  EXPECT_TRUE(read.error.empty());
}

using testing_journal::AppendLine;
using testing_journal::SentLine;

TEST(ForwardStore, AcceptedIsRememberedAndLeavesTheQueueAcrossInstances) {
  TempDir dir;
  std::string error;
  std::uint64_t secondId = 0;
  {
    ForwardStore store(dir.Path(), true);
    ASSERT_EQ(store.LoadError(), "");
    PendingRequest a{0, "http://a/", FrameKey("T1", "AA"), "body1"};
    PendingRequest b{0, "http://b/", FrameKey("T2", "BB"), "body2"};
    PendingRequest c{0, "http://a/", FrameKey("T3", "CC"), "body3"};
    ASSERT_TRUE(store.Add(a, error) && store.Add(b, error) && store.Add(c, error)) << error;
    secondId = b.id;
    ASSERT_TRUE(store.Accept(a.id, error)) << error;
    ASSERT_TRUE(store.Remove(c.id, error)) << error;  // refused: neither sent nor waiting
  }
  ForwardStore store(dir.Path(), true);
  EXPECT_TRUE(store.Sent("http://a/", FrameKey("T1", "AA")));
  EXPECT_FALSE(store.Sent("http://b/", FrameKey("T1", "AA")));
  EXPECT_FALSE(store.Sent("http://a/", FrameKey("T3", "CC")));
  EXPECT_FALSE(store.Sent("http://a/", FrameKey("T1", "AAB")));
  EXPECT_EQ(store.SentSize(), 1u);
  ASSERT_EQ(store.Requests().size(), 1u);
  const PendingRequest& first = store.Requests().begin()->second;
  EXPECT_EQ(first.id, secondId);
  EXPECT_EQ(first.url, "http://b/");
  EXPECT_EQ(first.key, FrameKey("T2", "BB"));
  EXPECT_EQ(first.body, "body2");
  EXPECT_TRUE(store.Holds("http://b/", FrameKey("T2", "BB")));
  EXPECT_FALSE(store.Holds("http://a/", FrameKey("T1", "AA")));
  // New ids go on after the old ones.
  PendingRequest d{0, "http://a/", "k", "b"};
  ASSERT_TRUE(store.Add(d, error));
  EXPECT_GT(d.id, secondId);
}

TEST(ForwardStore, ImportsAnEarlierVersionsFilesOnceByTheirRepairRules) {
  TempDir dir;
  const auto sentFile = dir.Path() / kSentFileName;
  const auto queueFile = dir.Path() / kQueueFileName;
  AppendLine(sentFile, SentLine("http://a/", FrameKey("T1", "AA")));
  AppendText(sentFile, "http://a/\tT2\tBB\t12");  // a write cut off by a crash
  AppendLine(queueFile, "+\t4\thttp://a/\tT2\tBB\tbody2");
  AppendLine(queueFile, "+\t5\thttp://b/\tT3\tCC\tbody3");
  AppendLine(queueFile, "+\t6\thttp://a/\tT4\tDD\tbody4");
  AppendLine(queueFile, "-\t5");
  AppendLine(queueFile, "+\tx\tonly\tthree");  // of another shape
  const std::string sentBefore = FileText(sentFile);
  const std::string queueBefore = FileText(queueFile);
  {
    ForwardStore store(dir.Path(), true);
    ASSERT_EQ(store.LoadError(), "");
    EXPECT_EQ(store.TakeNotices(),
              (std::vector<std::string>{"forward-sent.txt: 1 damaged line skipped",
                                        "forward-queue.txt: 1 damaged line skipped"}));
    EXPECT_TRUE(store.Sent("http://a/", FrameKey("T1", "AA")));
    ASSERT_EQ(store.Requests().size(), 2u);
    EXPECT_EQ(store.Requests().begin()->second.key, FrameKey("T2", "BB"));
    EXPECT_EQ(store.Requests().rbegin()->second.body, "body4");
    std::string error;
    ASSERT_TRUE(store.Accept(store.Requests().begin()->first, error)) << error;
  }
  // Renamed as they were; nothing left under the names that are read.
  EXPECT_FALSE(std::filesystem::exists(sentFile));
  EXPECT_FALSE(std::filesystem::exists(queueFile));
  EXPECT_EQ(FileText(dir.Path() / "forward-sent.txt.imported"), sentBefore);
  EXPECT_EQ(FileText(dir.Path() / "forward-queue.txt.imported"), queueBefore);
  // A second start reads the database alone: what changed since stays changed.
  ForwardStore again(dir.Path(), true);
  EXPECT_TRUE(again.TakeNotices().empty());
  EXPECT_TRUE(again.Sent("http://a/", FrameKey("T2", "BB")));
  ASSERT_EQ(again.Requests().size(), 1u);
  EXPECT_EQ(again.Requests().begin()->second.key, FrameKey("T4", "DD"));
}

// The rename is the last step: files brought in but still there (a crash just after the
// transaction) are brought in again without doubling anything.
TEST(ForwardStore, FilesImportedTwiceChangeNothing) {
  TempDir dir;
  const auto queueFile = dir.Path() / kQueueFileName;
  AppendLine(dir.Path() / kSentFileName, SentLine("http://a/", FrameKey("T1", "AA")));
  AppendLine(queueFile, "+\t4\thttp://a/\tT2\tBB\tbody2");
  { ForwardStore first(dir.Path(), true); }
  std::filesystem::copy_file(dir.Path() / "forward-sent.txt.imported", dir.Path() / kSentFileName);
  std::filesystem::copy_file(dir.Path() / "forward-queue.txt.imported", queueFile);
  ForwardStore store(dir.Path(), true);
  EXPECT_EQ(store.SentSize(), 1u);
  EXPECT_EQ(store.Requests().size(), 1u);
}

TEST(ForwardStore, WithoutPersistReadsButWritesNothing) {
  TempDir dir;
  std::string error;
  {
    ForwardStore store(dir.Path(), false);
    PendingRequest r{0, "http://a/", "k", "b"};
    ASSERT_TRUE(store.Add(r, error));
    ASSERT_TRUE(store.Accept(r.id, error));
    EXPECT_TRUE(store.Sent("http://a/", "k"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // An earlier version's file is read where it is and left there.
  AppendLine(dir.Path() / kSentFileName, SentLine("http://a/", "old"));
  const ForwardStore dry(dir.Path(), false);
  EXPECT_TRUE(dry.Sent("http://a/", "old"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / kSentFileName));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / archive::kArchiveFileName));
}

// ---- the engine ----

TEST(Backoff, DoublesUpToTheLongestPause) {
  const Backoff backoff;
  EXPECT_EQ(backoff.Pause(1), 5s);
  EXPECT_EQ(backoff.Pause(2), 10s);
  EXPECT_EQ(backoff.Pause(4), 40s);
  EXPECT_EQ(backoff.Pause(8), 600s);
  EXPECT_EQ(backoff.Pause(1000), 600s);
}

class EngineTest : public testing::Test {
 protected:
  ForwardEngine MakeEngine(std::vector<std::string> urls = {"http://a/"}, bool persist = true) {
    ForwardSettings settings = Station();
    settings.urls = std::move(urls);
    ForwardEngine::Options options;
    options.dataFolder = dir.Path();
    options.backoff = {100ms, 400ms};
    options.version = "0.2";
    options.persist = persist;
    options.inFlightPerUrl = 2;
    return ForwardEngine(settings, options);
  }

  TempDir dir;
  const Bytes frame = Frame({1, 2, 3});
  const Clock::time_point t0 = Clock::now();
};

TEST_F(EngineTest, QueuesOncePerUrlAndOnlyWithAKnownTime) {
  ForwardEngine engine = MakeEngine({"http://a/", "http://b/"});
  EXPECT_EQ(engine.Submit(frame, "not a time"), 0);
  EXPECT_EQ(engine.Submit(frame, "2026-12-13 01:42:07"), 2);
  EXPECT_EQ(engine.Submit(frame, "2026-12-13 01:42:07"), 0);  // already queued
  EXPECT_EQ(engine.Submit(frame, "2026-12-13 01:42:08"), 2);  // another time, another frame
  EXPECT_EQ(CountsText(engine.Counts()), "forwarded 0, queued 4, refused 0");
}

TEST_F(EngineTest, AcceptedFramesAreNeverQueuedAgainEvenInALaterRun) {
  {
    ForwardEngine engine = MakeEngine();
    ASSERT_EQ(engine.Submit(frame, "2026-12-13 01:42:07"), 1);
    const auto due = engine.TakeDue(t0);
    ASSERT_EQ(due.size(), 1u);
    engine.Succeeded(due[0].id);
    EXPECT_EQ(CountsText(engine.Counts()), "forwarded 1, queued 0, refused 0");
    EXPECT_EQ(engine.Submit(frame, "2026-12-13 01:42:07"), 0);
  }
  ForwardEngine later = MakeEngine({"http://a/", "http://b/"});
  EXPECT_EQ(later.Submit(frame, "2026-12-13 01:42:07"), 1);  // only for the new URL
  EXPECT_EQ(later.TakeDue(t0).at(0).url, "http://b/");
}

TEST_F(EngineTest, RefusedIsDroppedWithItsReasonAndMayBeSubmittedAgain) {
  ForwardEngine engine = MakeEngine();
  engine.Submit(frame, "2026-12-13 01:42:07");
  engine.Refused(engine.TakeDue(t0).at(0).id, "HTTP 400: bad frame");
  EXPECT_EQ(CountsText(engine.Counts()), "forwarded 0, queued 0, refused 1");
  EXPECT_EQ(engine.LastRefusal(), "http://a/: HTTP 400: bad frame");
  EXPECT_FALSE(engine.NextDue(t0).has_value());
  // Not remembered as sent: a later run (perhaps with a fixed NORAD number) may try again.
  EXPECT_EQ(engine.Submit(frame, "2026-12-13 01:42:07"), 1);
}

TEST_F(EngineTest, FailuresPauseTheUrlWithGrowingPausesAndKeepTheRequest) {
  ForwardEngine engine = MakeEngine({"http://a/", "http://b/"});
  engine.Submit(frame, "2026-12-13 01:42:07");
  auto due = engine.TakeDue(t0);
  ASSERT_EQ(due.size(), 2u);
  engine.Failed(due[0].id, "HTTP 500", t0);
  engine.Succeeded(due[1].id);
  EXPECT_EQ(engine.NextDue(t0), t0 + 100ms);
  EXPECT_TRUE(engine.TakeDue(t0 + 99ms).empty());

  Clock::time_point now = t0;
  for (const auto pause : {100ms, 200ms, 400ms, 400ms}) {
    EXPECT_EQ(engine.NextDue(now), now + pause);
    now += pause;
    due = engine.TakeDue(now);
    ASSERT_EQ(due.size(), 1u);
    engine.Failed(due[0].id, "connection closed", now);
  }
  EXPECT_EQ(engine.LastProblem(), "http://a/: connection closed");
  now += 400ms;
  due = engine.TakeDue(now);
  ASSERT_EQ(due.size(), 1u);
  engine.Succeeded(due[0].id);
  EXPECT_EQ(CountsText(engine.Counts()), "forwarded 2, queued 0, refused 0");
}

struct AtLeastCase {
  std::string name;
  std::chrono::milliseconds atLeast;
  std::chrono::milliseconds pause;
};

class EngineAtLeastTest : public testing::TestWithParam<AtLeastCase> {
 protected:
  TempDir dir;
};

TEST_P(EngineAtLeastTest, PausesAsLongAsTheServerAskedElseForTheBackoff) {
  ForwardSettings settings = Station();
  settings.urls = {"http://a/"};
  ForwardEngine::Options options;
  options.dataFolder = dir.Path();
  options.backoff = {100ms, 400ms};
  ForwardEngine engine(settings, options);
  engine.Submit(Frame({1}), "2026-12-13 01:42:07");
  const Clock::time_point t0 = Clock::now();
  engine.Failed(engine.TakeDue(t0).at(0).id, "HTTP 429", t0, GetParam().atLeast);
  EXPECT_EQ(engine.NextDue(t0), t0 + GetParam().pause);
  EXPECT_TRUE(engine.TakeDue(t0 + GetParam().pause - 1ms).empty());
  EXPECT_EQ(engine.TakeDue(t0 + GetParam().pause).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineAtLeastTest,
                         testing::Values(AtLeastCase{"Nothing", 0ms, 100ms},
                                         AtLeastCase{"LessThanBackoff", 50ms, 50ms},
                                         AtLeastCase{"MoreThanBackoff", 5s, 5s},
                                         AtLeastCase{"MoreThanTheLongestBackoff", 1h, 1h}),
                         CaseName<AtLeastCase>);

TEST_F(EngineTest, AfterAFailureOneRequestProbesBeforeTheRestFollow) {
  ForwardEngine engine = MakeEngine();
  for (int s = 0; s < 4; ++s) engine.Submit(frame, "2026-12-13 01:42:0" + std::to_string(s));
  auto due = engine.TakeDue(t0);
  ASSERT_EQ(due.size(), 2u);  // the in-flight limit
  EXPECT_TRUE(engine.TakeDue(t0).empty());
  EXPECT_FALSE(engine.NextDue(t0).has_value());  // nothing until an answer comes
  engine.Failed(due[0].id, "HTTP 503", t0);
  engine.Failed(due[1].id, "HTTP 503", t0);
  EXPECT_EQ(engine.NextDue(t0), t0 + 100ms);  // failed together: one step, not two
  due = engine.TakeDue(t0 + 100ms);
  ASSERT_EQ(due.size(), 1u);
  engine.Succeeded(due[0].id);
  EXPECT_EQ(engine.TakeDue(t0 + 100ms).size(), 2u);
}

TEST_F(EngineTest, AfterARetryAfterEveryRequestInFlightGoesAgainWithoutAProbe) {
  ForwardEngine engine = MakeEngine();
  for (int s = 0; s < 4; ++s) engine.Submit(frame, "2026-12-13 01:42:0" + std::to_string(s));
  auto due = engine.TakeDue(t0);
  ASSERT_EQ(due.size(), 2u);
  // A server pacing its clients: both asked to wait a second, shorter than the backoff.
  engine.Failed(due[0].id, "HTTP 429", t0, 50ms);
  engine.Failed(due[1].id, "HTTP 429", t0, 50ms);
  EXPECT_EQ(engine.NextDue(t0), t0 + 50ms);
  EXPECT_EQ(engine.TakeDue(t0 + 50ms).size(), 2u);
}

TEST_F(EngineTest, QueueSurvivesARestartWithTheSameBodies) {
  std::string body;
  {
    ForwardEngine engine = MakeEngine();
    engine.Submit(frame, "2026-12-13 01:42:07");
    const auto due = engine.TakeDue(t0);
    body = due.at(0).body;
    engine.Failed(due[0].id, "HTTP 500", t0);
  }
  ForwardEngine engine = MakeEngine();
  EXPECT_EQ(engine.Counts().queued, 1u);
  EXPECT_EQ(engine.Submit(frame, "2026-12-13 01:42:07"), 0);
  const auto due = engine.TakeDue(t0);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].body, body);
}

TEST_F(EngineTest, WithoutPersistNothingIsWrittenAndOldQueueIsLeftAlone) {
  {
    ForwardEngine engine = MakeEngine();
    engine.Submit(frame, "2026-12-13 01:42:07");
  }
  const std::string databaseBefore = FileText(dir.Path() / archive::kArchiveFileName);
  {
    ForwardEngine dry = MakeEngine({"http://a/"}, false);
    EXPECT_EQ(dry.Counts().queued, 0u);
    EXPECT_EQ(dry.Submit(frame, "2026-12-13 01:42:09"), 1);
    dry.Succeeded(dry.TakeDue(t0).at(0).id);
  }
  EXPECT_EQ(FileText(dir.Path() / archive::kArchiveFileName), databaseBefore);
  const ForwardStore after(dir.Path(), true);
  EXPECT_EQ(after.SentSize(), 0u);
  EXPECT_EQ(after.Requests().size(), 1u);
}

}  // namespace
}  // namespace kelvor::sids

namespace kelvor::sids {
namespace {

TEST(ShortenedAnswer, OneLineAndCutAtACharacter) {
  EXPECT_EQ(ShortenedAnswer("  {\"frame\":\r\n\t [\"bad\"]}\n"), "{\"frame\": [\"bad\"]}");
  EXPECT_EQ(ShortenedAnswer(""), "");
  EXPECT_EQ(ShortenedAnswer("abcdef", 4), "abcd...");
  EXPECT_EQ(ShortenedAnswer("abcdef", 6), "abcdef");
  EXPECT_EQ(ShortenedAnswer("ab\xC3\x84xyz", 3), "ab...");  // Ä would be split
}

struct CleanCase {
  std::string name;
  std::string answer;
  std::string line;
};

class ShortenedAnswerTest : public testing::TestWithParam<CleanCase> {};

TEST_P(ShortenedAnswerTest, LeavesNoControlCharacterAndOnlyUtf8) {
  EXPECT_EQ(ShortenedAnswer(GetParam().answer), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortenedAnswerTest,
                         testing::Values(CleanCase{"Escape", "\x1b[2Jgone\x7F", "[2Jgone"},
                                         CleanCase{"C1ControlSequenceIntroducer",
                                                   "a\xC2\x9B"
                                                   "31mb",
                                                   "a 31mb"},
                                         CleanCase{"C1NextLine", "a\xC2\x85z", "a z"},
                                         CleanCase{"NoBreakSpaceStays", "a\xC2\xA0z", "a\xC2\xA0z"},
                                         CleanCase{"LoneC1Byte",
                                                   "a\x9B"
                                                   "31m",
                                                   "a?31m"},
                                         CleanCase{"OverlongSlash", "\xC0\xAF", "??"},
                                         CleanCase{"Surrogate", "\xED\xA0\x80", "???"},
                                         CleanCase{"CutCharacter", "ab\xE2\x82", "ab??"},
                                         CleanCase{"FourByteCharacter", "\xF0\x9F\x9B\xB0 up",
                                                   "\xF0\x9F\x9B\xB0 up"}),
                         CaseName<CleanCase>);

}  // namespace
}  // namespace kelvor::sids

namespace kelvor::sids {
namespace {

TEST(ForwardEngineUrls, RequestsForAUrlNoLongerConfiguredWaitUnsentAndUncounted) {
  TempDir dir;
  ForwardSettings settings = Station();
  ForwardEngine::Options options;
  options.dataFolder = dir.Path();
  settings.urls = {"http://a/", "http://b/"};
  {
    ForwardEngine both(settings, options);
    ASSERT_EQ(both.Submit(Frame({1}), "2026-12-13 01:42:07"), 2);
  }
  settings.urls = {"http://a/"};
  {
    ForwardEngine onlyA(settings, options);
    EXPECT_EQ(onlyA.Counts().queued, 1u);
    const auto due = onlyA.TakeDue(Clock::now());
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].url, "http://a/");
    onlyA.Succeeded(due[0].id);
    EXPECT_FALSE(onlyA.NextDue(Clock::now()).has_value());
  }
  settings.urls = {"http://a/", "http://b/"};
  ForwardEngine again(settings, options);
  EXPECT_EQ(again.Counts().queued, 1u);
  EXPECT_EQ(again.TakeDue(Clock::now()).at(0).url, "http://b/");
}

}  // namespace
}  // namespace kelvor::sids

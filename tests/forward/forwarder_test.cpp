// The Qt forwarder against a scripted HTTP server on 127.0.0.1: exact request bodies,
// The Qt forwarder against a scripted HTTP server on 127.0.0.1: exact request bodies,
// retries after 5xx, 429 and a dropped connection, no retry after 400, redirects, answers
// without end or that drip, Retry-After, nothing sent twice across runs, the queue across a
// restart, several URLs, dry runs, draining, what reaches the log and the status line, a
// second forwarder on the same folder, an unusable sent memory and the logs' modes.
#include "forward/forwarder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>

#include "archive/sqlite_archive.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "forward/forward_settings_store.h"
#include "local_http_server.h"

namespace kelvor::forward {
namespace {

using testdata::PrintTo;

using namespace std::chrono_literals;
using sids::ForwardSettings;
using sids::kDefaultUrl;
using sids::kQueueFileName;
using sids::kSentFileName;
using sids::UrlProblem;
using testdata::Bytes;
using testdata::TempDir;
using testing_::Answer;
using testing_::kHangUp;
using testing_::LocalHttpServer;

sids::ForwardSettings Station(std::vector<std::string> urls) {
  sids::ForwardSettings s;
  s.enabled = true;
  s.urls = std::move(urls);
  s.callsign = "DL0ABC";
  s.latitude = 49.73145;
  s.longitude = 8.95564;
  s.noradId = 99123;
  return s;
}

// A beacon whose bytes tell it apart by n; type byte 0.
Bytes Beacon(std::uint8_t n) {
  testdata::BeaconFrameBuilder beacon;
  beacon.SetByte(1, n).SetByte(144, static_cast<std::uint8_t>(0xF0 | (n & 0x0F)));
  return beacon.Frame();
}

class ForwarderTest : public testing::Test {
 protected:
  ForwarderOptions Options() {
    ForwarderOptions options;
    options.dataFolder = QString::fromStdString(data.Path().string());
    options.backoff = {20ms, 80ms};
    options.version = "0.2";
    options.requestTimeout = 5s;
    options.idleTimeout = 5s;
    return options;
  }

  std::unique_ptr<Forwarder> Make(const sids::ForwardSettings& settings) {
    return Make(settings, Options());
  }

  std::unique_ptr<Forwarder> Make(const sids::ForwardSettings& settings,
                                  std::chrono::milliseconds lockRetry) {
    ForwarderOptions options = Options();
    options.lockRetry = lockRetry;
    return Make(settings, options);
  }

  std::unique_ptr<Forwarder> Make(const sids::ForwardSettings& settings,
                                  const ForwarderOptions& options) {
    std::string problem;
    auto forwarder = StartForwarding(settings, options, problem);
    EXPECT_TRUE(problem.empty()) << problem;
    return forwarder;
  }

  void SetUp() override { ASSERT_TRUE(server.Listening()); }

  TempDir data;
  LocalHttpServer server;
};

struct BodyCase {
  std::string name;
  sids::ForwardSettings station;
  Bytes frame;
  std::string rxTime;
  std::string body;
};

class ForwarderBodyTest : public ForwarderTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(ForwarderBodyTest, PostsTheExactFormBody) {
  BodyCase c = GetParam();
  c.station.urls = {server.Url()};
  auto forwarder = Make(c.station);
  forwarder->Submit(c.frame, c.rxTime);
  ASSERT_TRUE(Drain(*forwarder, 5s));
  ASSERT_EQ(server.Requests().size(), 1);
  const testing_::RecordedRequest& request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/telemetry/");
  EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body.toStdString(), c.body);
  EXPECT_EQ(forwarder->StatusText(), "forwarded 1, queued 0, refused 0");
}

sids::ForwardSettings SouthWest() {
  sids::ForwardSettings s = Station({});
  s.callsign = "VK2XYZ-7";
  s.latitude = -33.86882;
  s.longitude = -151.2093;
  s.noradId = 43880;
  return s;
}

const std::string kBeacon7Hex = "07" + std::string(284, '0') + "F7";

INSTANTIATE_TEST_SUITE_P(
    Table, ForwarderBodyTest,
    testing::Values(
        BodyCase{"Beacon", Station({}), Beacon(7), "2026-12-13 01:42:07",
                 "noradID=99123&source=DL0ABC&timestamp=2026-12-13T01%3A42%3A07.000Z&frame=" +
                     kBeacon7Hex +
                     "&locator=longLat&longitude=8.95564E&latitude=49.73145N&version=0.2"},
        BodyCase{"CaptureTimeWithUtcSouthWest", SouthWest(), Beacon(7), "2017-06-03 12:00:20 UTC",
                 "noradID=43880&source=VK2XYZ-7&timestamp=2017-06-03T12%3A00%3A20.000Z&frame=" +
                     kBeacon7Hex +
                     "&locator=longLat&longitude=151.20930W&latitude=33.86882S&version=0.2"}),
    testdata::CaseName<BodyCase>);

TEST_F(ForwarderTest, UnknownReceptionTimeSendsNothing) {
  auto forwarder = Make(Station({server.Url()}));
  forwarder->Submit(Beacon(1), "");
  forwarder->Submit(Beacon(2), "13.12.2026 01:42:07");
  EXPECT_TRUE(Drain(*forwarder, 50ms));
  QTest::qWait(50);
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_EQ(forwarder->StatusText(), "forwarded 0, queued 0, refused 0");
}

struct RetryCase {
  std::string name;
  Answer failure;
};

class ForwarderRetryTest : public ForwarderTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(ForwarderRetryTest, RetriesTheSameBodyUntilAccepted) {
  server.Script({GetParam().failure, GetParam().failure, {201, "created"}});
  auto forwarder = Make(Station({server.Url()}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 10s));
  ASSERT_GE(server.Requests().size(), 3);
  for (const auto& request : server.Requests()) {
    EXPECT_EQ(request.body, server.Requests()[0].body);
  }
  EXPECT_EQ(forwarder->StatusText(), "forwarded 1, queued 0, refused 0");
  EXPECT_FALSE(forwarder->LastProblem().isEmpty());
  QFile log(QString::fromStdString(data.PathOf(std::string(kLogName))));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // Qt itself may resend once on a dropped connection before reporting an error.
  const qsizetype logged = log.readAll().count("not sent, will retry: " + server.Url());
  EXPECT_GE(logged, 1);
  EXPECT_LE(logged, server.Requests().size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, ForwarderRetryTest,
                         testing::Values(RetryCase{"ServerError500", {500, "db down"}},
                                         RetryCase{"Unavailable503", {503, ""}},
                                         RetryCase{"RequestTimeout408", {408, ""}},
                                         RetryCase{"TooEarly425", {425, ""}},
                                         RetryCase{"TooManyRequests429", {429, "slow down"}},
                                         RetryCase{"DroppedConnection", kHangUp}),
                         testdata::CaseName<RetryCase>);

TEST_F(ForwarderTest, RefusedFrameIsNotRetriedAndSaysWhy) {
  server.Script({{400, "{\"frame\": [\"not a valid\n\n   frame\"]}"}});
  auto forwarder = Make(Station({server.Url()}));
  QSignalSpy refusals(forwarder.get(), &Forwarder::Refused);
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  forwarder->Submit(Beacon(2), "2026-12-13 01:42:08");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  QTest::qWait(200);  // several backoff pauses: a retry would have come by now
  EXPECT_EQ(server.Requests().size(), 2);
  EXPECT_EQ(forwarder->StatusText(), "forwarded 1, queued 0, refused 1");
  const QString expected =
      QString::fromStdString(server.Url() + ": HTTP 400: {\"frame\": [\"not a valid frame\"]}");
  ASSERT_EQ(refusals.size(), 1);
  EXPECT_EQ(refusals[0][0].toString(), expected);

  QFile log(QString::fromStdString(data.PathOf(std::string(kLogName))));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString line = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(line.endsWith(" UTC refused: " + expected + "\n")) << line.toStdString();
  EXPECT_EQ(line.count('\n'), 1);
}

TEST_F(ForwarderTest, NoFrameIsSentTwiceAcrossRuns) {
  {
    auto first = Make(Station({server.Url()}));
    first->Submit(Beacon(1), "2026-12-13 01:42:07");
    first->Submit(Beacon(2), "2026-12-13 01:42:08");
    ASSERT_TRUE(Drain(*first, 5s));
  }
  auto second = Make(Station({server.Url()}));
  second->Submit(Beacon(1), "2026-12-13 01:42:07");
  second->Submit(Beacon(2), "2026-12-13 01:42:08");
  second->Submit(Beacon(2), "2026-12-13 01:42:09");  // the same bytes received again later
  ASSERT_TRUE(Drain(*second, 5s));
  QTest::qWait(50);
  EXPECT_EQ(server.Requests().size(), 3);
  EXPECT_EQ(second->StatusText(), "forwarded 1, queued 0, refused 0");
}

TEST_F(ForwarderTest, QueueSurvivesARestart) {
  server.AnswerAlways({500, "maintenance"});
  QByteArray body;
  {
    auto first = Make(Station({server.Url()}));
    first->Submit(Beacon(3), "2026-12-13 01:42:07");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests().size() >= 1; }, 5000));
    body = server.Requests()[0].body;
    EXPECT_FALSE(Drain(*first, 30ms));
    EXPECT_EQ(first->Counts().queued, 1u);
  }
  const qsizetype triedBefore = server.Requests().size();
  server.AnswerAlways({201, ""});
  auto second = Make(Station({server.Url()}));
  EXPECT_EQ(second->StatusText(), "forwarded 0, queued 1, refused 0");
  ASSERT_TRUE(Drain(*second, 5s));
  ASSERT_EQ(server.Requests().size(), triedBefore + 1);
  EXPECT_EQ(server.Requests().back().body, body);
  EXPECT_EQ(second->StatusText(), "forwarded 1, queued 0, refused 0");
}

TEST_F(ForwarderTest, EveryUrlGetsEachFrameOnceAndAFailingOneHoldsNoOtherBack) {
  LocalHttpServer team;
  team.AnswerAlways({503, ""});
  auto forwarder = Make(Station({server.Url(), team.Url("/sids")}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  forwarder->Submit(Beacon(2), "2026-12-13 01:42:08");
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests().size() == 2; }, 5000));
  EXPECT_FALSE(Drain(*forwarder, 100ms));
  EXPECT_EQ(forwarder->StatusText(), "forwarded 2, queued 2, refused 0");
  team.AnswerAlways({201, ""});
  ASSERT_TRUE(Drain(*forwarder, 5s));
  EXPECT_EQ(server.Requests().size(), 2);
  EXPECT_EQ(forwarder->StatusText(), "forwarded 4, queued 0, refused 0");
  EXPECT_EQ(team.Requests().back().path, "/sids");
}

TEST_F(ForwarderTest, DrainGivesUpAtTheTimeoutWithFramesLeft) {
  server.AnswerAlways(kHangUp);
  auto forwarder = Make(Station({server.Url()}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  EXPECT_FALSE(Drain(*forwarder, 150ms));
  EXPECT_GE(server.Requests().size(), 2);  // it kept trying while it waited
  EXPECT_EQ(forwarder->Counts().queued, 1u);
}

TEST_F(ForwarderTest, DryRunWritesTheRequestsAndSendsNothing) {
  sids::ForwardSettings settings = Station({server.Url(), server.Url("/team")});
  settings.dryRun = true;
  auto forwarder = Make(settings);
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  QTest::qWait(50);
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_EQ(forwarder->StatusText(), "dry run: written 2, queued 0");

  QFile log(QString::fromStdString(data.PathOf(std::string(kDryRunLogName))));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const std::string body = sids::SidsBody(settings, "2026-12-13T01:42:07.000Z", Beacon(1), "0.2");
  EXPECT_EQ(log.readAll().toStdString(), "POST " + server.Url() + "\n" + body + "\nPOST " +
                                             server.Url("/team") + "\n" + body + "\n");
  // A dry run leaves no trace that would keep a real run from sending.
  EXPECT_FALSE(std::filesystem::exists(data.Path() / sids::kSentFileName));
  EXPECT_FALSE(std::filesystem::exists(data.Path() / sids::kQueueFileName));
}

TEST_F(ForwarderTest, ASecondForwarderOnTheFolderWaitsForTheLockAndThenSendsItsFrames) {
  auto first = Make(Station({server.Url()}));
  auto second = Make(Station({server.Url()}), 30ms);
  const QString running = QString("forwarding is already running (process %1)").arg(getpid());
  EXPECT_EQ(second->StatusText(), running);
  EXPECT_TRUE(second->LockBusy());
  first->Submit(Beacon(1), "2026-12-13 01:42:07");
  second->Submit(Beacon(2), "2026-12-13 01:42:08");
  second->Submit(Beacon(1), "2026-12-13 01:42:07");  // both received it
  ASSERT_TRUE(Drain(*first, 5s));
  QTest::qWait(100);  // several lock retries
  ASSERT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(second->StatusText(), running);

  QSignalSpy changes(second.get(), &Forwarder::StatusChanged);
  first.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second->LockBusy(); }, 5000));
  EXPECT_FALSE(changes.isEmpty());
  ASSERT_TRUE(Drain(*second, 5s));
  QTest::qWait(50);
  ASSERT_EQ(server.Requests().size(), 2);  // beacon 1 was not sent again
  EXPECT_NE(server.Requests()[0].body, server.Requests()[1].body);
  EXPECT_EQ(second->StatusText(), "forwarded 1, queued 0, refused 0");
}

TEST_F(ForwarderTest, AnotherProgramHoldingTheDatabaseIsWaitedOutOffTheEventLoop) {
  auto forwarder = Make(Station({server.Url()}));
  const std::string database = (data.Path() / archive::kArchiveFileName).string();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  QTest::qWait(300);  // the writes tried again and again meanwhile
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(forwarder->NotForwarding().isEmpty()) << forwarder->NotForwarding().toStdString();
  EXPECT_TRUE(
      forwarder->StatusText().startsWith("forwarded 0, queued 1, refused 0; waiting for "
                                         "the database"))
      << forwarder->StatusText().toStdString();
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(holder);
  ASSERT_TRUE(Drain(*forwarder, 5s));
  EXPECT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(forwarder->StatusText(), "forwarded 1, queued 0, refused 0");
}

TEST_F(ForwarderTest, AFolderInPlaceOfTheSentMemoryStopsForwardingAndIsLogged) {
  std::filesystem::create_directory(data.Path() / sids::kSentFileName);
  auto forwarder = Make(Station({server.Url()}));
  const std::string reason = "forwarding stopped: " + (data.Path() / sids::kSentFileName).string() +
                             " cannot be read: Is a directory";
  EXPECT_EQ(forwarder->StatusText().toStdString(), reason);
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  EXPECT_FALSE(Drain(*forwarder, 100ms));
  QTest::qWait(50);
  EXPECT_TRUE(server.Requests().isEmpty());
  QFile log(QString::fromStdString(data.PathOf(std::string(kLogName))));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll().count(QByteArray::fromStdString(reason)), 1);
}

TEST_F(ForwarderTest, LogsInTheDataFolderAreTheUsersAlone) {
  const mode_t oldMask = umask(022);
  server.Script({{400, "no"}});
  {
    auto forwarder = Make(Station({server.Url()}));
    forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
    ASSERT_TRUE(Drain(*forwarder, 5s));
  }
  sids::ForwardSettings dry = Station({server.Url()});
  dry.dryRun = true;
  {
    auto forwarder = Make(dry);
    forwarder->Submit(Beacon(2), "2026-12-13 01:42:07");
    ASSERT_TRUE(Drain(*forwarder, 5s));
  }
  umask(oldMask);
  for (std::string_view name : {kLogName, kDryRunLogName}) {
    struct stat info {};
    ASSERT_EQ(stat((data.Path() / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

// ---- redirects ----

enum class Where { kElsewhere, kSameServer, kSameServerRelative, kSameHostOtherScheme };

struct RedirectCase {
  std::string name;
  int status;
  Where where;
  bool followed;
};

class ForwarderRedirectTest : public ForwarderTest,
                              public testing::WithParamInterface<RedirectCase> {
 protected:
  LocalHttpServer elsewhere;
};

TEST_P(ForwarderRedirectTest, FollowsOnlyAPostKeptOnTheSameServer) {
  const RedirectCase& c = GetParam();
  const std::string sameServer = server.Url("/moved/");
  const std::string otherScheme = "https://127.0.0.1:" + std::to_string(server.Port()) + "/moved/";
  const std::string target = c.where == Where::kElsewhere             ? elsewhere.Url("/x")
                             : c.where == Where::kSameHostOtherScheme ? otherScheme
                                                                      : sameServer;
  const QByteArray location = c.where == Where::kSameServerRelative
                                  ? QByteArray("/moved/")
                                  : QByteArray::fromStdString(target);
  server.Script({Answer(c.status).With("Location: " + location)});
  auto forwarder = Make(Station({server.Url()}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  QTest::qWait(50);
  EXPECT_TRUE(elsewhere.Requests().isEmpty());
  if (c.followed) {
    ASSERT_EQ(server.Requests().size(), 2);
    EXPECT_EQ(server.Requests()[1].method, "POST");
    EXPECT_EQ(server.Requests()[1].path, "/moved/");
    EXPECT_EQ(server.Requests()[1].body, server.Requests()[0].body);
    EXPECT_EQ(forwarder->StatusText(), "forwarded 1, queued 0, refused 0");
  } else {
    EXPECT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(forwarder->StatusText(), "forwarded 0, queued 0, refused 1");
    EXPECT_EQ(forwarder->LastRefusal().toStdString(),
              server.Url() + ": HTTP " + std::to_string(c.status) + ": redirected to " + target +
                  "; set that URL");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwarderRedirectTest,
    testing::Values(RedirectCase{"Temporary307Elsewhere", 307, Where::kElsewhere, false},
                    RedirectCase{"Permanent308Elsewhere", 308, Where::kElsewhere, false},
                    RedirectCase{"Moved301Elsewhere", 301, Where::kElsewhere, false},
                    RedirectCase{"Found302Elsewhere", 302, Where::kElsewhere, false},
                    RedirectCase{"SeeOther303Elsewhere", 303, Where::kElsewhere, false},
                    RedirectCase{"Found302SameServer", 302, Where::kSameServer, false},
                    RedirectCase{"Moved301SameServer", 301, Where::kSameServer, false},
                    RedirectCase{"Temporary307ToHttps", 307, Where::kSameHostOtherScheme, false},
                    RedirectCase{"Temporary307SameServer", 307, Where::kSameServer, true},
                    RedirectCase{"Permanent308SameServerRelative", 308, Where::kSameServerRelative,
                                 true}),
    testdata::CaseName<RedirectCase>);

TEST_F(ForwarderTest, RedirectsWithinTheServerEndAfterAFewHops) {
  server.AnswerAlways(Answer(307).With("Location: /again"));
  auto forwarder = Make(Station({server.Url()}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  EXPECT_EQ(server.Requests().size(), 1 + net::kMostRedirects);
  EXPECT_EQ(
      forwarder->LastRefusal().toStdString(),
      server.Url() + ": HTTP 307: redirected more than 3 times, last to " + server.Url("/again"));
}

// ---- bounds on time and size ----

struct BoundCase {
  std::string name;
  Answer first;
  std::chrono::milliseconds requestTimeout;
  std::chrono::milliseconds idleTimeout;
  std::string counts;   // once drained, the second attempt (if any) being answered 201
  std::string problem;  // how LastProblem or LastRefusal (whichever is set) begins
  bool cutOff;          // the first answer never ends: the forwarder must have hung up
};

class ForwarderBoundTest : public ForwarderTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(ForwarderBoundTest, EndsEachRequestWithinItsBounds) {
  const BoundCase& c = GetParam();
  server.Script({c.first});
  ForwarderOptions options = Options();
  options.requestTimeout = c.requestTimeout;
  options.idleTimeout = c.idleTimeout;
  auto forwarder = Make(Station({server.Url()}), options);
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  EXPECT_EQ(forwarder->StatusText().toStdString(), c.counts);
  const QString said =
      forwarder->LastRefusal().isEmpty() ? forwarder->LastProblem() : forwarder->LastRefusal();
  if (c.problem.empty()) {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_TRUE(said.startsWith(QString::fromStdString(server.Url() + ": " + c.problem)))
        << said.toStdString();
  }
  if (c.cutOff) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.CutOff() == 1; }, 5000));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwarderBoundTest,
    testing::Values(
        // Long limits: only the answer's size can end these.
        BoundCase{"EndlessBodyOfAnAcceptance", Answer(201).Sent(Answer::Way::kEndless), 30s, 30s,
                  "forwarded 1, queued 0, refused 0", "", true},
        BoundCase{"EndlessChunkedServerError", Answer(500).Sent(Answer::Way::kEndlessChunked), 30s,
                  30s, "forwarded 1, queued 0, refused 0", "HTTP 500: xxxx", true},
        BoundCase{"EndlessRefusal", Answer(400).Sent(Answer::Way::kEndless), 30s, 30s,
                  "forwarded 0, queued 0, refused 1", "HTTP 400: xxxx", true},
        // A byte well within the quiet limit, but never the end: the status still decides.
        BoundCase{"DripFedAcceptance", Answer(201).Sent(Answer::Way::kDrip), 300ms, 200ms,
                  "forwarded 1, queued 0, refused 0", "", true},
        BoundCase{"DripFedServerError", Answer(503, "unavailable").Sent(Answer::Way::kDrip), 300ms,
                  200ms, "forwarded 1, queued 0, refused 0", "HTTP 503: unav", true},
        BoundCase{"NeverAnswers", Answer(201).Sent(Answer::Way::kSilent), 30s, 200ms,
                  "forwarded 1, queued 0, refused 0", "nothing received for 0.2 s", false}),
    testdata::CaseName<BoundCase>);

// ---- Retry-After ----

struct RetryAfterCase {
  std::string name;
  int status;
  bool httpDate;  // else seconds
};

class ForwarderRetryAfterTest : public ForwarderTest,
                                public testing::WithParamInterface<RetryAfterCase> {};

TEST_P(ForwarderRetryAfterTest, WaitsAsLongAsTheServerAsks) {
  const RetryAfterCase& c = GetParam();
  // A date has whole seconds: two seconds ahead is at least one from now. What the server
  // asks for is that moment, however long a loaded machine takes to send the first request.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto steadyNow = std::chrono::steady_clock::now();
  const QDateTime askedFor = now.addSecs(2).addMSecs(-now.time().msec());
  const QByteArray when =
      c.httpDate ? QLocale::c().toString(askedFor, "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1()
                 : QByteArray("1");
  server.Script({Answer(c.status).With("Retry-After: " + when)});
  auto forwarder = Make(Station({server.Url()}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  ASSERT_EQ(server.Requests().size(), 2);
  // The backoff alone would have tried again after 20 ms.
  if (c.httpDate) {
    const auto again = std::chrono::duration_cast<std::chrono::milliseconds>(
        server.Requests()[1].arrived - steadyNow);
    EXPECT_GE(again.count() + 50, now.msecsTo(askedFor));
  } else {
    EXPECT_GE(server.Requests()[1].arrived - server.Requests()[0].arrived, 950ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ForwarderRetryAfterTest,
                         testing::Values(RetryAfterCase{"Seconds429", 429, false},
                                         RetryAfterCase{"HttpDate503", 503, true}),
                         testdata::CaseName<RetryAfterCase>);

// ---- what the user sees ----

TEST_F(ForwarderTest, APasswordInTheUrlIsSentButNeverShown) {
  const std::string url =
      "http://kelvor:hunter2@127.0.0.1:" + std::to_string(server.Port()) + "/api/";
  const std::string shown =
      "http://kelvor:***@127.0.0.1:" + std::to_string(server.Port()) + "/api/";
  LocalHttpServer elsewhere;
  const QByteArray secretLocation =
      "http://mallory:swordfish@127.0.0.1:" + QByteArray::number(elsewhere.Port()) + "/";
  server.Script({{500, "busy"}, {400, "no"}, Answer(307).With("Location: " + secretLocation)});
  auto forwarder = Make(Station({url}));
  QSignalSpy refusals(forwarder.get(), &Forwarder::Refused);
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  forwarder->Submit(Beacon(2), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  ASSERT_EQ(server.Requests().size(), 3);
  for (const auto& request : server.Requests()) {
    EXPECT_EQ(request.authorization, "Basic " + QByteArray("kelvor:hunter2").toBase64());
  }
  ASSERT_EQ(refusals.size(), 2);
  EXPECT_EQ(refusals[1][0].toString().toStdString(),
            shown + ": HTTP 307: redirected to http://mallory:***@127.0.0.1:" +
                std::to_string(elsewhere.Port()) + "/; set that URL");
  QFile log(QString::fromStdString(data.PathOf(std::string(kLogName))));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray logged = log.readAll();
  EXPECT_EQ(logged.count(QByteArray::fromStdString(shown)), 3) << logged.toStdString();
  for (const QString& text : {QString::fromUtf8(logged), refusals[0][0].toString(),
                              forwarder->LastProblem(), forwarder->LastRefusal()}) {
    EXPECT_FALSE(text.contains("hunter2") || text.contains("swordfish")) << text.toStdString();
  }

  sids::ForwardSettings dry = Station({url});
  dry.dryRun = true;
  ForwarderOptions options = Options();
  std::string printed;
  options.dryRunOutput = [&](const std::string& text) { printed += text; };
  auto dryRun = Make(dry, options);
  dryRun->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*dryRun, 5s));
  EXPECT_TRUE(printed.starts_with("POST " + shown + "\n")) << printed;
}

TEST_F(ForwarderTest, AServersControlCharactersNeverReachTheLog) {
  server.Script({{503,
                  "\x1b[2J\xC2\x9B"
                  "31mdown\x7F"},
                 {400,
                  "bad\r\n\xC2\x85"
                  "frame\x9B"}});
  auto forwarder = Make(Station({server.Url()}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  EXPECT_EQ(forwarder->LastRefusal().toStdString(), server.Url() + ": HTTP 400: bad frame?");
  QFile log(QString::fromStdString(data.PathOf(std::string(kLogName))));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray logged = log.readAll();
  EXPECT_TRUE(logged.contains(": HTTP 503: [2J 31mdown\n")) << logged.toStdString();
  for (qsizetype i = 0; i < logged.size(); ++i) {
    const auto byte = static_cast<unsigned char>(logged[i]);
    const bool c1 =
        byte == 0xC2 && i + 1 < logged.size() && static_cast<unsigned char>(logged[i + 1]) < 0xA0;
    EXPECT_TRUE((byte >= ' ' && byte != 0x7F && !c1) || byte == '\n') << "byte " << i;
  }
}

TEST_F(ForwarderTest, ARefusalIsForgottenOnceItsUrlTakesALaterFrame) {
  LocalHttpServer team;
  server.Script({{400, "unknown satellite"}});
  auto forwarder = Make(Station({server.Url(), team.Url()}));
  forwarder->Submit(Beacon(1), "2026-12-13 01:42:07");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  const std::string refusal = server.Url() + ": HTTP 400: unknown satellite";
  // The other URL took the frame: that says nothing of the first one.
  EXPECT_EQ(team.Requests().size(), 1);
  EXPECT_EQ(forwarder->LastRefusal().toStdString(), refusal);
  forwarder->Submit(Beacon(2), "2026-12-13 01:42:08");
  ASSERT_TRUE(Drain(*forwarder, 5s));
  EXPECT_EQ(forwarder->LastRefusal(), "");
  EXPECT_EQ(forwarder->StatusText(), "forwarded 3, queued 0, refused 1");
}

// ---- URLs ----

TEST(ForwarderUrls, QtReadsEveryAcceptedUrlAsWeDo) {
  for (const std::string text :
       {"https://db.satnogs.org/api/telemetry/", "HTTP://Team.Example:8080/sids?key=a,b#x",
        "http://[::1]:65535/", "http://[2001:db8::ffff:1.2.3.4]/", "http://u:p%40ss@h/",
        "http://h:1"}) {
    ASSERT_EQ(sids::UrlProblem(text), "") << text;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    EXPECT_TRUE(url.isValid()) << text << ": " << url.errorString().toStdString();
    EXPECT_FALSE(url.host().isEmpty()) << text;
    EXPECT_TRUE(url.scheme() == "http" || url.scheme() == "https") << text;
  }
}

struct StartUrlCase {
  std::string name;
  std::string url;
  std::string why;  // empty: starts
};

class StartForwardingUrlTest : public testing::TestWithParam<StartUrlCase> {};

TEST_P(StartForwardingUrlTest, RefusesAtOnceWhatCouldNeverBeSent) {
  TempDir data;
  ForwarderOptions options;
  options.dataFolder = QString::fromStdString(data.Path().string());
  std::string problem;
  auto forwarder = StartForwarding(Station({GetParam().url}), options, problem);
  EXPECT_EQ(forwarder == nullptr, !GetParam().why.empty());
  if (!GetParam().why.empty()) {
    EXPECT_NE(problem.find(GetParam().why), std::string::npos) << problem;
    EXPECT_EQ(problem.find("hunter2"), std::string::npos) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StartForwardingUrlTest,
                         testing::Values(StartUrlCase{"UpperCaseScheme", "HTTP://127.0.0.1:9/", ""},
                                         StartUrlCase{"UnclosedIpv6", "http://[::1",
                                                      "(its IPv6 address has no closing ])"},
                                         StartUrlCase{"NoHost", "http://:41111/",
                                                      "(it has no host)"},
                                         StartUrlCase{"PortTooBig", "http://127.0.0.1:99999/",
                                                      "(its port is not a number from 1 to 65535)"},
                                         StartUrlCase{"PasswordAndNoHost", "http://u:hunter2@:1/",
                                                      "\"http://u:***@:1/\" (it has no host)"}),
                         testdata::CaseName<StartUrlCase>);

// SatNOGS DB is HTTPS only: without Qt's TLS backend every request would fail and queue.
TEST(Tls, QtNetworkCanSpeakHttps) { EXPECT_TRUE(QSslSocket::supportsSsl()); }

TEST(StartForwarding, RefusesIncompleteSettingsAndSaysWhy) {
  std::string problem;
  sids::ForwardSettings settings;
  settings.callsign = "DL0ABC";
  EXPECT_EQ(StartForwarding(settings, {}, problem), nullptr);
  EXPECT_EQ(problem, "forwarding needs a NORAD number and a position other than 0, 0");
}

TEST(ForwardSettingsStore, DefaultsThenRoundTripInTheConfigFolder) {
  const QString path = DefaultSettingsPath();
  // The test's own config folder (see qt_test_main.cpp): never the user's own file.
  ASSERT_EQ(path, qEnvironmentVariable("XDG_CONFIG_HOME") + "/kelvor1/forwarding.ini");
  QFile::remove(path);
  const sids::ForwardSettings defaults = LoadForwardSettings();
  EXPECT_FALSE(defaults.enabled);
  EXPECT_FALSE(defaults.dryRun);
  EXPECT_EQ(defaults.urls, std::vector<std::string>{std::string(sids::kDefaultUrl)});
  EXPECT_EQ(defaults.noradId, 0);

  sids::ForwardSettings settings =
      Station({"https://db.satnogs.org/api/telemetry/", "http://team.example:8080/sids?key=a,b"});
  settings.callsign = "dl0abc/p";
  settings.latitude = -33.868819;
  settings.dryRun = true;
  QString error;
  ASSERT_TRUE(SaveForwardSettings(settings, error)) << error.toStdString();
  const sids::ForwardSettings loaded = LoadForwardSettings();
  EXPECT_TRUE(loaded.enabled);
  EXPECT_TRUE(loaded.dryRun);
  EXPECT_EQ(loaded.urls, settings.urls);
  EXPECT_EQ(loaded.callsign, "dl0abc/p");
  EXPECT_DOUBLE_EQ(loaded.latitude, -33.868819);
  EXPECT_DOUBLE_EQ(loaded.longitude, 8.95564);
  EXPECT_EQ(loaded.noradId, 99123);
  QFile::remove(path);
}

}  // namespace
}  // namespace kelvor::forward

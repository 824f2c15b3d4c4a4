// The importer against a local server that answers as SatNOGS DB's API does: pages by
// header and by body, waits, refusals, bad pages and items, the same beacon from several
// stations, resuming, and next links that lead off the server.
#include "satnogs/satnogs_import.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "archive/sqlite_archive.h"
#include "data/case_name.h"
#include "satnogs/api_server.h"

namespace kelvor::satnogs {
namespace {

using testdata::PrintTo;

using namespace std::chrono_literals;
using namespace testing_;
using testdata::TempDir;

struct Outcome {
  ImportResult result;
  QStringList said;  // every status text, in order
};

class Import : public testing::Test {
 protected:
  ImportRequest Request() const {
    ImportRequest request;
    request.archivePath = archivePath;
    request.norad = kNorad;
    request.token = kToken;
    request.url = api.Root();
    return request;
  }

  Outcome Start(const ImportRequest& request,
                const std::function<void(SatnogsImport&)>& meanwhile = {}) {
    ImportOptions quick;
    quick.backoff = {10ms, 40ms};
    quick.pageLimit = pageLimit;
    quick.mostPages = mostPages;
    quick.longestRun = longestRun;
    Outcome run;
    SatnogsImport import(request, quick);
    QObject::connect(&import, &SatnogsImport::Progress,
                     [&](const QString& text) { run.said << text; });
    if (meanwhile) {
      QObject::connect(&import, &SatnogsImport::Progress, [&] { meanwhile(import); });
    }
    import.Start();
    EXPECT_TRUE(SpinUntil([&] { return import.Result().finished; }));
    run.result = import.Result();
    // Nothing the import says may carry the token, whatever a server sent back.
    for (const QString& text : run.said) EXPECT_FALSE(text.contains(kToken)) << text.toStdString();
    EXPECT_EQ(run.result.error.find(kToken), std::string::npos);
    return run;
  }

  std::uint64_t Beacons() {
    archive::Range all;
    all.all = true;
    return archive::OpenSqliteArchive(archivePath)->Count(all);
  }

  TempDir dir;
  std::string archivePath = dir.PathOf("archive.sqlite");
  std::int64_t pageLimit = kPageLimit;
  std::uint64_t mostPages = kMostPagesPerRun;
  std::chrono::milliseconds longestRun = kLongestRun;
  ApiServer api;
};

TEST_F(Import, FollowsPagesByLinkHeaderAndByBodyAsking) {
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"},
                                          {"C0FFEE", "2026-12-01T06:00:01Z", "DL1AA"}}))
                       .With(api.LinkTo("2"))};
  api.pages["2"] = {Answer(200, R"({"next": ")" + api.PageUrl("3") + R"(", "results": )" +
                                    ItemsJson({{BeaconHex(2), "2026-12-01T06:01:00Z", "DL1AA"}}) +
                                    "}")};
  api.pages["3"] = {Answer(200, ItemsJson({{BeaconHex(3), "2026-12-01T06:02:00Z", "OK2BB"}}))};

  const Outcome run = Start(Request());
  EXPECT_TRUE(run.result.Ok()) << run.result.error;
  EXPECT_EQ(run.result.counts, (ImportCounts{3, 4, 3, 3, 0, 0}));
  EXPECT_EQ(Beacons(), 3u);
  ASSERT_EQ(api.server.Requests().size(), 3);
  for (const RecordedRequest& request : api.server.Requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.authorization, QByteArray("Token ") + kToken);
    EXPECT_EQ(request.accept, "application/json");
    EXPECT_FALSE(request.path.contains(kToken));
  }
  EXPECT_EQ(api.server.Requests()[0].path, "/api/telemetry/?satellite=61781");
  EXPECT_EQ(run.said.back().toStdString(), CountsText(run.result.counts));
}

TEST_F(Import, WaitsAsRetryAfterAsksThenGoesOn) {
  api.pages[""] = {Answer(429, "slow down").With("Retry-After: 1"),
                   Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))};
  const Outcome run = Start(Request());
  EXPECT_TRUE(run.result.Ok()) << run.result.error;
  EXPECT_EQ(run.result.counts.newBeacons, 1u);
  const auto& requests = api.server.Requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_GE(requests[1].arrived - requests[0].arrived, 900ms);
  EXPECT_TRUE(run.said.filter("HTTP 429").size() > 0);
}

struct StopCase {
  const char* name;
  std::vector<Answer> firstPage;
  const char* errorHas;
  bool tokenRefused;
  int requests;  // attempts the import made
};

class Stops : public Import, public testing::WithParamInterface<StopCase> {};

TEST_P(Stops, EndTheImportWithAReasonAndStoreNothingOfThatPage) {
  api.pages[""] = GetParam().firstPage;
  const Outcome run = Start(Request());
  EXPECT_FALSE(run.result.Ok());
  EXPECT_NE(run.result.error.find(GetParam().errorHas), std::string::npos) << run.result.error;
  EXPECT_EQ(run.result.tokenRefused, GetParam().tokenRefused);
  // Qt itself sends a GET again, once, when a connection closes before any answer.
  EXPECT_GE(api.server.Requests().size(), GetParam().requests);
  EXPECT_LE(api.server.Requests().size(), 2 * GetParam().requests);
  EXPECT_EQ(run.result.counts.pages, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Satnogs, Stops,
    testing::Values(
        StopCase{"TokenRefused",
                 {Answer(401, R"({"detail": "Invalid token."})")},
                 "SatNOGS DB refused the token",
                 true,
                 1},
        // A server that quotes the token back must not get it printed.
        StopCase{"RefusalQuotingTheToken",
                 {Answer(400, QByteArray("bad request for token ") + kToken)},
                 "HTTP 400: bad request for token ***",
                 false,
                 1},
        StopCase{"NetworkErrorsFiveTimes", {forward::testing_::kHangUp}, "5 tries", false, 5},
        StopCase{
            "ServerFailuresFiveTimes", {Answer(500, "oops")}, "HTTP 500: oops (5 tries)", false, 5},
        StopCase{"NotJson", {Answer(200, "{not json")}, "not JSON", false, 1},
        // Nothing is sent there, and the user learns where it pointed.
        StopCase{"RedirectToAnotherServer",
                 {Answer(302).With("Location: http://127.0.0.2:9/api/telemetry/?satellite=61781")},
                 "HTTP 302: redirected to http://127.0.0.2:9/api/telemetry/?satellite=61781; not "
                 "followed",
                 false,
                 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Import, BadPageKeepsThePagesBeforeItAndBadItemsAreCountedAndSkipped) {
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"},
                                          {"XYZ1", "2026-12-01T06:00:01Z", "DL1AA"},
                                          {BeaconHex(2), "2026-13-01T06:00:01Z", "DL1AA"}}))
                       .With(api.LinkTo("2"))};
  api.pages["2"] = {Answer(200, R"({"results": [{"frame": "00",)")};
  const Outcome run = Start(Request());
  EXPECT_FALSE(run.result.Ok());
  EXPECT_NE(run.result.error.find("not JSON"), std::string::npos) << run.result.error;
  EXPECT_EQ(run.result.counts, (ImportCounts{1, 1, 1, 1, 0, 2}));
  EXPECT_EQ(run.result.firstSkip, "a frame that is not hex");
  EXPECT_EQ(Beacons(), 1u);
}

TEST_F(Import, OneBeaconFromThreeStationsIsOneBeaconWithThreeReceptions) {
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(7), "2026-12-01T06:00:00Z", "DL1AA"},
                                          {BeaconHex(7), "2026-12-01T06:00:02Z", "OK2BB"},
                                          {BeaconHex(7), "2026-12-01T06:00:04Z", "SP3CC"}}))};
  const Outcome run = Start(Request());
  EXPECT_EQ(run.result.counts, (ImportCounts{1, 3, 3, 1, 2, 0}));
  const auto archive = archive::OpenSqliteArchive(archivePath);
  archive::Range all;
  all.all = true;
  EXPECT_EQ(archive->Count(all), 1u);
  EXPECT_EQ(archive->Stations(), (std::vector<std::string>{"DL1AA", "OK2BB", "SP3CC"}));
  for (const char* station : {"DL1AA", "OK2BB", "SP3CC"}) {
    all.station = station;
    EXPECT_EQ(archive->Count(all), 1u) << station;
  }
}

TEST_F(Import, ResumesFromTheNewestTimeImportedLessAnHour) {
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))
                       .With(api.LinkTo("2"))};
  api.pages["2"] = {Answer(200, ItemsJson({{BeaconHex(2), "2026-12-01T07:30:00.250Z", "DL1AA"},
                                           {BeaconHex(3), "2026-12-01T07:00:00Z", "DL1AA"}}))};
  ASSERT_TRUE(Start(Request()).result.Ok());

  ImportRequest again = Request();
  again.toMs = 1796112000000;  // 2026-12-01 08:00:00
  qsizetype first = api.server.Requests().size();
  const Outcome second = Start(again);
  EXPECT_TRUE(second.result.resumed);
  EXPECT_EQ(api.server.Requests()[first].path,
            "/api/telemetry/?satellite=61781&start=2026-12-01T06:30:00.250Z"
            "&end=2026-12-01T08:00:00Z");
  // The overlap is the archive's to absorb.
  EXPECT_EQ(second.result.counts.newBeacons, 0u);

  // A start given on the command line wins over the mark.
  ImportRequest given = Request();
  given.fromMs = 1796104800000;
  first = api.server.Requests().size();
  Start(given);
  EXPECT_TRUE(api.server.Requests()[first].path.endsWith("&start=2026-12-01T06:00:00Z"));
}

TEST_F(Import, AStationsWrongClockNeitherLandsNorMovesTheMark) {
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"},
                                          {BeaconHex(2), "2099-01-01T00:00:00Z", "DL1AA"},
                                          {BeaconHex(3), "2010-06-01T00:00:00Z", "OK2BB"},
                                          // Past the end asked for: kept, but not marked.
                                          {BeaconHex(4), "2026-12-01T07:00:00Z", "OK2BB"}}))};
  ImportRequest first = Request();
  first.toMs = 1796106600000;  // 2026-12-01 06:30:00
  const Outcome run = Start(first);
  EXPECT_TRUE(run.result.Ok()) << run.result.error;
  EXPECT_EQ(run.result.counts.frames, 2u);
  EXPECT_EQ(run.result.counts.misdated, 2u);
  EXPECT_EQ(Beacons(), 2u);
  EXPECT_NE(run.said.back().toStdString().find("2 dated in the future or before 2017"),
            std::string::npos)
      << run.said.back().toStdString();

  const qsizetype asked = api.server.Requests().size();
  Start(Request());
  ASSERT_GT(api.server.Requests().size(), asked);
  EXPECT_EQ(api.server.Requests()[asked].path,
            "/api/telemetry/?satellite=61781&start=2026-12-01T05:30:00Z");
}

TEST_F(Import, AMarkAheadOfThePresentIsNotTrusted) {
  {
    const auto archive = archive::OpenSqliteArchive(archivePath);
    archive->Begin();
    archive->SetImportedUntil(ResumeKey(kNorad, api.Root()), 253402300799000);  // 9999
    archive->Commit();
  }
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))};
  const Outcome run = Start(Request());
  EXPECT_TRUE(run.result.Ok()) << run.result.error;
  ASSERT_EQ(api.server.Requests().size(), 1);
  EXPECT_EQ(api.server.Requests()[0].path, "/api/telemetry/?satellite=61781");
  EXPECT_EQ(archive::OpenSqliteArchive(archivePath)->ImportedUntil(ResumeKey(kNorad, api.Root())),
            1796104800000);
}

TEST_F(Import, ARedirectOnTheSameServerIsFollowedWithTheToken) {
  api.pages[""] = {Answer(301).With("Location: " + api.PageUrl("2"))};
  api.pages["2"] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))};
  const Outcome run = Start(Request());
  EXPECT_TRUE(run.result.Ok()) << run.result.error;
  EXPECT_EQ(Beacons(), 1u);
  ASSERT_EQ(api.AskedFor("2"), 1);
  EXPECT_EQ(api.server.Requests().back().authorization, QByteArray("Token ") + kToken);
}

// A self-signed certificate for 127.0.0.1 (made once with openssl, valid to 2126), which no
// client trusts.
constexpr const char* kUntrustedCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBgDCCASWgAwIBAgIUN8Mim5ollpLZGmLpZY0MTw4BIlIwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMzIzMDY0M1oYDzIxMjYxMTE5
MjMwNjQzWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAATAtU8emyo/HutyFBEWkYrNYUp9YJO0AhHrn/GRzbWMdtOtVUfxl7b6
lCg14opEaOx7dcBsDxER6j9YtKPoDxOjo1MwUTAdBgNVHQ4EFgQU90bI9EncYbQt
XHO7IhuOilSeB5swHwYDVR0jBBgwFoAU90bI9EncYbQtXHO7IhuOilSeB5swDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEAlpeyFY7e/zSB6EKgMD/D
E5oto1AsG4UhMJNqyuUd978CIQCltley+Sfo9EGnvI4hB7z69AbVsCawd+/6LddW
Nb3UEw==
-----END CERTIFICATE-----
)";
constexpr const char* kUntrustedKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgjHRuIa0hVfPtgPvt
tKd7c9hWC2SXbHrYYOEez8evX46hRANCAATAtU8emyo/HutyFBEWkYrNYUp9YJO0
AhHrn/GRzbWMdtOtVUfxl7b6lCg14opEaOx7dcBsDxER6j9YtKPoDxOj
-----END PRIVATE KEY-----
)";

TEST_F(Import, ARefusedCertificateIsFinal) {
  QSslServer tls;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(QSslCertificate(QByteArray(kUntrustedCertificate)));
  config.setPrivateKey(QSslKey(QByteArray(kUntrustedKey), QSsl::Ec));
  tls.setSslConfiguration(config);
  int handshakes = 0;
  QObject::connect(&tls, &QSslServer::startedEncryptionHandshake, [&] { ++handshakes; });
  ASSERT_TRUE(tls.listen(QHostAddress::LocalHost, 0));
  ImportRequest request = Request();
  request.url = "https://127.0.0.1:" + std::to_string(tls.serverPort()) + "/api/";
  const Outcome run = Start(request);
  EXPECT_FALSE(run.result.Ok());
  EXPECT_NE(run.result.error.find("not tried again"), std::string::npos) << run.result.error;
  // Qt itself may make a second attempt; five would be the retries of a passing fault.
  EXPECT_GE(handshakes, 1);
  EXPECT_LE(handshakes, 2);
}

struct RunBoundCase {
  const char* name;
  std::uint64_t mostPages;
  std::chrono::milliseconds longestRun;
  const char* errorHas;
};

class RunBounds : public Import, public testing::WithParamInterface<RunBoundCase> {};

TEST_P(RunBounds, EndlessNextLinksStopTheRunKeepingItsPages) {
  // Every page links to one never read before.
  api.server.AnswerBy([this](const RecordedRequest& request) {
    const qsizetype at = request.path.indexOf("cursor=");
    const int page = at < 0 ? 0 : request.path.mid(at + 7).toInt();
    return Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))
        .With(api.LinkTo(std::to_string(page + 1)));
  });
  mostPages = GetParam().mostPages;
  longestRun = GetParam().longestRun;
  const Outcome run = Start(Request());
  EXPECT_FALSE(run.result.Ok());
  EXPECT_NE(run.result.error.find(GetParam().errorHas), std::string::npos) << run.result.error;
  EXPECT_GE(run.result.counts.pages, 1u);
  EXPECT_LE(run.result.counts.pages, GetParam().mostPages);
  EXPECT_EQ(static_cast<std::uint64_t>(api.server.Requests().size()), run.result.counts.pages);
  EXPECT_EQ(Beacons(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Satnogs, RunBounds,
    testing::Values(RunBoundCase{"Pages", 3, 1h,
                                 "stopped after 3 pages, the most one import reads"},
                    RunBoundCase{"Time", 1000000, 300ms, "the longest one import runs"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Import, NextLinkToAnotherServerIsNotFollowed) {
  ApiServer elsewhere;
  elsewhere.pages["2"] = {Answer(200, "[]")};
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))
                       .With(elsewhere.LinkTo("2"))};
  const Outcome run = Start(Request());
  EXPECT_FALSE(run.result.Ok());
  EXPECT_NE(run.result.error.find("another server"), std::string::npos) << run.result.error;
  EXPECT_EQ(elsewhere.server.Requests().size(), 0);
  EXPECT_EQ(run.result.counts.pages, 1u);
  EXPECT_EQ(Beacons(), 1u);
}

TEST_F(Import, PageBeyondTheLimitEndsTheImportKeepingThePagesBefore) {
  pageLimit = 4096;
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))
                       .With(api.LinkTo("2"))};
  std::vector<ApiItem> many(40, {BeaconHex(2), "2026-12-01T06:01:00Z", "DL1AA"});
  api.pages["2"] = {Answer(200, ItemsJson(many))};
  const Outcome run = Start(Request());
  EXPECT_FALSE(run.result.Ok());
  EXPECT_NE(run.result.error.find("longer than"), std::string::npos) << run.result.error;
  EXPECT_EQ(run.result.counts.pages, 1u);
  EXPECT_EQ(api.AskedFor("2"), 1);  // not asked again: it would be as long
}

// The most memory this process has held since ResetPeakMemory, in bytes.
std::int64_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}
bool ResetPeakMemory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST_F(Import, AnEndlessPageFromAFastServerIsHeldOnlyUpToTheBound) {
  // The server streams on a thread of its own, as fast as the client's socket takes it.
  QThread serverThread;
  serverThread.start();
  QObject host;
  host.moveToThread(&serverThread);
  std::unique_ptr<LocalHttpServer> fast;
  QMetaObject::invokeMethod(
      &host,
      [&] {
        fast = std::make_unique<LocalHttpServer>();
        fast->AnswerAlways(Answer(200).Sent(Answer::Way::kEndlessChunked));
      },
      Qt::BlockingQueuedConnection);
  ImportRequest request = Request();
  request.url = fast->Url("/api/");
  ASSERT_TRUE(ResetPeakMemory());
  const std::int64_t before = PeakMemory();
  const Outcome run = Start(request);
  const std::int64_t peak = PeakMemory();
  QMetaObject::invokeMethod(
      &host, [&] { fast.reset(); }, Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  EXPECT_NE(run.result.error.find("longer than"), std::string::npos) << run.result.error;
  // The page itself, its buffer's growth and Qt's bounded read buffer; not what the server
  // could send meanwhile.
  EXPECT_LT(peak - before, 4 * kPageLimit) << peak - before;
}

TEST_F(Import, CancelKeepsThePagesStoredAndAsksNoMore) {
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"}}))
                       .With(api.LinkTo("2"))};
  api.pages["2"] = {forward::testing_::kHold};
  bool cancelled = false;
  const Outcome run = Start(Request(), [&](SatnogsImport& import) {
    if (!cancelled && import.Result().counts.pages == 1) {
      cancelled = true;
      import.Cancel();
    }
  });
  EXPECT_TRUE(run.result.cancelled);
  EXPECT_EQ(Beacons(), 1u);
}

}  // namespace
}  // namespace kelvor::satnogs

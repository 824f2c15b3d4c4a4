// The importer against a local server that answers as SatNOGS DB's API does: pages by
// header and by body, waits, refusals, bad pages and items, the same beacon from several
// stations, resuming, and next links that lead off the server.
#include "satnogs/satnogs_import.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>
#include <chrono>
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
        StopCase{"NotJson", {Answer(200, "{not json")}, "not JSON", false, 1}),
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

// kelvor1-decode --satnogs-import run as a script runs it, against the local stand-in for
// the API: its report, exit status and where the token comes from, never printed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <fstream>
#include <optional>
#include <string>

#include "satnogs/api_server.h"
#include "satnogs/satnogs_settings.h"

namespace kelvor::satnogs {
namespace {

using namespace testing_;
using testdata::TempDir;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

class Cli : public testing::Test {
 protected:
  // The program runs while this process's loop serves its requests.
  Ran Decode(const QStringList& args) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.PathOf("config")));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.PathOf("data")));
    process.setProcessEnvironment(environment);
    process.start(KELVOR1_DECODE, args);
    EXPECT_TRUE(SpinUntil([&] { return process.state() == QProcess::NotRunning; }));
    Ran ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
    EXPECT_EQ(ran.out.find(kToken), std::string::npos) << ran.out;
    EXPECT_EQ(ran.err.find(kToken), std::string::npos) << ran.err;
    return ran;
  }

  QStringList Args(const QStringList& more = {}) const {
    return QStringList{"--satnogs-import",
                       "--norad",
                       QString::number(kNorad),
                       "--archive",
                       archive,
                       "--satnogs-url",
                       QString::fromStdString(api.Root())} +
           more;
  }

  std::string TokenFile() {
    const std::string path = dir.PathOf("token");
    std::ofstream(path) << "  " << kToken << "  \nsecond line\n";
    ::chmod(path.c_str(), 0600);
    return path;
  }

  TempDir dir;
  QString archive = QString::fromStdString(dir.PathOf("archive.sqlite"));
  ApiServer api;
};

TEST_F(Cli, ImportsWithTheTokenFileAndPrintsTheCounts) {
  api.pages[""] = {Answer(200, ItemsJson({{BeaconHex(1), "2026-12-01T06:00:00Z", "DL1AA"},
                                          {BeaconHex(1), "2026-12-01T06:00:02Z", "OK2BB"},
                                          {"zz", "2026-12-01T06:00:03Z", "OK2BB"}}))};
  const Ran ran = Decode(Args({"--token-file", QString::fromStdString(TokenFile()), "--since",
                               "2026-12-01", "--until", "2026-12-02T00:00:00Z"}));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "SatNOGS DB, NORAD 61781: 1 page, 2 frames, 2 beacons, 1 new beacons, 1 receptions "
            "added, 1 skipped\n");
  EXPECT_NE(ran.err.find("1 items skipped, the first for a frame that is not hex"),
            std::string::npos)
      << ran.err;
  ASSERT_EQ(api.server.Requests().size(), 1);
  EXPECT_EQ(api.server.Requests()[0].path,
            "/api/telemetry/?satellite=61781&start=2026-12-01T00:00:00Z&end=2026-12-02T00:00:00Z");
  EXPECT_EQ(api.server.Requests()[0].authorization, QByteArray("Token ") + kToken);
}

TEST_F(Cli, RefusedTokenEndsWithStatusOne) {
  api.pages[""] = {Answer(403, R"({"detail": "Invalid token."})")};
  const Ran ran = Decode(Args({"--token-file", QString::fromStdString(TokenFile())}));
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("kelvor1-decode: SatNOGS DB refused the token"), std::string::npos)
      << ran.err;
}

TEST_F(Cli, TakesTheSavedTokenAndSaysWhenThereIsNone) {
  api.pages[""] = {Answer(200, "[]")};
  Ran ran = Decode(Args());
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("no SatNOGS DB token"), std::string::npos) << ran.err;
  EXPECT_EQ(api.server.Requests().size(), 0);

  const QString settings = QString::fromStdString(dir.PathOf("config/kelvor1/satnogs.ini"));
  QString error;
  ASSERT_TRUE(SaveSettings({kToken, kNorad, ""}, error, settings)) << error.toStdString();
  struct stat info {};
  ASSERT_EQ(::stat(settings.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ran = Decode(Args());
  EXPECT_EQ(ran.status, 0) << ran.err;
  ASSERT_EQ(api.server.Requests().size(), 1);
  EXPECT_EQ(api.server.Requests()[0].authorization, QByteArray("Token ") + kToken);
}

TEST_F(Cli, ATokenFileOthersMayReadIsUsedWithAWarning) {
  api.pages[""] = {Answer(200, "[]")};
  const std::string token = TokenFile();
  ASSERT_EQ(::chmod(token.c_str(), 0644), 0);
  const Ran ran = Decode(Args({"--token-file", QString::fromStdString(token)}));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.err.find("warning: the token file " + token +
                         " may be read by other users (mode 0644); chmod 600 it"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(api.server.Requests().size(), 1);
}

struct TokenFileCase {
  const char* name;
  mode_t mode;
  bool warned;
};

class TokenFileModes : public testing::TestWithParam<TokenFileCase> {};

TEST_P(TokenFileModes, WarnWhenOthersThanTheOwnerMayRead) {
  TempDir dir;
  const std::string path = dir.PathOf("token");
  std::ofstream(path) << kToken << "\n";
  ASSERT_EQ(::chmod(path.c_str(), GetParam().mode), 0);
  std::string error, warning;
  EXPECT_EQ(ReadTokenFile(path, error, warning), std::optional<std::string>(kToken)) << error;
  EXPECT_EQ(!warning.empty(), GetParam().warned) << warning;
}

INSTANTIATE_TEST_SUITE_P(Satnogs, TokenFileModes,
                         testing::Values(TokenFileCase{"Private", 0600, false},
                                         TokenFileCase{"ReadOnlyForTheOwner", 0400, false},
                                         TokenFileCase{"GroupMayRead", 0640, true},
                                         TokenFileCase{"EveryoneMayRead", 0644, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(TokenFile, AnEndlessDeviceIsReadOnlyAsFarAsATokenReaches) {
  std::string error, warning;
  EXPECT_EQ(ReadTokenFile("/dev/zero", error, warning), std::nullopt);
  EXPECT_EQ(error, "the token file /dev/zero holds no token on its first line");
}

}  // namespace
}  // namespace kelvor::satnogs

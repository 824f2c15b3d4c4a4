// kelvor1-decode and the archive end to end: adds killed or run side by side, a full disk,
// ranges read as the batch, and the analysis CSV under a comma-decimal locale.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/capture_builder.h"
#include "data/small_disk.h"
#include "data/sqlite_exec.h"
#include "tools/decode_command.h"

namespace kelvor {
namespace {

using testdata::BeaconFrameBuilder;
using testdata::Bytes;

using testdata::ReadFile;

using testdata::QuerySql;
using testdata::Quoted;
using testdata::RunResult;

std::string Grouped(long long value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

class ArchiveCli : public testing::Test {
 protected:
  std::string Command(const std::vector<std::string>& args, const std::string& env = "LC_ALL=C") {
    std::string command = env + " " + Quoted(KELVOR1_DECODE) + " --archive " + Quoted(archive);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    return command;
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& env = "LC_ALL=C") {
    return testdata::RunCommand(Command(args, env), dir);
  }

  // A recording: a time frame of each beacon's second before it, beacons numbered from
  // first (one a second from startSecond of 2026-12-01 06:00), a non-beacon frame at the end.
  static Bytes Recording(int first, int count, int startSecond = 0) {
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
      const int second = startSecond + k;
      char time[32];
      std::snprintf(time, sizeof time, "2026-12-01 %02d:%02d:%02d", 6 + second / 3600,
                    second / 60 % 60, second % 60);
      const auto number = static_cast<std::uint32_t>(first + k);
      const Bytes beacon = BeaconFrameBuilder()
                               .SetI32(1, static_cast<std::int32_t>(number))
                               .SetU16(5, 1250)  // Boost Conv #0: 1.25
                               .SetU16(11, static_cast<std::uint16_t>(3000 + number % 500))
                               .OnFile();
      const Bytes timeFrame = testdata::KissFrame(testdata::TimeFrame(time));
      bytes.insert(bytes.end(), timeFrame.begin(), timeFrame.end());
      bytes.insert(bytes.end(), beacon.begin(), beacon.end());
    }
    return bytes;
  }

  testdata::TempDir dir;
  std::string archive = dir.PathOf("archive.sqlite");
};

// Only this command has --archive to offer; the archive's own message leaves it out.
TEST_F(ArchiveCli, AnotherProgramsFileIsLeftAndTheWayOutIsAnotherArchive) {
  const std::string foreign = "time,value\n2026-12-01,4.2\n";
  dir.Write("archive.sqlite", testdata::BytesOf(foreign));
  const RunResult run = Run({"--archive-add", dir.Write("p.kss", Recording(0, 2))});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(archive + " is not a Kelvor1 archive (not an SQLite database); it was "
                                   "left unchanged. Choose another file with --archive."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(archive), foreign);
}

TEST_F(ArchiveCli, AddPrintsTheCountsOfEachCaptureAndAddsNothingTwice) {
  const std::string pass = dir.Write("pass17.kss", Recording(0, 1204));
  RunResult first = Run({"--archive-add", pass});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, pass + ": 2,408 frames, 1,204 beacons, 1,204 new\n");
  RunResult again = Run({"--archive-add", pass});
  EXPECT_EQ(again.out, pass + ": 2,408 frames, 1,204 beacons, 0 new\n");
}

TEST_F(ArchiveCli, KilledDuringALargeAddLeavesAConsistentArchiveThatTheNextAddCompletes) {
  const int kBeacons = 300000;
  const std::string big = dir.Write("big.kss", Recording(0, kBeacons));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execl(KELVOR1_DECODE, KELVOR1_DECODE, "--archive", archive.c_str(), "--archive-add",
            big.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Killed once some transactions are in: the first beacons are on disk, not all of them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string count = QuerySql(archive, "SELECT count(*) FROM beacon");
    if (count != "(none)" && std::stoll(count) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  EXPECT_EQ(QuerySql(archive, "PRAGMA integrity_check"), "ok");
  const long long kept = std::stoll(QuerySql(archive, "SELECT count(*) FROM beacon"));
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kBeacons) << "the add ended before the kill: make the capture larger";
  // The capture is not marked as added until its last transaction.
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM source WHERE added = 1"), "0");

  const RunResult second = Run({"--archive-add", big});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            big + ": 600,000 frames, 300,000 beacons, " + Grouped(kBeacons - kept) + " new\n");
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM beacon"), std::to_string(kBeacons));
}

TEST_F(ArchiveCli, TwoAddsAtOnceBothSucceedAndLoseNothing) {
  const std::string a = dir.Write("a.kss", Recording(0, 20000));
  const std::string b = dir.Write("b.kss", Recording(100000, 20000, 7200));
  const std::string command = "(" + Command({"--archive-add", a}) + " >" +
                              Quoted(dir.PathOf("a.out")) + " 2>&1 & " +
                              Command({"--archive-add", b}) + " >" + Quoted(dir.PathOf("b.out")) +
                              " 2>&1; s=$?; wait $! && exit $s)";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << ReadFile(dir.PathOf("a.out")) << ReadFile(dir.PathOf("b.out"));
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM beacon"), "40000");
  EXPECT_EQ(QuerySql(archive, "PRAGMA integrity_check"), "ok");
}

TEST_F(ArchiveCli, AFullDiskEndsTheAddWithAMessageAndTheArchiveIntact) {
  const testdata::SmallDisk disk(dir.Path() / "disk");
  archive = disk.PathOf("archive.sqlite");
  const std::string small = dir.Write("small.kss", Recording(0, 50));
  ASSERT_EQ(Run({"--archive-add", small}).status, 0);
  const std::string big = dir.Write("big.kss", Recording(1000, 20000));
  RunResult full;
  {
    // Room for some of the big capture's three megabytes, not for all.
    const testdata::SmallDisk::Full room(disk, 400 * 1024);
    full = Run({"--archive-add", big});
  }
  EXPECT_EQ(full.status, 1);
  // SQLite calls a full disk full, and a write past the file-size limit an I/O error.
  EXPECT_NE(full.err.find(disk.Mounted() ? "database or disk is full" : "disk I/O error"),
            std::string::npos)
      << full.err;
  EXPECT_EQ(QuerySql(archive, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM source WHERE added = 1"), "1");
}

TEST_F(ArchiveCli, ARangeIsReadAsTheBatchAndItsExportLoadsBackToTheSameFrames) {
  // Beacons at 06:00:00..06:00:59; the range 06:00:10 up to 06:00:20 holds ten of them.
  ASSERT_EQ(Run({"--archive-add", dir.Write("p.kss", Recording(0, 60))}).status, 0);
  const std::string exported = dir.PathOf("range.kss");
  const RunResult range = Run({"--from", "2026-12-01T06:00:10Z", "--to", "2026-12-01T06:00:20Z",
                               "--export", exported, "--frames", "--csv", dir.PathOf("r.csv")});
  EXPECT_EQ(range.status, 0) << range.err;
  // The export read as a capture gives the same frames and the same CSV.
  const RunResult loaded = Run({"--frames", "--csv", dir.PathOf("l.csv"), exported});
  EXPECT_EQ(loaded.out, range.out);
  EXPECT_EQ(ReadFile(dir.PathOf("l.csv")), ReadFile(dir.PathOf("r.csv")));
  const Bytes expectedExport = Recording(10, 10, 10);
  EXPECT_EQ(ReadFile(exported), std::string(expectedExport.begin(), expectedExport.end()));
}

TEST_F(ArchiveCli, FromAllHoldsTheUntimedBeaconsAfterTheTimedOnes) {
  const Bytes untimed = testdata::KissFile({BeaconFrameBuilder().SetU16(5, 777).Frame()});
  ASSERT_EQ(Run({"--archive-add", dir.Write("u.kss", untimed)}).status, 0);
  ASSERT_EQ(Run({"--archive-add", dir.Write("t.kss", Recording(0, 2))}).status, 0);
  const std::string csv = dir.PathOf("a.csv");
  EXPECT_EQ(Run({"--from", "all", "--analysis-csv", csv}).status, 0);
  const RunResult ranged = Run({"--from", "2000-01-01", "--analysis-csv", dir.PathOf("b.csv")});
  EXPECT_EQ(ranged.status, 0) << ranged.err;
  std::vector<std::string> lines;
  std::istringstream all(ReadFile(csv));
  for (std::string line; std::getline(all, line);) lines.push_back(line.substr(0, 22));
  EXPECT_EQ(lines, (std::vector<std::string>{"time_utc,station,Boost", "2026-12-01T06:00:00Z,,",
                                             "2026-12-01T06:00:01Z,,", ",,0.777,0,0,0,0,0,0,0,"}));
  const std::string timedOnly = ReadFile(dir.PathOf("b.csv"));
  EXPECT_EQ(std::count(timedOnly.begin(), timedOnly.end(), '\n'), 3);

  // The untimed beacon holds Boost Conv #0's minimum; the time before it is not its own.
  const RunResult stats = Run({"--from", "all", "--stats", "-"});
  EXPECT_EQ(stats.status, 0) << stats.err;
  const std::size_t row = stats.out.find("\r\nBoost Conv #0,");
  ASSERT_NE(row, std::string::npos) << stats.out;
  const std::string line = stats.out.substr(row + 2, stats.out.find("\r\n", row + 2) - row - 2);
  std::vector<std::string> fields;
  std::istringstream split(line);
  for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
  ASSERT_GE(fields.size(), 9u) << line;
  EXPECT_EQ(fields[2], "3") << line;
  EXPECT_EQ(fields[3], "0.78") << line;
  EXPECT_EQ(fields[7], "") << line;
  EXPECT_EQ(fields[8], "2026-12-01T06:00:00Z") << line;
}

TEST_F(ArchiveCli, TimesThatAreNotIsoUtcAreRefusedAsCommandLineErrors) {
  for (const char* time : {"2026-12-01 06:00:00", "2026-12-01T06:00:00", "01.12.2026", "2026-02-30",
                           "2026-12-01T06:00:00+01:00", "yesterday"}) {
    const RunResult result = Run({"--from", time});
    EXPECT_EQ(result.status, 2) << time;
    EXPECT_NE(result.err.find("--from needs"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(ArchiveCli, TheAnalysisCsvKeepsCommasAndDotsUnderACommaDecimalLocale) {
  // A German locale built for the test alone, where the system has none.
  const std::string locales = dir.PathOf("locales");
  std::filesystem::create_directories(locales);
  if (std::system(
          ("localedef -i de_DE -f UTF-8 " + Quoted(locales + "/de_DE.UTF-8") + " >/dev/null 2>&1")
              .c_str()) != 0) {
    GTEST_SKIP() << "no de_DE locale can be built here";
  }
  // glibc keeps 48 bytes of a locale loaded from LOCPATH for good, which a sanitized build
  // would report as the program's leak.
  const std::string env =
      "LOCPATH=" + Quoted(locales) + " LC_ALL=de_DE.UTF-8 ASAN_OPTIONS=detect_leaks=0";
  const std::string capture = dir.Write("p.kss", Recording(5, 1));
  ASSERT_EQ(Run({"--archive-add", capture}).status, 0);
  const RunResult run = Run(
      {"--from", "all", "--analysis-csv", dir.PathOf("a.csv"), "--csv", dir.PathOf("c.csv")}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  // The locale is in force: the existing export writes its decimal comma.
  EXPECT_NE(ReadFile(dir.PathOf("c.csv")).find("\r\n1,25;0;0;3,005;"), std::string::npos);
  const std::string analysis = ReadFile(dir.PathOf("a.csv"));
  const std::string line = analysis.substr(analysis.find("\r\n") + 2);
  const std::string start = "2026-12-01T06:00:00Z,,1.25,0,0,3.005,";
  EXPECT_EQ(line.substr(0, start.size()), start);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 68);
}

}  // namespace
}  // namespace kelvor

// kelvor1-decode and the archive end to end: adds killed or run side by side, a full disk,
// ranges read as the batch, and the analysis CSV under a comma-decimal locale.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/small_disk.h"
#include "data/sqlite_exec.h"
#include "tools/decode_command.h"

namespace kelvor::tools {
namespace {

using testdata::BeaconFrameBuilder;
using testdata::Bytes;
using testdata::PrintTo;

using testdata::ReadFile;

using testdata::QuerySql;
using testdata::Quoted;
using testdata::RunResult;

// Puts a comma before each group of three digits counted from the right, the way the add line
// prints its counts: 1204 gives "1,204" and 180000 gives "180,000". The tests only pass it counts
// of zero or more.
std::string Grouped(long long value) {
  std::string digits = std::to_string(value);
  // Each comma goes in to the left of the digits already grouped, so it never shifts a position
  // still to come. For 1234567, a comma at 4 gives "1234,567", then one at 1 gives "1,234,567",
  // and the loop stops at 1.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Each test gets its own scratch folder with the archive path inside it. A test may point archive
// elsewhere before a call to Run, because Command reads it on every call.
class ArchiveCli : public testing::Test {
 protected:
  // The env text goes in front of the program unchanged, so it may carry more than variables, such
  // as a "cd … &&" prefix. The default LC_ALL=C keeps the program's number and message formats
  // fixed for the string comparisons.
  std::string Command(const std::vector<std::string>& args, const std::string& env = "LC_ALL=C") {
    std::string command = env + " " + Quoted(KELVOR1_DECODE) + " --archive " + Quoted(archive);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    return command;
  }
  // The command runs from the scratch folder, and its exit status, standard output and standard
  // error come back for the checks.
  RunResult Run(const std::vector<std::string>& args, const std::string& env = "LC_ALL=C") {
    return testdata::RunCommand(Command(args, env), dir);
  }

  // A recording: a time frame of each beacon's second before it, beacons numbered from
  // first (one a second from startSecond of 2026-12-01 06:00), a non-beacon frame at the end.
  static Bytes Recording(int first, int count, int startSecond = 0) {
    // Each beacon adds two frames, its time frame and itself, so count beacons make 2 × count
    // frames; 1204 beacons give the 2,408 frames the add line reports.
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
      const int second = startSecond + k;
      char time[32];
      // The hour is 6 plus whole hours of the second, so 3661 gives "07:01:01" and a startSecond
      // of 7200 begins at 08:00:00.
      std::snprintf(time, sizeof time, "2026-12-01 %02d:%02d:%02d", 6 + second / 3600,
                    second / 60 % 60, second % 60);
      // The number goes into field 1, and field 11 gets 3000 plus the number modulo 500. Beacon 5
      // thus holds 3005, which the locale test reads back as 3,005 and 3.005.
      const auto number = static_cast<std::uint32_t>(first + k);
      const Bytes beacon = BeaconFrameBuilder()
                               .SetI32(1, static_cast<std::int32_t>(number))
                               .SetU16(5, 1250)  // Boost Conv #0: 1.25
                               .SetU16(11, static_cast<std::uint16_t>(3000 + number % 500))
                               .OnFile();
      // The time frame is written before its beacon, so each beacon takes its time from the frame
      // just ahead of it.
      const Bytes timeFrame = testdata::KissFrame(testdata::TimeFrame(time));
      bytes.insert(bytes.end(), timeFrame.begin(), timeFrame.end());
      bytes.insert(bytes.end(), beacon.begin(), beacon.end());
    }
    // The result is plain bytes, so tests can compare it with an exported file byte for byte.
    return bytes;
  }

  // dir is declared before archive, so it is built first and its PathOf can name the archive's
  // path.
  testdata::TempDir dir;
  std::string archive = dir.PathOf("archive.sqlite");
};

// Only this command has --archive to offer; the archive's own message leaves it out.
TEST_F(ArchiveCli, AnotherProgramsFileIsLeftAndTheWayOutIsAnotherArchive) {
  // This is readable text but not an SQLite file; the check at the end expects these exact bytes
  // to survive the refused add.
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

// The line names the capture as given, less what would steer the terminal.
TEST_F(ArchiveCli, AddNamesACaptureWithoutItsControls) {
  // The name carries an escape sequence and three more non-ASCII bytes. The expected line has a
  // space where the escape byte was, and the three bytes are gone.
  const std::string capture = dir.Write("p\x1b[2J\xe2\x80\xae.kss", Recording(0, 1));
  const RunResult add = Run({"--archive-add", capture});
  EXPECT_EQ(add.status, 0) << add.err;
  // One beacon makes two frames: its time frame and itself.
  EXPECT_EQ(add.out, dir.PathOf("p [2J.kss") + ": 2 frames, 1 beacons, 1 new\n");
}

TEST_F(ArchiveCli, AddPrintsTheCountsOfEachCaptureAndAddsNothingTwice) {
  // With 1204 beacons the counts pass 999, so this also checks the comma grouping in the printed
  // line.
  const std::string pass = dir.Write("pass17.kss", Recording(0, 1204));
  RunResult first = Run({"--archive-add", pass});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, pass + ": 2,408 frames, 1,204 beacons, 1,204 new\n");
  // The second add reads the same frames again but finds every beacon already stored, so it
  // reports 0 new.
  RunResult again = Run({"--archive-add", pass});
  EXPECT_EQ(again.out, pass + ": 2,408 frames, 1,204 beacons, 0 new\n");
}

TEST_F(ArchiveCli, KilledDuringALargeAddLeavesAConsistentArchiveThatTheNextAddCompletes) {
  // 300,000 beacons make a capture large enough that the add is still running when the first
  // transactions are in. The message at the kill check says to raise this if the add finishes
  // first.
  const int kBeacons = 300000;
  const std::string big = dir.Write("big.kss", Recording(0, kBeacons));
  // A fork and exec, rather than the shell helper, give the test the child's pid so it can send
  // SIGKILL.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's count line goes to /dev/null so it does not mix into the test's output.
    // _exit(127) runs only if execl fails, and it ends the child without running the parent's exit
    // handlers.
    std::freopen("/dev/null", "w", stdout);
    ::execl(KELVOR1_DECODE, KELVOR1_DECODE, "--archive", archive.c_str(), "--archive-add",
            big.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Killed once some transactions are in: the first beacons are on disk, not all of them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 5 ms for up to 60 s until the archive holds at least one beacon. "(none)" is
  // checked before std::stoll, which would throw on text that is not a number.
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string count = QuerySql(archive, "SELECT count(*) FROM beacon");
    if (count != "(none)" && std::stoll(count) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // After a SIGKILL in mid-write, SQLite must still see a whole database.
  EXPECT_EQ(QuerySql(archive, "PRAGMA integrity_check"), "ok");
  // kept lies strictly between 0 and kBeacons, or the test has not tested a kill during the add.
  const long long kept = std::stoll(QuerySql(archive, "SELECT count(*) FROM beacon"));
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kBeacons) << "the add ended before the kill: make the capture larger";
  // The capture is not marked as added until its last transaction.
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM source WHERE added = 1"), "0");

  // The rerun must add only what the killed run missed. With kept = 120000 the line ends "180,000
  // new", and the frames stay 600,000, two for each beacon.
  const RunResult second = Run({"--archive-add", big});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            big + ": 600,000 frames, 300,000 beacons, " + Grouped(kBeacons - kept) + " new\n");
  // The total is exactly kBeacons, so no beacon was stored twice across the two runs.
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM beacon"), std::to_string(kBeacons));
}

TEST_F(ArchiveCli, TwoAddsAtOnceBothSucceedAndLoseNothing) {
  const std::string a = dir.Write("a.kss", Recording(0, 20000));
  // b's beacons are numbered from 100000 and start at 08:00:00, so their fields differ from a's.
  // The final count of 40000 expects none of them taken for one of a's.
  const std::string b = dir.Write("b.kss", Recording(100000, 20000, 7200));
  // The subshell starts a in the background and b in the foreground, and keeps b's status in s. It
  // then waits for a ($!) and exits with s only if a succeeded, so system returns 0 only when both
  // adds succeed. Each add's output goes to its own file and is printed on failure.
  const std::string command = "(" + Command({"--archive-add", a}) + " >" +
                              Quoted(dir.PathOf("a.out")) + " 2>&1 & " +
                              Command({"--archive-add", b}) + " >" + Quoted(dir.PathOf("b.out")) +
                              " 2>&1; s=$?; wait $! && exit $s)";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << ReadFile(dir.PathOf("a.out")) << ReadFile(dir.PathOf("b.out"));
  // 20000 + 20000 beacons: neither add lost or blocked the other's rows.
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM beacon"), "40000");
  EXPECT_EQ(QuerySql(archive, "PRAGMA integrity_check"), "ok");
}

TEST_F(ArchiveCli, AFullDiskEndsTheAddWithAMessageAndTheArchiveIntact) {
  const testdata::SmallDisk disk(dir.Path() / "disk");
  // Command reads archive on every call, so from here on every run and query uses the archive on
  // the small disk.
  archive = disk.PathOf("archive.sqlite");
  const std::string small = dir.Write("small.kss", Recording(0, 50));
  // The small capture is added fully before space runs short, so there is a finished source to
  // check for afterwards.
  ASSERT_EQ(Run({"--archive-add", small}).status, 0);
  const std::string big = dir.Write("big.kss", Recording(1000, 20000));
  RunResult full;
  {
    // Room for some of the big capture's three megabytes, not for all.
    const testdata::SmallDisk::Full room(disk, 400 * 1024);
    // The Full object lives only inside this block, so the checks after it run outside its scope.
    full = Run({"--archive-add", big});
  }
  EXPECT_EQ(full.status, 1);
  // SQLite calls a full disk full, and a write past the file-size limit an I/O error.
  EXPECT_NE(full.err.find(disk.Mounted() ? "database or disk is full" : "disk I/O error"),
            std::string::npos)
      << full.err;
  EXPECT_EQ(QuerySql(archive, "PRAGMA integrity_check"), "ok");
  // Only the small capture counts as added; the big one, cut off by the full disk, does not.
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM source WHERE added = 1"), "1");
}

TEST_F(ArchiveCli, ARangeIsReadAsTheBatchAndItsExportLoadsBackToTheSameFrames) {
  // Beacons at 06:00:00..06:00:59; the range 06:00:10 up to 06:00:20 holds ten of them.
  ASSERT_EQ(Run({"--archive-add", dir.Write("p.kss", Recording(0, 60))}).status, 0);
  const std::string exported = dir.PathOf("range.kss");
  // The range includes 06:00:10 and ends before 06:00:20, so it holds beacons 10 to 19.
  const RunResult range = Run({"--from", "2026-12-01T06:00:10Z", "--to", "2026-12-01T06:00:20Z",
                               "--export", exported, "--frames", "--csv", dir.PathOf("r.csv")});
  EXPECT_EQ(range.status, 0) << range.err;
  // The export read as a capture gives the same frames and the same CSV.
  const RunResult loaded = Run({"--frames", "--csv", dir.PathOf("l.csv"), exported});
  // The program reads the exported file as an ordinary capture, and its frame listing must match
  // the one printed for the range.
  EXPECT_EQ(loaded.out, range.out);
  EXPECT_EQ(ReadFile(dir.PathOf("l.csv")), ReadFile(dir.PathOf("r.csv")));
  // Ten beacons numbered from 10 and timed from second 10: the export holds exactly those beacons'
  // time frames and beacon frames, in order.
  const Bytes expectedExport = Recording(10, 10, 10);
  EXPECT_EQ(ReadFile(exported), std::string(expectedExport.begin(), expectedExport.end()));
}

// "-" is the standard output, as for every other FILE; a device is written into. Either
// way the batch is the range, as with an export to a file.
TEST_F(ArchiveCli, ARangeExportToStandardOutputOrADeviceStillReadsTheRange) {
  ASSERT_EQ(Run({"--archive-add", dir.Write("p.kss", Recording(0, 5))}).status, 0);
  // A plain run with a CSV file sets the reference that the standard-output and device runs must
  // match.
  const RunResult toFile = Run({"--from", "all", "--csv", dir.PathOf("file.csv")});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const std::string csv = ReadFile(dir.PathOf("file.csv"));
  ASSERT_NE(csv, "");

  // Run from the scratch folder, where a file named "-" would appear.
  const std::string here = "cd " + Quoted(dir.Path().string()) + " && LC_ALL=C";
  const RunResult dash = Run({"--from", "all", "--export", "-", "--csv", "dash.csv"}, here);
  EXPECT_EQ(dash.status, 0) << dash.err;
  const Bytes expected = Recording(0, 5);
  // The export's bytes arrive on standard output, so a "-" taken as a file name would show here
  // and in the existence check below.
  EXPECT_TRUE(dash.out == std::string(expected.begin(), expected.end()));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "-"));
  EXPECT_EQ(ReadFile(dir.PathOf("dash.csv")), csv);

  // /dev/null takes the export, while the CSV still holds the same rows as the reference.
  const RunResult null = Run({"--from", "all", "--export", "/dev/null", "--csv", "null.csv"}, here);
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_EQ(ReadFile(dir.PathOf("null.csv")), csv);
}

TEST_F(ArchiveCli, FromAllHoldsTheUntimedBeaconsAfterTheTimedOnes) {
  // This beacon has no time frame in front of it, and its field 5 of 777 shows up as 0.777.
  const Bytes untimed = testdata::KissFile({BeaconFrameBuilder().SetU16(5, 777).Frame()});
  ASSERT_EQ(Run({"--archive-add", dir.Write("u.kss", untimed)}).status, 0);
  ASSERT_EQ(Run({"--archive-add", dir.Write("t.kss", Recording(0, 2))}).status, 0);
  const std::string csv = dir.PathOf("a.csv");
  EXPECT_EQ(Run({"--from", "all", "--analysis-csv", csv}).status, 0);
  // A range with a start date leaves out the untimed beacon; "all" keeps it.
  const RunResult ranged = Run({"--from", "2000-01-01", "--analysis-csv", dir.PathOf("b.csv")});
  EXPECT_EQ(ranged.status, 0) << ranged.err;
  std::vector<std::string> lines;
  std::istringstream all(ReadFile(csv));
  // Only the first 22 characters of each row are compared: enough for the time, the station and
  // the start of the values.
  for (std::string line; std::getline(all, line);) lines.push_back(line.substr(0, 22));
  EXPECT_EQ(lines, (std::vector<std::string>{"time_utc,station,Boost", "2026-12-01T06:00:00Z,,",
                                             "2026-12-01T06:00:01Z,,", ",,0.777,0,0,0,0,0,0,0,"}));
  const std::string timedOnly = ReadFile(dir.PathOf("b.csv"));
  // Three lines: the header and the two timed beacons.
  EXPECT_EQ(std::count(timedOnly.begin(), timedOnly.end(), '\n'), 3);

  // The untimed beacon holds Boost Conv #0's minimum; the time before it is not its own.
  const RunResult stats = Run({"--from", "all", "--stats", "-"});
  EXPECT_EQ(stats.status, 0) << stats.err;
  // Stats rows end in CRLF, so the row is found by its leading "\r\n" and cut at the next one.
  const std::size_t row = stats.out.find("\r\nBoost Conv #0,");
  ASSERT_NE(row, std::string::npos) << stats.out;
  const std::string line = stats.out.substr(row + 2, stats.out.find("\r\n", row + 2) - row - 2);
  std::vector<std::string> fields;
  std::istringstream split(line);
  for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
  ASSERT_GE(fields.size(), 9u) << line;
  // Field 2 is 3 for all three beacons. Field 3 is the untimed beacon's 0.777, field 7 stays empty
  // where a time would go, and field 8 carries the first timed beacon's time.
  EXPECT_EQ(fields[2], "3") << line;
  EXPECT_EQ(fields[3], "0.777") << line;
  EXPECT_EQ(fields[7], "") << line;
  EXPECT_EQ(fields[8], "2026-12-01T06:00:00Z") << line;
}

// An output naming the archive in use or forwarding's database, as typed or through a link,
// is refused in every form, and the database stays whole.
TEST_F(ArchiveCli, NoOutputReplacesTheArchiveOrTheForwardingDatabase) {
  const std::string pass = dir.Write("pass.kss", Recording(0, 3));
  // A dry run with port 9 on the local host sends nothing; these arguments only turn forwarding
  // and its database on.
  const std::vector<std::string> forward = {
      "--forward",  "--dry-run", "--callsign",  "DL0TST", "--norad",       "99999",
      "--latitude", "50",        "--longitude", "8",      "--forward-url", "http://127.0.0.1:9/"};
  // The lambda takes args by value, so each case gets its own copy of forward with its extra
  // arguments added.
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  // ARCHIVE, SYMLINK and HARDLINK name the archive, FORWARDING and FORWARDING-LINK the
  // forwarding's database, each case in a folder of its own.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool forwarding = false;  // the database guarded is forwarding's
  };
  // Each case names a guarded database as an output, directly, through a symlink or through a hard
  // link. The live cases point at port 9 on the local host.
  const std::vector<Case> cases = {
      {"CaptureFilesAndTheNamedArchive", {"--health-json", "ARCHIVE", pass}},
      {"LiveIntoTheArchive", {"--tnc", "127.0.0.1:9", "--csv", "ARCHIVE"}},
      {"LiveThroughAHardLink", {"--tnc", "127.0.0.1:9", "--stats", "HARDLINK"}},
      {"LiveRecordingIntoTheArchive", {"--tnc", "127.0.0.1:9", "--record", "SYMLINK"}},
      {"RangeThroughASymlink", {"--from", "all", "--tlm", "SYMLINK"}},
      {"RangeExportThroughAHardLink", {"--from", "all", "--export", "HARDLINK"}},
      {"ForwardingDatabase", with(forward, {"--analysis-csv", "FORWARDING", pass}), true},
      {"ForwardingDatabaseThroughASymlink", with(forward, {"--csv", "FORWARDING-LINK", pass}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir.Path() / c.name;
    std::filesystem::create_directories(folder);
    // Each case gets a fresh archive in its own folder, so one refused write cannot affect the
    // next case.
    archive = (folder / "archive.sqlite").string();
    // Forwarding keeps its tables in the default archive of the data folder.
    const std::string data = (folder / "data").string();
    // The path sits under data, which XDG_DATA_HOME names below, so the forwarding run finds its
    // tables in this file.
    const std::string forwarding = data + "/kelvor1/archive.sqlite";
    const std::string env = "LC_ALL=C XDG_DATA_HOME=" + Quoted(data) +
                            " XDG_CONFIG_HOME=" + Quoted((folder / "config").string());
    // Both databases start with the same three beacons; the check at the end of the loop expects
    // that count unchanged.
    ASSERT_EQ(Run({"--archive-add", pass}).status, 0);
    ASSERT_EQ(Run({"--archive", forwarding, "--archive-add", pass}).status, 0);
    const std::map<std::string, std::string> names = {
        {"ARCHIVE", archive},
        {"SYMLINK", (folder / "link.sqlite").string()},
        {"HARDLINK", (folder / "hard.sqlite").string()},
        {"FORWARDING", forwarding},
        {"FORWARDING-LINK", (folder / "forwarding-link.sqlite").string()}};
    // The links are made after both adds, so each one points at a database that already exists.
    std::filesystem::create_symlink(archive, names.at("SYMLINK"));
    std::filesystem::create_hard_link(archive, names.at("HARDLINK"));
    std::filesystem::create_symlink(forwarding, names.at("FORWARDING-LINK"));
    std::vector<std::string> args = c.args;
    // Placeholder words are replaced by real paths; every other argument passes through unchanged.
    for (std::string& arg : args) {
      if (names.contains(arg)) arg = names.at(arg);
    }

    const RunResult run = Run(args, env);
    EXPECT_EQ(run.status, 1) << run.err;
    // Only the shared part of the refusal message is checked, since each case names a different
    // output.
    EXPECT_NE(run.err.find("was not written, so that"), std::string::npos) << run.err;
    // Still the database it was (a read may touch its header, as forwarding its tables).
    EXPECT_EQ(QuerySql(c.forwarding ? forwarding : archive, "SELECT count(*) FROM beacon"), "3");
  }
}

TEST_F(ArchiveCli, TimesThatAreNotIsoUtcAreRefusedAsCommandLineErrors) {
  for (const char* time : {"2026-12-01 06:00:00", "2026-12-01T06:00:00", "01.12.2026", "2026-02-30",
                           "2026-12-01T06:00:00+01:00", "yesterday"}) {
    // Each form is rejected while the options are read, with status 2 for a command-line error. A
    // plain date such as 2026-12-01 is accepted by other tests.
    const RunResult result = Run({"--from", time});
    EXPECT_EQ(result.status, 2) << time;
    EXPECT_NE(result.err.find("--from needs"), std::string::npos) << result.err;
  }
  // The archive is never created, since the bad time stops the run before the archive is opened.
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(ArchiveCli, TheAnalysisCsvKeepsCommasAndDotsUnderACommaDecimalLocale) {
  // A German locale built for the test alone, where the system has none.
  const std::string locales = dir.PathOf("locales");
  std::filesystem::create_directories(locales);
  // localedef builds the locale into the scratch folder, and LOCPATH below points the program at
  // it; the test is skipped if it cannot be built.
  if (std::system(
          ("localedef -i de_DE -f UTF-8 " + Quoted(locales + "/de_DE.UTF-8") + " >/dev/null 2>&1")
              .c_str()) != 0) {
    GTEST_SKIP() << "no de_DE locale can be built here";
  }
  // glibc keeps 48 bytes of a locale loaded from LOCPATH for good, which a sanitized build
  // would report as the program's leak.
  const std::string env =
      "LOCPATH=" + Quoted(locales) + " LC_ALL=de_DE.UTF-8 ASAN_OPTIONS=detect_leaks=0";
  // Beacon 5 holds 1250 and 3005 in fields 5 and 11, which show as 1.25 and 3.005.
  const std::string capture = dir.Write("p.kss", Recording(5, 1));
  ASSERT_EQ(Run({"--archive-add", capture}).status, 0);
  const RunResult run = Run(
      {"--from", "all", "--analysis-csv", dir.PathOf("a.csv"), "--csv", dir.PathOf("c.csv")}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  // The locale is in force: the existing export writes its decimal comma.
  EXPECT_NE(ReadFile(dir.PathOf("c.csv")).find("\r\n1,25;0;0;3,005;"), std::string::npos);
  const std::string analysis = ReadFile(dir.PathOf("a.csv"));
  const std::string line = analysis.substr(analysis.find("\r\n") + 2);
  // The analysis CSV keeps dots and commas whatever the locale.
  const std::string start = "2026-12-01T06:00:00Z,,1.25,0,0,3.005,";
  EXPECT_EQ(line.substr(0, start.size()), start);
  // 68 commas make 69 fields: the row is not split further by any decimal comma.
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 68);
}

// A beacon that holds "201" reads as a time frame too; the archive gives it back in place.
TEST_F(ArchiveCli, ARangeWithABeaconThatReadsAsATimeExportsTheCaptureItCameFrom) {
  Bytes capture = Recording(0, 3);
  // Beacon 7 carries the text "201" at offset 60, and the comment above says such a beacon also
  // reads as a time frame.
  const Bytes timed = BeaconFrameBuilder().SetI32(1, 7).SetText(60, "201").OnFile();
  const Bytes timeFrame = testdata::KissFrame(testdata::TimeFrame("2026-12-01 06:00:03"));
  // Beacons 0 to 2, a time frame for 06:00:03, the odd beacon, then beacons 4 and 5 at seconds 4
  // and 5.
  capture = testdata::Concat({capture, timeFrame, timed, Recording(4, 2, 4)});
  const std::string pass = dir.Write("p.kss", capture);
  ASSERT_EQ(Run({"--archive-add", pass}).status, 0);
  const std::string exported = dir.PathOf("e.kss");
  const RunResult range =
      Run({"--from", "all", "--export", exported, "--csv", dir.PathOf("r.csv"), "--times"});
  EXPECT_EQ(range.status, 0) << range.err;
  // The export must give back the capture byte for byte, with the odd beacon in its place.
  EXPECT_EQ(ReadFile(exported), std::string(capture.begin(), capture.end()));
  // Reading the original capture directly must print the same listing and CSV as the range read
  // from the archive.
  const RunResult loaded = Run({"--csv", dir.PathOf("l.csv"), "--times", pass});
  EXPECT_EQ(range.out, loaded.out);
  EXPECT_EQ(ReadFile(dir.PathOf("r.csv")), ReadFile(dir.PathOf("l.csv")));
}

// Reads open the archive for reading alone: nothing of it changes, nothing is left beside it.
TEST_F(ArchiveCli, ReadsLeaveTheArchiveAsItWasAndNeedOneThatIsThere) {
  ASSERT_EQ(Run({"--archive-add", dir.Write("p.kss", Recording(0, 5))}).status, 0);
  // The archive's bytes before any read, compared after each one.
  const std::string before = ReadFile(archive);
  // A limits file with just one section header, enough for --check-limits to run.
  const std::string limits = dir.Write("limits.ini", testdata::BytesOf("[Battery Volt]\n"));
  const std::vector<std::vector<std::string>> reads{
      {"--from", "all", "--stats", "-"},
      {"--from", "2026-12-01", "--export", dir.PathOf("e.kss"), "--csv", "-"},
      {"--from", "all", "--check-limits", "--limits", limits},
      {"--from", "2026-12-01", "--to", "2026-12-01T06:00:02Z", "--analysis-csv", "-", "--health"}};
  for (const std::vector<std::string>& read : reads) {
    const RunResult run = Run(read);
    // Status 1 is the failure the other tests expect; read[2] labels which read went wrong.
    EXPECT_NE(run.status, 1) << read[2] << run.err;
    EXPECT_EQ(ReadFile(archive), before) << read[2];
    // No -wal or -shm file may appear, so a read leaves nothing beside the archive.
    EXPECT_FALSE(std::filesystem::exists(archive + "-wal")) << read[2];
    EXPECT_FALSE(std::filesystem::exists(archive + "-shm")) << read[2];
  }

  // The folder "typo" does not exist, so there is no archive to read.
  archive = dir.PathOf("typo/archive.sqlite");
  const RunResult missing = Run({"--from", "all", "--stats", "-"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kelvor1-decode: no archive at " + archive + "\n");
  // The missing folder is not created either.
  EXPECT_FALSE(std::filesystem::exists(dir.PathOf("typo")));
}

// name labels the instance through CaseName, args set the range, and says is the message expected
// after the program's prefix.
struct EmptyRangeCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

// The parameterized fixture inherits ArchiveCli, so each case has its own scratch folder, Run and
// Recording.
class EmptyRangeCli : public ArchiveCli, public testing::WithParamInterface<EmptyRangeCase> {};

TEST_P(EmptyRangeCli, SaysSoAndStillWritesTheOutputs) {
  ASSERT_EQ(Run({"--archive-add", dir.Write("p.kss", Recording(0, 5))}).status, 0);
  std::vector<std::string> args = GetParam().args;
  // Every case also asks for a CSV, to show that an empty range still writes its outputs.
  args.insert(args.end(), {"--csv", dir.PathOf("r.csv")});
  const RunResult run = Run(args);
  EXPECT_EQ(run.status, 0) << run.err;
  // Standard error must be exactly the prefixed message; the zero status shows the empty range is
  // not an error.
  EXPECT_EQ(run.err, std::string("kelvor1-decode: ") + GetParam().says + "\n");
  EXPECT_TRUE(std::filesystem::exists(dir.PathOf("r.csv")));
}

// Equal date bounds give an empty range, just as reversed ones do. A station unknown to the
// archive and a start after every beacon each produce their own message.
INSTANTIATE_TEST_SUITE_P(
    ArchiveCli, EmptyRangeCli,
    testing::Values(
        EmptyRangeCase{"Reversed",
                       {"--from", "2026-12-02", "--to", "2026-12-01"},
                       "the range is empty: it ends before it starts"},
        EmptyRangeCase{"EqualBounds",
                       {"--from", "2026-12-01", "--to", "2026-12-01"},
                       "the range is empty: it ends where it starts"},
        EmptyRangeCase{"UnknownStation",
                       {"--from", "all", "--station", "QZ9ZZ"},
                       "no beacon in the range: the archive has none from station QZ9ZZ"},
        EmptyRangeCase{"NothingThen", {"--from", "2027-01-01"}, "no beacon in the range"}),
    testdata::CaseName<EmptyRangeCase>);

TEST_F(ArchiveCli, AnAddRefusesTheArchiveItselfAndMakesItTheUsersAlone) {
  const std::string pass = dir.Write("p.kss", Recording(0, 5));
  ASSERT_EQ(Run({"--archive-add", pass}).status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  // The archive is created readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::filesystem::create_symlink(archive, dir.PathOf("link.kss"));
  const std::string more = dir.Write("more.kss", Recording(10, 5));
  // The archive is refused both by its own path and through a symlink, with the name given
  // repeated in the message.
  for (const std::string& itself : {archive, dir.PathOf("link.kss")}) {
    const RunResult run = Run({"--archive-add", more, itself});
    EXPECT_EQ(run.status, 1) << itself;
    EXPECT_EQ(run.err,
              "kelvor1-decode: " + itself + " is the archive itself; it cannot be added to it\n");
  }
  // Neither refused run added more.kss's five beacons, so the count stays at the first capture's
  // five.
  EXPECT_EQ(QuerySql(archive, "SELECT count(*) FROM beacon"), "5");
}

}  // namespace
}  // namespace kelvor::tools

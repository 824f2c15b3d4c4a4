// kelvor1-decode end to end: the built program run on small captures, its outputs
// compared with what the window's own code writes for the same batch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/batch_load.h"
#include "app/program_state.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "headless/memory_window.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"
#include "reports/reports.h"
#include "tools/decode_command.h"

namespace kelvor::tools {
namespace {

using testdata::BeaconFrameBuilder;
using testdata::Bytes;

using testdata::ReadFile;

using testdata::Quoted;
using testdata::RunResult;

// Each test gets a fresh TempDir holding its captures, its outputs and the files RunCommand reads
// standard output and standard error back from.
class DecodeFixture : public testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) {
    // LC_ALL=C fixes the child's locale, so system error texts such as "No such file or directory"
    // come out in English as the tests expect.
    std::string command = "LC_ALL=C " + Quoted(KELVOR1_DECODE);
    // Each word is quoted, so names with spaces or control bytes reach the program as one argument
    // each.
    for (const std::string& arg : args) command += " " + Quoted(arg);
    return testdata::RunCommand(command, dir);
  }

  // A time frame, then beacons numbered first.. in channel 4 with modes and a voltage.
  std::string Capture(const std::string& name, const std::string& time, int first, int count) {
    // The time frame comes first, so the beacons after it carry its time; beacon 1 stores 3006
    // here, and the first CSV row later carries 3.006.
    Bytes bytes = testdata::KissFrame(testdata::TimeFrame(time));
    for (int k = 0; k < count; ++k) {
      const auto number = static_cast<std::uint16_t>(first + k);
      const Bytes beacon = BeaconFrameBuilder()
                               .SetU16(11, static_cast<std::uint16_t>(3005 + number))
                               .SetU16(13, number)
                               .SetByte(133, static_cast<std::uint8_t>(number % 3))
                               .SetByte(136, static_cast<std::uint8_t>(number % 4))
                               .SetI16(137, static_cast<std::int16_t>(-100 * number))
                               .SetText(139, "KLV" + std::to_string(number))
                               .OnFile();
      bytes.insert(bytes.end(), beacon.begin(), beacon.end());
    }
    // Write returns the full path, which callers hand to Run.
    return dir.Write(name, bytes);
  }

  // What the window's code writes after loading names (one folder) and scrolling to
  // position: the TLM report and the CSV file, as written by its menu commands.
  std::pair<std::string, std::string> WindowReports(const std::vector<std::string>& names,
                                                    int position) {
    // Builds the window's path without a screen: state, a memory window, its channels and view,
    // then LoadBatch with a scripted host answering the file choice.
    app::ProgramState state;
    headless::MemoryWindow window;
    presentation::InitChannels(window, state.store);
    presentation::BeaconView view(window, state.position, state.store, '.');
    testdata::ScriptedBatchHost host;
    host.answer.fileName = dir.Path().string();
    // The reply is the folder followed by each name after a NUL character; '\0' + name is built as
    // a std::string, so the NULs stay inside fileName.
    for (const std::string& name : names) host.answer.fileName += '\0' + name;
    testdata::RecordingMessages messages;
    app::ViewRefresh refresh(view, window);
    app::LoadBatch(state, window, refresh, host, messages);
    // The position is set after loading and before the reports, as scrolling would.
    state.position.SetValue(position);
    return {reports::TLMReportText(state.store, window),
            reports::CSVExportText(state.store, window, '.')};
  }

  testdata::TempDir dir;
};

// Help goes to standard output with exit status 0, and nothing goes to standard error.
TEST_F(DecodeFixture, HelpAndVersion) {
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kelvor1-decode [--csv FILE] [--tlm FILE]", 0), 0u);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvor1-decode 0.2\n");
}

// Every case is a usage error: status 2, nothing on standard output, and a message with the
// program's prefix followed by the usage lines. 99999999999 is past the int range, as
// PositionTooLarge is.
TEST_F(DecodeFixture, UsageErrorsExitTwoWithTheUsageOnStandardError) {
  const std::string capture = Capture("a.kss", "2017-05-01 10:00:00", 1, 1);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--csv", "out.csv"},
                                             {"--bogus", capture},
                                             {"-x", capture},
                                             {capture, "--csv"},
                                             {"--position", "0", capture},
                                             {"--position", "2x", capture},
                                             {"--position", "99999999999", capture},
                                             {"--frames=yes", capture}}) {
    // The joined words label each case's failures.
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("kelvor1-decode: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("\nUsage: kelvor1-decode"), std::string::npos);
  }
}

// Position 50 lies past the 7 beacons of the batch, so the tool must match the window there too,
// whatever the window does with it.
TEST_F(DecodeFixture, ReportsMatchWhatTheWindowWritesForTheSameBatch) {
  Capture("b.kss", "2017-05-01 11:00:00 UTC", 10, 4);
  Capture("A.kss", "2017-05-01 10:00:00 UTC", 1, 3);
  for (int position : {1, 5, 50}) {
    SCOPED_TRACE(position);
    // Each pass writes over the same two files, so after the loop they hold position 50's reports.
    const std::string tlm = dir.PathOf("out.tlm"), csv = dir.PathOf("out.csv");
    const RunResult result =
        Run({"--tlm", tlm, "--csv=" + csv, "--position", std::to_string(position),
             dir.PathOf("b.kss"), dir.PathOf("A.kss")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const auto [windowTlm, windowCsv] = WindowReports({"b.kss", "A.kss"}, position);
    EXPECT_EQ(ReadFile(tlm), windowTlm);
    EXPECT_EQ(ReadFile(csv), windowCsv);
  }
  // The batch order puts A.kss first: its beacons lead both files.
  const std::string csv = ReadFile(dir.PathOf("out.csv"));
  // CSV lines end in "\r\n"; skipping the header reaches the first beacon's row.
  const std::size_t firstLine = csv.find("\r\n") + 2;
  EXPECT_EQ(csv.substr(firstLine, 14), "0;0;0;3.006;1;");
}

// b.kss is named first, yet a.kss is read first, as the window's batch order puts it.
TEST_F(DecodeFixture, FramesAndTimesInReadingOrderThenReportsOnStandardOutput) {
  dir.Write("b.kss", testdata::KissFile(
                         {testdata::TimeFrame("2017-05-02 10:00:00"), Bytes{0x00, 0x41, 0x42}}));
  dir.Write("a.kss", testdata::KissFile({Bytes{0x00, 0x41, 0x42}, Bytes{}}));
  const RunResult result = Run({"--frames", "--times", "--tlm", "-", "--csv", "-",
                                dir.PathOf("b.kss"), dir.PathOf("a.kss")});
  EXPECT_EQ(result.status, 0) << result.err;
  // Each frame prints as its length, " | " and its bytes in hex; the empty frame gives "0 | ".
  // --times puts the time on its own line before the dump of the frame it comes from.
  const std::string frames =
      "3 | 004142\n"
      "0 | \n"
      "2017-05-02 10:00:00\n"
      "20 | 00323031372D30352D30322031303A30303A3030\n"
      "3 | 004142\n";
  ASSERT_EQ(result.out.substr(0, frames.size()), frames);
  const auto [windowTlm, windowCsv] = WindowReports({"a.kss", "b.kss"}, 1);
  // With both outputs on "-", the TLM report follows the frames, then the CSV.
  EXPECT_EQ(result.out.substr(frames.size()), windowTlm + windowCsv);
}

TEST_F(DecodeFixture, PeerTimestampsCountOnlyWithTheirOption) {
  // 1797111727000 ms after 1970: 2026-12-12 21:42:07 UTC.
  dir.Write("gr.kss", testdata::KissFile({Bytes{9, 0, 0, 0x01, 0xA2, 0x6C, 0x34, 0xC3, 0x98}}));
  // The same frame yields a time only with --peer-timestamps; without it --times prints nothing.
  const RunResult with = Run({"--times", "--peer-timestamps", dir.PathOf("gr.kss")});
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, "2026-12-12 21:42:07\n");
  const RunResult without = Run({"--times", dir.PathOf("gr.kss")});
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out, "");
}

// In name order the batch is a, b, c; b does not exist, so reading stops there and c is never
// loaded.
TEST_F(DecodeFixture, UnopenableCaptureEndsTheBatchAndStillWritesTheOutputs) {
  Capture("a.kss", "2017-05-01 10:00:00", 1, 2);
  Capture("c.kss", "2017-05-01 12:00:00", 5, 2);
  const RunResult result =
      Run({"--csv", "-", dir.PathOf("c.kss"), dir.PathOf("b.kss"), dir.PathOf("a.kss")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "kelvor1-decode: cannot open " + dir.PathOf("b.kss") + ": No such file or directory\n");
  // The CSV still goes to standard output, holding a.kss alone, though the status is 1.
  const auto [windowTlm, windowCsv] = WindowReports({"a.kss"}, 1);
  EXPECT_EQ(result.out, windowCsv) << "a.kss only";
}

// "plain" is an ordinary file, so a path under it cannot be created: the TLM fails while the CSV
// is still written.
TEST_F(DecodeFixture, UnwritableOutputExitsOneAndKeepsTheOtherOutput) {
  const std::string capture = Capture("a.kss", "2017-05-01 10:00:00", 1, 2);
  const std::string blocked = dir.Write("plain", testdata::BytesOf("x"));
  const RunResult result =
      Run({"--tlm", blocked + "/out.tlm", "--csv", dir.PathOf("out.csv"), capture});
  EXPECT_EQ(result.status, 1);
  // Only the start is checked, because the system's reason follows it.
  EXPECT_EQ(result.err.rfind("kelvor1-decode: " + blocked + "/out.tlm could not be written: ", 0),
            0u)
      << result.err;
  EXPECT_EQ(ReadFile(dir.PathOf("out.csv")), WindowReports({"a.kss"}, 1).second);
}

// Curr In #0 holds the beacon's number: 1..3 at 10:00 then 10..13 at 11:00, the batch in
// name order. Limits put 11..13 outside yellow and 13 outside red.
TEST_F(DecodeFixture, StatisticsAndHealthOfASmallBatch) {
  // Curr In #0 over the batch: 1+2+3+10+11+12+13 = 52 over 7 beacons is 7.429. Above yellow 10 are
  // 11, 12 and 13, which makes 3, and above red 12 only 13 is, which makes 1; so a value equal to
  // a limit is not outside it.
  Capture("b.kss", "2017-05-01 11:00:00 UTC", 10, 4);
  Capture("A.kss", "2017-05-01 10:00:00 UTC", 1, 3);
  const std::string limits =
      dir.Write("limits.ini", testdata::BytesOf("[Curr In #0]\nyellow_high = 10\nred_high = 12\n"));
  const std::vector<std::string> batch = {dir.PathOf("b.kss"), dir.PathOf("A.kss")};

  std::vector<std::string> args = {"--stats", "-", "--limits", limits};
  args.insert(args.end(), batch.begin(), batch.end());
  const RunResult stats = Run(args);
  EXPECT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(stats.err, "");
  std::vector<std::string> lines;
  // Splits on "\r\n"; text after the last one would be dropped.
  for (std::size_t at = 0, end; (end = stats.out.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    lines.push_back(stats.out.substr(at, end - at));
  }
  // The header and 67 rows.
  ASSERT_EQ(lines.size(), 68u) << stats.out;
  EXPECT_EQ(lines[0],
            "channel,unit,count,minimum,maximum,mean,last,minimum_time,maximum_time,"
            "outside_yellow,outside_red");
  // Matches the caption followed by a comma, so a longer caption that begins the same way is not
  // taken; gives the empty string when no row matches.
  const auto row = [&](const std::string& caption) {
    for (const std::string& line : lines) {
      if (line.starts_with(caption + ",")) return line;
    }
    return std::string();
  };
  EXPECT_EQ(row("Curr In #0"),
            "Curr In #0,mA,7,1,13,7.429,13,2017-05-01T10:00:00Z,2017-05-01T11:00:00Z,3,1");

  args = {"--health-json", "-"};
  args.insert(args.end(), batch.begin(), batch.end());
  const RunResult health = Run(args);
  EXPECT_EQ(health.status, 0) << health.err;
  // Each capture in batch order, then the batch: its passes span both captures.
  std::size_t at = 0;
  // Each part is searched after the previous match, so this checks order as well as presence;
  // batch[1], A.kss, comes first. The 3600-second gap is the hour between the two captures' times.
  for (const std::string& part :
       {"\"path\": \"" + batch[1] + "\"", std::string("\"beacons\": 3"),
        std::string("\"passes\": 1"), "\"path\": \"" + batch[0] + "\"",
        std::string("\"beacons\": 4"), std::string("\"batch\": {"), std::string("\"captures\": 2"),
        std::string("\"beacons\": 7"), std::string("\"first_time_utc\": \"2017-05-01T10:00:00Z\""),
        std::string("\"last_time_utc\": \"2017-05-01T11:00:00Z\""), std::string("\"passes\": 2"),
        std::string("\"longest_gap_seconds\": 3600")}) {
    const std::size_t found = health.out.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " after " << at << " in\n" << health.out;
    at = found + part.size();
  }
}

// A file name is bytes of anyone's choosing: on the terminal it may neither steer it (ESC,
// BEL) nor reorder the line (U+202E shows "gol.kss" as "ssk.log").
TEST_F(DecodeFixture, HealthShowsAFileNameWithoutItsControls) {
  // The name holds ESC, BEL and the three UTF-8 bytes of U+202E.
  const std::string capture =
      Capture("a\x1b]0;owned\x07\xe2\x80\xaegol.kss", "2017-05-01 10:00:00 UTC", 1, 2);
  const RunResult health = Run({"--health", capture});
  EXPECT_EQ(health.status, 0) << health.err;
  EXPECT_EQ(health.out.find_first_of("\x1b\x07"), std::string::npos) << health.out;
  EXPECT_EQ(health.out.find("\xe2\x80\xae"), std::string::npos) << health.out;
  // The expected path shows one space where ESC stood and one space where BEL and U+202E stood
  // together.
  EXPECT_NE(health.out.find(dir.PathOf("a ]0;owned gol.kss")), std::string::npos) << health.out;
}

}  // namespace
}  // namespace kelvor::tools

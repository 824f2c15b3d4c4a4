// kelvor1-decode --check-limits end to end: the built program on small captures and limits
// files, its first line and its exit status as a monitoring system reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/beacon_frames.h"
#include "data/case_name.h"
#include "tools/decode_command.h"

namespace kelvor::tools {
namespace {

using testdata::Bytes;
using testdata::PrintTo;
using testdata::Quoted;

// Each test gets a fresh fixture and so a fresh TempDir, which is why the fixed names pass.kss and
// limits.ini can be reused. Within one test, a second Capture or Limits call overwrites the first.
class LimitCheckFixture : public testing::Test {
 protected:
  testdata::RunResult Run(const std::vector<std::string>& args) {
    // LC_ALL=C keeps system messages such as "No such file or directory" in the form the
    // expectations spell out. XDG_CONFIG_HOME points at a config folder inside the scratch dir,
    // which this fixture never creates, so the default limits lookup finds nothing.
    std::string command =
        "LC_ALL=C XDG_CONFIG_HOME=" + Quoted(dir.PathOf("config")) + " " + Quoted(KELVOR1_DECODE);
    // Each argument is quoted on its own before being appended, so a path or option holding blanks
    // stays one word of the command string.
    for (const std::string& arg : args) command += " " + Quoted(arg);
    return testdata::RunCommand(command, dir);
  }

  // One beacon per battery voltage, in this order, with the board at 30 C.
  std::string Capture(const std::vector<double>& volts) {
    // The beacons are laid end to end in one file, in the order given. An empty list therefore
    // writes an empty capture, which the NoBeacon case relies on.
    Bytes bytes;
    for (double v : volts) {
      // Channel 3 is the one the program reports as "Battery Volt" and channel 58 is "Board Temp",
      // as the [3] and [58] sections in the cases show.
      const Bytes beacon = testdata::Beacon().Channel(3, v).Channel(58, 30).OnFile();
      bytes.insert(bytes.end(), beacon.begin(), beacon.end());
    }
    return dir.Write("pass.kss", bytes);
  }

  std::string Limits(const std::string& text) {
    // The text is written byte for byte, so cases can hold bytes above 0x7F, escape codes or NULs,
    // as the UTF-16 case does.
    return dir.Write("limits.ini", testdata::BytesOf(text));
  }

  // When there is no newline, find gives npos and substr returns the whole text; empty output
  // gives an empty line.
  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  testdata::TempDir dir;
};

struct CheckCase {
  std::string name;
  std::vector<double> volts;  // the newest last
  std::string limits;
  std::vector<std::string> extra;  // options beside --check-limits --limits FILE CAPTURE
  // Exit status as the cases use it: 0 for OK, 1 for WARNING, 2 for CRITICAL and 3 for UNKNOWN.
  int status;
  // May hold "{limits}", which the test replaces with the path of the written limits file.
  std::string firstLine;
  // Left empty, find("") returns 0, so the standard-error check always passes.
  std::string errHas = {};  // a problem of the limits file, on the standard error
};

class Checks : public LimitCheckFixture, public testing::WithParamInterface<CheckCase> {};

TEST_P(Checks, FirstLineAndExitStatusAsAPluginGivesThem) {
  const CheckCase& c = GetParam();
  const std::string limits = Limits(c.limits);
  std::vector<std::string> args = {"--check-limits", "--limits", limits};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back(Capture(c.volts));
  const testdata::RunResult result = Run(args);
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  std::string firstLine = c.firstLine;
  // Only the first "{limits}" is replaced; 8 is the length of that placeholder.
  if (const std::size_t at = firstLine.find("{limits}"); at != std::string::npos) {
    firstLine.replace(at, 8, limits);
  }
  EXPECT_EQ(FirstLine(result.out), firstLine) << result.err;
  EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
}

// Battery bounds: below 6.5 is red, below 6.8 is yellow, above 8.4 is red, with no yellow_high. So
// 6.8 itself is OK, 6.79 warns and 6.49 and 8.41 are critical.
const std::string kBattery = "[Battery Volt]\nred_low = 6.5\nyellow_low = 6.8\nred_high = 8.4\n";

INSTANTIATE_TEST_SUITE_P(
    CheckLimits, Checks,
    testing::Values(
        CheckCase{"Within", {7.4}, kBattery, {}, 0, "KELVOR1 OK - 67 channels within limits"},
        CheckCase{
            "OnTheLimitIsWithin", {6.8}, kBattery, {}, 0, "KELVOR1 OK - 67 channels within limits"},
        CheckCase{"BelowYellow",
                  {6.79},
                  kBattery,
                  {},
                  1,
                  "KELVOR1 WARNING - Battery Volt 6.79 V < 6.80 V (yellow)"},
        CheckCase{"BelowRed",
                  {6.49},
                  kBattery,
                  {},
                  2,
                  "KELVOR1 CRITICAL - Battery Volt 6.49 V < 6.50 V (red)"},
        CheckCase{"AboveRed",
                  {8.41},
                  kBattery,
                  {},
                  2,
                  "KELVOR1 CRITICAL - Battery Volt 8.41 V > 8.40 V (red)"},
        CheckCase{"NewestByDefault",
                  {6.0, 7.4},
                  kBattery,
                  {},
                  0,
                  "KELVOR1 OK - 67 channels within limits"},
        CheckCase{"PositionCountsFromOne",
                  {6.0, 7.4},
                  kBattery,
                  {"--position", "1"},
                  2,
                  "KELVOR1 CRITICAL - Battery Volt 6.00 V < 6.50 V (red)"},
        CheckCase{"PositionPastTheLastIsTheLast",
                  {6.0, 6.7},
                  kBattery,
                  {"--position", "9"},
                  1,
                  "KELVOR1 WARNING - Battery Volt 6.70 V < 6.80 V (yellow)"},
        CheckCase{
            "RedBeforeYellow",
            {7.4},
            "[Board Temp]\nyellow_high = 25\n[3]\nred_high = 7\n",
            {},
            2,
            "KELVOR1 CRITICAL - Battery Volt 7.40 V > 7.00 V (red) and 1 more outside limits"},
        // A check that had to ignore part of its limits cannot say OK: the first bad line
        // is named, every one goes to the standard error.
        CheckCase{"ABadLineMakesItUnknown",
                  {6.6},
                  "[Battery Voltage]\nred_low = 9\n" + kBattery + "x\n",
                  {},
                  3,
                  "KELVOR1 UNKNOWN - {limits} line 1: no channel is named 'Battery Voltage'; the "
                  "section is ignored",
                  "limits.ini line 7: not a [channel] section"},
        CheckCase{"LowAboveHighIsUnknown",
                  {6.6},
                  "[3]\nyellow_low = 7\nyellow_high = 6\n",
                  {},
                  3,
                  "KELVOR1 UNKNOWN - {limits} line 1: Battery Volt: yellow_low 7 is above "
                  "yellow_high 6; its limits are ignored"},
        CheckCase{"PastTheLargestDoubleIsUnknown",
                  {6.6},
                  "[3]\nred_high = 1e309\n",
                  {},
                  3,
                  "KELVOR1 UNKNOWN - {limits} line 2: red_high: '1e309' is not a number"},
        CheckCase{"RandomBytesAreUnknownAndEchoedShort",
                  {6.6},
                  "\x93\xF1\x1B[31m" + std::string(200, 'z') + "\n",
                  {},
                  3,
                  "KELVOR1 UNKNOWN - {limits} line 1: not a [channel] section, a key = value line "
                  "or a comment: \x93\xF1?[31m" +
                      std::string(73, 'z') + "..."},
        CheckCase{"UTF16IsUnknown",
                  {6.6},
                  std::string("\xFF\xFE[\0"
                              "3\0]\0\n\0",
                              10),
                  {},
                  3,
                  "KELVOR1 UNKNOWN - {limits} line 1: the file is UTF-16: save it as UTF-8 or "
                  "plain ASCII; no limits are read"},
        CheckCase{
            "AnEmptyFileIsUnknown", {6.6}, "", {}, 3, "KELVOR1 UNKNOWN - {limits} sets no limits"},
        CheckCase{"ACommentMayFollowASectionName",
                  {7.4},
                  "[58]   ; the board, \"Board Temp\"\nred_high = 25 ; C\n",
                  {},
                  2,
                  "KELVOR1 CRITICAL - Board Temp 30 C > 25 C (red)"},
        CheckCase{"WrongCommandLine",
                  {7.4},
                  kBattery,
                  {"--position", "0"},
                  3,
                  "KELVOR1 UNKNOWN - --position needs a whole number from 1, not '0'"},
        CheckCase{"OutputsDoNotGoWithIt",
                  {7.4},
                  kBattery,
                  {"--csv", "-"},
                  3,
                  "KELVOR1 UNKNOWN - --check-limits prints the check alone: --csv, --tlm, "
                  "--analysis-csv, --frames, --times, --tnc, --archive-add and --forward do not "
                  "go with it"},
        CheckCase{"NoBeacon", {}, kBattery, {}, 3, "KELVOR1 UNKNOWN - no beacon in the captures"}),
    testdata::CaseName<CheckCase>);

// The headline names one channel and counts the rest; then every channel outside limits gets its
// own line, red ones first. Here that is battery 6.40 < 6.50 (red), then board 30 > 25 (yellow).
TEST_F(LimitCheckFixture, EveryChannelOutsideHasALineOfItsOwn) {
  const testdata::RunResult result =
      Run({"--check-limits", "--limits", Limits("[58]\nyellow_high = 25\n" + kBattery),
           Capture({6.4})});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out,
            "KELVOR1 CRITICAL - Battery Volt 6.40 V < 6.50 V (red) and 1 more outside limits\n"
            "Battery Volt 6.40 V < 6.50 V (red)\n"
            "Board Temp 30 C > 25 C (yellow)\n");
}

TEST_F(LimitCheckFixture, WhatCannotBeReadIsUnknown) {
  const std::string capture = Capture({7.4});
  const std::string limits = Limits(kBattery);
  struct Unknown {
    std::vector<std::string> args;
    std::string firstLine;
  };
  // The last case gives no capture, only an archive path under x/, a folder this test never makes.
  // Its message is the archive's own, so only the prefix is checked.
  const std::vector<Unknown> cases = {
      {{"--check-limits", "--limits", dir.PathOf("none.ini"), capture},
       "KELVOR1 UNKNOWN - no limits file " + dir.PathOf("none.ini")},
      // Without --limits, the user's own file in the config folder, here none.
      {{"--check-limits", capture},
       "KELVOR1 UNKNOWN - no limits file " + dir.PathOf("config") + "/kelvor1/limits.ini"},
      {{"--check-limits", "--limits", limits, capture, dir.PathOf("gone.kss")},
       "KELVOR1 UNKNOWN - cannot open " + dir.PathOf("gone.kss") + ": No such file or directory"},
      {{"--check-limits", "--limits", limits, "--from", "all", "--archive", dir.PathOf("x/a.db")},
       ""},  // the archive's own words follow "UNKNOWN - "
  };
  for (const Unknown& c : cases) {
    const testdata::RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    // An empty expectation means only the "KELVOR1 UNKNOWN - " prefix is checked.
    if (c.firstLine.empty()) {
      EXPECT_TRUE(result.out.starts_with("KELVOR1 UNKNOWN - ")) << result.out;
    } else {
      EXPECT_EQ(FirstLine(result.out), c.firstLine);
    }
  }
}

TEST_F(LimitCheckFixture, LimitsAloneIsTheUsualWrongCommandLine) {
  // Outside check mode, a wrong command line gives status 2 and nothing on standard output. With
  // --check-limits, the same kind of mistake gives 3 and a headline, as in WrongCommandLine.
  const testdata::RunResult result = Run({"--limits", Limits(kBattery), Capture({7.4})});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("--limits goes with --check-limits"), std::string::npos);
}

}  // namespace
}  // namespace kelvor::tools

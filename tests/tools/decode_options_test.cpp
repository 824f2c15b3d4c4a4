// kelvor1-decode's command line read alone: what each command line asks for, the message
// for each wrong one, and the usage lines --help opens with.
#include "tools/decode_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "data/case_name.h"
#include "platform/baud_rates.h"

namespace kelvor::tools {
namespace {

using testdata::PrintTo;

using namespace std::chrono_literals;

// One row of the accepted table: the words after the program's name, and a function that edits a
// default DecodeOptions into what the parse must give, so a row names only the fields that differ
// from the defaults.
struct AcceptedCase {
  std::string name;
  // Bare words are captures, so their order here is the order the parse must keep.
  std::vector<std::string> args;
  std::function<void(DecodeOptions&)> expect;  // applied to the defaults
};

// Holds no state of its own; each test reads its row through GetParam.
class AcceptedTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedTest, ReadsWhatTheCommandLineAsks) {
  // ASSERT stops a row the parser rejected at its message, because the options of a rejected line
  // are not worth comparing.
  const DecodeCommandLine line = ParseDecodeCommandLine(GetParam().args);
  ASSERT_EQ(line.problem, "");
  // Every accepted row is a plain run; help, version and ksy are checked in
  // HelpVersionAndKsyWinOverMissingCaptures.
  EXPECT_EQ(line.command, DecodeCommand::kRun);
  DecodeOptions expected;
  GetParam().expect(expected);
  // DecodeOptions' own == reports only true or false, so a failure names no field; the row's test
  // name is what points to the case.
  EXPECT_TRUE(line.options == expected);
}

// The last argument turns each row into its own test name, so a failing row shows up by name in
// the output.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedTest,
    testing::Values(
        AcceptedCase{"ReportsAndCapturesInTheOrderGiven",
                     {"--tlm", "out.tlm", "b.kss", "--csv=out.csv", "--position", "5", "A.kss"},
                     [](DecodeOptions& o) {
                       // Both "--tlm FILE" and "--csv=FILE" forms are read, and the captures stay
                       // in the order given ("b.kss" before "A.kss"), not sorted; positionGiven
                       // tells an explicit position from the default one.
                       o.tlm = "out.tlm";
                       o.csv = "out.csv";
                       o.position = 5;
                       o.positionGiven = true;
                       o.captures = {"b.kss", "A.kss"};
                     }},
        AcceptedCase{"StandardOutputAndFlags",
                     {"--frames", "--times", "--peer-timestamps", "--csv", "-", "a.kss"},
                     [](DecodeOptions& o) {
                       // A lone "-" after --csv is kept as the output's name, not read as a
                       // capture; the three flags take no value.
                       o.frames = o.times = o.peerTimestamps = true;
                       o.csv = "-";
                       o.captures = {"a.kss"};
                     }},
        // A value is taken as it stands, even when it looks like an option.
        AcceptedCase{"ValueThatLooksLikeAnOption",
                     {"--csv", "--tlm", "a.kss"},
                     [](DecodeOptions& o) {
                       // --csv takes the next word whatever it is, so "--tlm" becomes the CSV
                       // file's name and only a.kss is left as a capture.
                       o.csv = "--tlm";
                       o.captures = {"a.kss"};
                     }},
        AcceptedCase{"DoubleDashEndsTheOptions",
                     {"a.kss", "--", "-dash.kss", "--csv", "-", ""},
                     [](DecodeOptions& o) {
                       // After "--" every word is a capture: one starting with a dash, "--csv", a
                       // lone "-" and even the empty string.
                       o.captures = {"a.kss", "-dash.kss", "--csv", "-", ""};
                     }},
        AcceptedCase{
            "LastValueGivenWins",
            {"--position", "2", "--csv", "a.csv", "--position", "0007", "--csv", "b.csv", "a.kss"},
            [](DecodeOptions& o) {
              // Repeats overwrite: position 2 then "0007" ends at 7, the leading zeros read as
              // decimal, and --csv ends at b.csv.
              o.position = 7;
              o.positionGiven = true;
              o.csv = "b.csv";
              o.captures = {"a.kss"};
            }},
        AcceptedCase{"LiveWithItsOptions",
                     {"--tnc", "/dev/ttyUSB0", "--baud", "4800", "--record", "pass.kss",
                      "--reconnect", "--frames"},
                     [](DecodeOptions& o) {
                       // The live form has no CAPTURE word at all; --record and --reconnect are
                       // accepted here because --tnc is present.
                       o.tnc = "/dev/ttyUSB0";
                       o.baud = 4800;
                       o.record = "pass.kss";
                       o.reconnect = o.frames = true;
                     }},
        AcceptedCase{"BaudWithoutTncIsHarmless",
                     {"--baud", "921600", "a.kss"},
                     [](DecodeOptions& o) {
                       // --baud is stored even without --tnc rather than rejected; 921600 passes
                       // the same rate check that turns away 0 and 14400.
                       o.baud = 921600;
                       o.captures = {"a.kss"};
                     }},
        AcceptedCase{"ForwardingWithEveryOverride",
                     {"--forward", "--callsign", "DL0ABC", "--latitude", "-33.5", "--longitude",
                      "180", "--norad", "43880", "--forward-url", "http://a/", "--forward-url",
                      "https://b/", "--dry-run", "--forward-timeout", "2.5", "pass.kss"},
                     [](DecodeOptions& o) {
                       // Unlike --csv, --forward-url collects: both URLs are kept in the order
                       // given. "2.5" seconds becomes 2500 ms, and 180 shows the longitude's end
                       // point is allowed.
                       o.forward.forward = o.forward.dryRun = true;
                       o.forward.callsign = "DL0ABC";
                       o.forward.latitude = -33.5;
                       o.forward.longitude = 180;
                       o.forward.noradId = 43880;
                       o.forward.urls = {"http://a/", "https://b/"};
                       o.forward.timeout = 2500ms;
                       o.captures = {"pass.kss"};
                     }},
        AcceptedCase{"StatisticsAndHealthOfARange",
                     {"--from", "all", "--stats", "-", "--health", "--health-json", "h.json"},
                     [](DecodeOptions& o) {
                       // The range form needs no CAPTURE: "--from all" alone stops the "no CAPTURE
                       // file given" problem that Nothing and OutputsOnly hit.
                       o.from = TimeBound{true, 0};
                       o.stats = "-";
                       o.health = true;
                       o.healthJson = "h.json";
                     }},
        AcceptedCase{"StatisticsAgainstNamedLimits",
                     {"--stats", "s.csv", "--limits", "l.ini", "pass.kss"},
                     [](DecodeOptions& o) {
                       // --limits is accepted beside --stats; with only --health beside it,
                       // LimitsWithoutCheckOrStatistics shows it is rejected.
                       o.stats = "s.csv";
                       o.limits = "l.ini";
                       o.captures = {"pass.kss"};
                     }},
        AcceptedCase{"ForwardingWhileLive",
                     {"--tnc", "127.0.0.1:8001", "--forward", "--forward-timeout", "0"},
                     [](DecodeOptions& o) {
                       // "0" is the lowest timeout accepted and becomes 0 ms; forwarding goes with
                       // the live form too.
                       o.tnc = "127.0.0.1:8001";
                       o.forward.forward = true;
                       o.forward.timeout = 0ms;
                     }},
        // --norad, a forwarding option, also names the satellite an import asks for.
        AcceptedCase{"SatnogsImport",
                     {"--satnogs-import", "--norad", "61781", "--since", "2026-12-01", "--until",
                      "2026-12-02T06:00:00Z", "--token-file", "t", "--satnogs-url",
                      "http://127.0.0.1:8/api/", "--archive", "a.sqlite"},
                     [](DecodeOptions& o) {
                       // --norad lands in forward.noradId, yet no --forward is needed here, which
                       // NoradAloneIsStillForwarding shows it is without --satnogs-import.
                       // --since, a date alone, and --until, a full UTC time, both become
                       // milliseconds since 1970: until minus since is 108000000 ms, 30 hours.
                       o.satnogs.import = true;
                       o.forward.noradId = 61781;
                       o.satnogs.since = 1796083200000;
                       o.satnogs.until = 1796191200000;
                       o.satnogs.tokenFile = "t";
                       o.satnogs.url = "http://127.0.0.1:8/api/";
                       o.archive = "a.sqlite";
                     }}),
    testdata::CaseName<AcceptedCase>);

// problem is the parser's whole message, compared exactly, so rewording any message means editing
// its row here.
struct ProblemCase {
  std::string name;
  std::vector<std::string> args;
  std::string problem;
};

class ProblemTest : public testing::TestWithParam<ProblemCase> {};

// Only the message is checked; the command and options of a rejected line are not looked at.
TEST_P(ProblemTest, SaysWhatIsWrong) {
  EXPECT_EQ(ParseDecodeCommandLine(GetParam().args).problem, GetParam().problem);
}

// Worth noting among the rows: a bad value is reported even when a later repeat would pass, so
// each value is checked as it is read; 2147483648 is rejected for --position, one past the largest
// int; "--csv=" counts as a missing value; the URL message masks the password part with *** and
// gives its reason in brackets; the baud messages take their list from BaudRatesText, so they
// follow the platform's rates.
INSTANTIATE_TEST_SUITE_P(
    Table, ProblemTest,
    testing::Values(
        ProblemCase{"Nothing", {}, "no CAPTURE file given"},
        ProblemCase{"SatnogsImportWithoutSatellite",
                    {"--satnogs-import"},
                    "--satnogs-import needs --norad N"},
        ProblemCase{"SatnogsImportWithOutputs",
                    {"--satnogs-import", "--norad", "5", "--csv", "x.csv"},
                    "--satnogs-import writes nothing else: only --archive, --norad and its own "
                    "options go with it"},
        ProblemCase{"SatnogsImportWithCaptures",
                    {"--satnogs-import", "--norad", "5", "a.kss"},
                    "--satnogs-import writes nothing else: only --archive, --norad and its own "
                    "options go with it"},
        ProblemCase{"SatnogsOptionsAlone",
                    {"--since", "2026-12-01", "a.kss"},
                    "--since, --until, --token-file and --satnogs-url go with --satnogs-import"},
        ProblemCase{"NoradAloneIsStillForwarding",
                    {"--norad", "5", "a.kss"},
                    "the forwarding options need --forward"},
        ProblemCase{"OutputsOnly", {"--csv", "out.csv"}, "no CAPTURE file given"},
        ProblemCase{"UnknownOption", {"--bogus", "a.kss"}, "unknown option --bogus"},
        ProblemCase{"UnknownOptionWithValue", {"a.kss", "--bogus=3"}, "unknown option --bogus"},
        ProblemCase{"UnknownShortOption", {"-x", "a.kss"}, "unknown option -x"},
        ProblemCase{"ValueMissingAtTheEnd", {"a.kss", "--csv"}, "option --csv needs a value"},
        // Read loosely, "--csv=" would take the capture after it for the output's name.
        ProblemCase{"EmptyValue", {"--csv=", "a.kss", "b.kss"}, "option --csv needs a value"},
        ProblemCase{"FlagWithValue", {"--frames=yes", "a.kss"}, "option --frames takes no value"},
        ProblemCase{"FlagWithTrue", {"--times=true", "a.kss"}, "option --times takes no value"},
        ProblemCase{"HelpWithValue", {"--help=x"}, "option --help takes no value"},
        ProblemCase{"KsyWithCapture",
                    {"--ksy", "a.kss"},
                    "--ksy prints the description alone: nothing goes with it"},
        ProblemCase{"KsyWithOutput",
                    {"--csv", "out.csv", "--ksy"},
                    "--ksy prints the description alone: nothing goes with it"},
        ProblemCase{"PositionZero",
                    {"--position", "0", "a.kss"},
                    "--position needs a whole number from 1, not '0'"},
        ProblemCase{"PositionText",
                    {"--position", "2x", "a.kss"},
                    "--position needs a whole number from 1, not '2x'"},
        ProblemCase{"PositionNegative",
                    {"--position", "-3", "a.kss"},
                    "--position needs a whole number from 1, not '-3'"},
        ProblemCase{"PositionTooLarge",
                    {"--position", "2147483648", "a.kss"},
                    "--position needs a whole number from 1, not '2147483648'"},
        ProblemCase{"EveryRepeatedValueIsChecked",
                    {"--position", "0", "--position", "3", "a.kss"},
                    "--position needs a whole number from 1, not '0'"},
        ProblemCase{"BaudZero",
                    {"--tnc", "/dev/ttyUSB0", "--baud", "0"},
                    "--baud needs " + platform::BaudRatesText() + ", not '0'"},
        ProblemCase{"BaudNotStandard",
                    {"--tnc", "/dev/ttyUSB0", "--baud", "14400"},
                    "--baud needs " + platform::BaudRatesText() + ", not '14400'"},
        ProblemCase{"TncWithCaptures",
                    {"--tnc", "127.0.0.1:8001", "pass.kss"},
                    "--tnc reads live: no CAPTURE file goes with it"},
        ProblemCase{"HealthWhileLive",
                    {"--tnc", "127.0.0.1:8001", "--health-json", "-"},
                    "--health and --health-json describe CAPTURE files: --tnc does not go with "
                    "them"},
        ProblemCase{"LimitsWithoutCheckOrStatistics",
                    {"--limits", "l.ini", "--health", "pass.kss"},
                    "--limits goes with --check-limits or --stats"},
        ProblemCase{"RecordWithoutTnc",
                    {"--record", "x.kss", "pass.kss"},
                    "--record and --reconnect go with --tnc"},
        ProblemCase{
            "ReconnectWithoutTnc", {"--reconnect"}, "--record and --reconnect go with --tnc"},
        ProblemCase{"DryRunWithoutForward",
                    {"--dry-run", "a.kss"},
                    "the forwarding options need --forward"},
        ProblemCase{"UrlWithoutForward",
                    {"--forward-url", "http://a/", "a.kss"},
                    "the forwarding options need --forward"},
        ProblemCase{"LatitudeTooFar",
                    {"--forward", "--latitude", "90.5", "a.kss"},
                    "--latitude needs degrees from -90 to 90, not '90.5'"},
        ProblemCase{"LongitudeWithComma",
                    {"--forward", "--longitude", "8,95", "a.kss"},
                    "--longitude needs degrees from -180 to 180, not '8,95'"},
        ProblemCase{"LongitudeNan",
                    {"--forward", "--longitude", "nan", "a.kss"},
                    "--longitude needs degrees from -180 to 180, not 'nan'"},
        ProblemCase{"NoradZero",
                    {"--forward", "--norad", "0", "a.kss"},
                    "--norad needs a whole number from 1, not '0'"},
        ProblemCase{"NoradText",
                    {"--forward", "--norad", "9x", "a.kss"},
                    "--norad needs a whole number from 1, not '9x'"},
        ProblemCase{"BlankCallsign",
                    {"--forward", "--callsign", "  ", "a.kss"},
                    "--callsign needs a callsign"},
        ProblemCase{"UrlWithoutScheme",
                    {"--forward", "--forward-url", "db.satnogs.org", "a.kss"},
                    "--forward-url needs an http or https URL, not 'db.satnogs.org' (it does not "
                    "start with http:// or https://)"},
        ProblemCase{"UrlWithPasswordAndPortTooBig",
                    {"--forward", "--forward-url", "http://me:hunter2@h:99999/", "a.kss"},
                    "--forward-url needs an http or https URL, not 'http://me:***@h:99999/' (its "
                    "port is not a number from 1 to 65535)"},
        ProblemCase{"NegativeTimeout",
                    {"--forward", "--forward-timeout", "-1", "a.kss"},
                    "--forward-timeout needs seconds from 0, not '-1'"},
        ProblemCase{"EndlessTimeout",
                    {"--forward", "--forward-timeout", "2e6", "a.kss"},
                    "--forward-timeout needs seconds from 0, not '2e6'"}),
    testdata::CaseName<ProblemCase>);

// --help wins even over an output with no capture, and --version and --ksy alone leave problem
// empty, although --ksy beside anything else is a problem.
TEST(DecodeCommandLine, HelpVersionAndKsyWinOverMissingCaptures) {
  EXPECT_EQ(ParseDecodeCommandLine({"--help"}).command, DecodeCommand::kHelp);
  EXPECT_EQ(ParseDecodeCommandLine({"--csv", "out.csv", "--help"}).command, DecodeCommand::kHelp);
  const DecodeCommandLine version = ParseDecodeCommandLine({"--version"});
  EXPECT_EQ(version.command, DecodeCommand::kVersion);
  EXPECT_EQ(version.problem, "");
  const DecodeCommandLine ksy = ParseDecodeCommandLine({"--ksy"});
  EXPECT_EQ(ksy.command, DecodeCommand::kKsy);
  EXPECT_EQ(ksy.problem, "");
}

// getline drops each '\n' and yields no empty piece after a final newline; any '\r' would stay in
// the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The usage lines are what the manual page's synopsis and scripts' authors read; they are
// laid out from the groups, so a new option lands in them by its declaration alone.
TEST(DecodeHelp, OpensWithTheUsageOfEachFormAndFitsEightyColumns) {
  // substr keeps everything up to and including the newline before the first blank line. Without a
  // "\n\n", find gives npos, npos + 1 wraps to 0 and the compared text is empty, so the test fails
  // rather than throws.
  const std::string help = DecodeHelpText();
  EXPECT_EQ(help.substr(0, help.find("\n\n") + 1),
            "Usage: kelvor1-decode [--csv FILE] [--tlm FILE] [--position N]\n"
            "                      [--analysis-csv FILE] [--frames] [--times]\n"
            "                      [--peer-timestamps] [--stats FILE] [--health]\n"
            "                      [--health-json FILE] CAPTURE...\n"
            "       kelvor1-decode --tnc HOST:PORT|DEVICE [--baud N] [--record FILE]\n"
            "                      [--reconnect] [--csv FILE] [--tlm FILE] [--position N]\n"
            "                      [--analysis-csv FILE] [--frames] [--times]\n"
            "                      [--peer-timestamps] [--stats FILE]\n"
            "       kelvor1-decode --from TIME [--to TIME] [--station CALL] [--export FILE]\n"
            "                      [--archive FILE] [--csv FILE] [--tlm FILE] [--position N]\n"
            "                      [--analysis-csv FILE] [--frames] [--times]\n"
            "                      [--peer-timestamps] [--stats FILE] [--health]\n"
            "                      [--health-json FILE]\n"
            "       Any form above may add --forward and its options (below).\n"
            "       kelvor1-decode --archive-add [--archive FILE] CAPTURE...\n"
            "       kelvor1-decode --check-limits [--limits FILE] [--position N] CAPTURE...\n"
            "       kelvor1-decode --satnogs-import --norad N [--since TIME] [--until TIME]\n"
            "                      [--token-file FILE] [--satnogs-url URL] [--archive FILE]\n"
            "       kelvor1-decode --help | --version | --ksy\n");
  // Checks every line of the help, not only the usage block, at 79 characters or fewer, the
  // newline not counted.
  for (const std::string& line : Lines(help)) EXPECT_LE(line.size(), 79u) << line;
}

// Each option is listed once, in its group, with its help beside or under it.
TEST(DecodeHelp, ListsEachOptionOnceInItsGroup) {
  // Each pair is a group heading and one exact line of the help; options whose entries wrap, like
  // --tnc HOST:PORT|DEVICE or --reconnect, are matched by their first line only.
  const std::vector<std::string> lines = Lines(DecodeHelpText());
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Captures and reports:", "  --csv FILE           write the CSV export of the batch to FILE"},
      {"Live reception:", "  --tnc HOST:PORT|DEVICE"},
      {"Live reception:",
       "  --reconnect          reconnect with growing pauses (1 s up to 60 s) when the"},
      {"Forwarding (SiDS, to SatNOGS DB and team servers):",
       "  --forward-timeout S  wait at most S seconds for the queue (default 300); with"},
      {"Other options:", "  --version            print the version and exit"}};
  // Every line is walked for each entry, so found counts all exact copies: a missing or doubled
  // entry gives a count other than 1.
  for (const auto& [group, entry] : expected) {
    SCOPED_TRACE(entry);
    int found = 0;
    std::string heading;
    for (const std::string& line : lines) {
      // A heading is a line ending in ':' that does not start with a space; entries begin with two
      // spaces, so they never reset it, even when their text ends in ':'.
      if (!line.empty() && line.back() == ':' && line[0] != ' ') heading = line;
      if (line == entry) {
        ++found;
        // heading is the latest one above the match, so the entry must sit under its own group,
        // not just anywhere.
        EXPECT_EQ(heading, group);
      }
    }
    EXPECT_EQ(found, 1);
  }
}

}  // namespace
}  // namespace kelvor::tools

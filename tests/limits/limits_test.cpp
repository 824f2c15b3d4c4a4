// Limits: where a value stands against them, limits.ini read with its problems, and a
// channel's limits edited into a file that keeps everything else.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "data/case_name.h"
#include "limits/limit_set.h"
#include "limits/limits_file.h"
#include "presentation/channel_table.h"

namespace kelvor::limits {

// Failures print what was read, not bytes.
void PrintTo(const LimitProblem& problem, std::ostream* os) {
  *os << "line " << problem.line << ": " << problem.text;
}
// Prints only channels that have limits, each as [channel] and then red_low, yellow_low,
// yellow_high and red_high in that order, with - for a side not set.
void PrintTo(const LimitSet& set, std::ostream* os) {
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    const ChannelLimits* l = set.For(channel);
    if (l == nullptr) continue;
    *os << "[" << channel << "]";
    for (const std::optional<double>& side : {l->redLow, l->yellowLow, l->yellowHigh, l->redHigh}) {
      *os << " " << (side ? LimitNumberText(*side) : "-");
    }
    *os << "; ";
  }
}

namespace {

using testdata::PrintTo;

// Writes the text's bytes unchanged and returns what TempDir::Write returns, which the callers
// pass on as the file's path.
std::string WriteText(const testdata::TempDir& dir, const std::string& name,
                      const std::string& text) {
  return dir.Write(name,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// In the order red_low, yellow_low, yellow_high, red_high: red below 6.5, yellow from 6.5 to below
// 6.8, within from 6.8 to 8.2, yellow above 8.2 up to 8.4, red above 8.4.
ChannelLimits AllFour() { return {6.5, 6.8, 8.2, 8.4}; }

struct LevelCase {
  std::string name;
  ChannelLimits limits;
  double value;
  LimitLevel level;
  const char* key;  // the limit crossed; "" when within
};

class Levels : public testing::TestWithParam<LevelCase> {};

TEST_P(Levels, ClassifiesAndNamesTheLimitCrossed) {
  const LevelCase& c = GetParam();
  // Classify and CrossingOf get the same value, so the level and the limit named must agree; no
  // crossing compares as the empty key.
  EXPECT_EQ(Classify(c.limits, c.value), c.level);
  const std::optional<Crossing> crossing = CrossingOf(c.limits, c.value);
  EXPECT_EQ(crossing ? crossing->key : "", std::string(c.key));
}

// A value on a limit is inside it: 6.5 sits on red_low, so it is not red, yet it is below
// yellow_low 6.8, so yellow_low is crossed. In RedInsideYellow red_low 7.0 is above yellow_low
// 6.8, so 6.9 is below both and red_low is named.
INSTANTIATE_TEST_SUITE_P(
    Limits, Levels,
    testing::Values(
        LevelCase{"Between", AllFour(), 7.4, LimitLevel::kWithin, ""},
        LevelCase{"BelowRedLow", AllFour(), 6.49, LimitLevel::kRed, "red_low"},
        LevelCase{"BelowYellowLow", AllFour(), 6.79, LimitLevel::kYellow, "yellow_low"},
        LevelCase{"AboveYellowHigh", AllFour(), 8.21, LimitLevel::kYellow, "yellow_high"},
        LevelCase{"AboveRedHigh", AllFour(), 8.41, LimitLevel::kRed, "red_high"},
        // A value on a limit is within it.
        LevelCase{"OnRedLow", AllFour(), 6.5, LimitLevel::kYellow, "yellow_low"},
        LevelCase{"OnYellowLow", AllFour(), 6.8, LimitLevel::kWithin, ""},
        LevelCase{"OnYellowHigh", AllFour(), 8.2, LimitLevel::kWithin, ""},
        LevelCase{"OnRedHigh", AllFour(), 8.4, LimitLevel::kYellow, "yellow_high"},
        // A missing side bounds nothing.
        LevelCase{"NoLowSide", {{}, {}, 8.2, 8.4}, -1e9, LimitLevel::kWithin, ""},
        LevelCase{"RedOnlyAbove", {{}, {}, {}, 40}, 41, LimitLevel::kRed, "red_high"},
        LevelCase{"YellowOnlyBelow", {{}, 10, {}, {}}, 9, LimitLevel::kYellow, "yellow_low"},
        // Red inside yellow: red wins where they overlap.
        LevelCase{"RedInsideYellow", {7.0, 6.8, {}, {}}, 6.9, LimitLevel::kRed, "red_low"}),
    testdata::CaseName<LevelCase>);

TEST(LimitSet, KeepsLimitsPerChannelAndForgetsEmptyOnes) {
  LimitSet set;
  EXPECT_TRUE(set.Empty());
  set.Set(3, AllFour());
  EXPECT_FALSE(set.Empty());
  ASSERT_NE(set.For(3), nullptr);
  EXPECT_EQ(*set.For(3), AllFour());
  EXPECT_EQ(set.For(4), nullptr);
  // Channel 67 is past the last channel, 66, and reads as no limits.
  EXPECT_EQ(set.For(67), nullptr);
  // 6.0 is below channel 3's red_low of 6.5; channel 4 has no limits, so the same value is within.
  EXPECT_EQ(set.Classify(3, 6.0), LimitLevel::kRed);
  EXPECT_EQ(set.Classify(4, 6.0), LimitLevel::kWithin);
  // Setting all four sides empty removes the channel, leaving the set empty again.
  set.Set(3, {});
  EXPECT_TRUE(set.Empty());
}

struct ParseCase {
  // The UTF-16 and binary texts are built with explicit lengths, 30 and 20, so their NUL bytes
  // stay in the string.
  std::string name;
  // In the long-line case each echo keeps 80 characters and then "...": ESC and BEL show as ?, the
  // two-byte é counts as one character, so ?[2J? plus é plus 74 y make 80, and each 0x80 byte is
  // kept and counted as one.
  std::string text;
  std::vector<std::pair<int, ChannelLimits>> limits;  // every channel with limits
  // In file order, each with its 1-based line and the text a user reads.
  std::vector<LimitProblem> problems;
};

class Parsing : public testing::TestWithParam<ParseCase> {};

// An empty value clears a side set earlier, with no problem: red_low = 6 then red_low = leaves
// channel 3 with nothing. 1e309 and 1e400 pass the largest double and are refused like inf and
// 6.8V.
TEST_P(Parsing, ReadsLimitsAndReportsEachBadLine) {
  const ParseCase& c = GetParam();
  // The channel captions let a section name a channel by caption, as Battery Volt does for channel
  // 3 and Boost Conv #0 for channel 0.
  const ParsedLimits parsed = ParseLimits(c.text, kelvor::presentation::ChannelCaptions());
  LimitSet expected;
  for (const auto& [channel, limits] : c.limits) expected.Set(channel, limits);
  EXPECT_EQ(parsed.limits, expected);
  // Problems are compared as a whole list, so an extra, missing or reordered problem fails.
  EXPECT_EQ(parsed.problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    LimitsIni, Parsing,
    testing::Values(
        ParseCase{"ByCaptionAndNumber",
                  "; the station's limits\n[Battery Volt]\nred_low = 6.5\nyellow_low=6.8\n"
                  "\n# board\n[58]\n  Yellow_High = 40 ; warm\nred_high = 50\n",
                  {{3, {6.5, 6.8, {}, {}}}, {58, {{}, {}, 40, 50}}},
                  {}},
        ParseCase{"CaptionIgnoresLetterCaseAndCommaIsADecimal",
                  "[ battery volt ]\r\nred_low = 6,5\r\n",
                  {{3, {6.5, {}, {}, {}}}},
                  {}},
        ParseCase{"BadLinesAreIgnoredTheRestCounts",
                  "red_low = 1\n[Battery Volt]\nred_lo = 6.5\nyellow_low = six\njunk\n"
                  "red_high = 9\n[Battery Volt\nred_low = 1\n",
                  {{3, {{}, {}, {}, 9}}},
                  {{1, "red_low comes before any [channel] section"},
                   {3,
                    "unknown key 'red_lo' (the keys are red_low, yellow_low, yellow_high and "
                    "red_high)"},
                   {4, "yellow_low: 'six' is not a number"},
                   {5, "not a [channel] section, a key = value line or a comment: junk"},
                   {7, "a section name ends with ']': [Battery Volt"}}},
        ParseCase{"CaptionThatIsNoChannel",
                  "[Battery Voltage]\nred_low = 6.5\n[67]\nred_low = 1\n[3]\nred_low = 6\n",
                  {{3, {6.0, {}, {}, {}}}},
                  {{1, "no channel is named 'Battery Voltage'; the section is ignored"},
                   {3, "there is no channel 67 (channels are 0 to 66); the section is ignored"}}},
        ParseCase{"RepeatedCaptionNeedsANumber",
                  "[ADCS Curr]\nred_high = 300\n",
                  {},
                  {{1,
                    "'ADCS Curr' is the caption of more than one channel: use [10] or [13]; "
                    "the section is ignored"}}},
        ParseCase{"LowAboveHighRefusesTheChannel",
                  "[Battery Volt]\nyellow_low = 7\n[4]\nred_high = 5\n[Battery Volt]\n"
                  "yellow_high = 6.5\n",
                  {{4, {{}, {}, {}, 5}}},
                  {{1,
                    "Battery Volt: yellow_low 7 is above yellow_high 6.5; its limits are "
                    "ignored"}}},
        ParseCase{"RedLowAboveRedHigh",
                  "[0]\nred_low = 9\nred_high = 1\n",
                  {},
                  {{1, "Boost Conv #0: red_low 9 is above red_high 1; its limits are ignored"}}},
        ParseCase{"EqualLowAndHighAreAllowed",
                  "[3]\nyellow_low = 7\nyellow_high = 7\n",
                  {{3, {{}, 7, 7, {}}}},
                  {}},
        ParseCase{"AnEmptyValueSetsNoLimit", "[3]\nred_low = 6\nred_low =\n", {}, {}},
        ParseCase{"NotANumberAtAll",
                  "[3]\nred_low = inf\nred_high = 1e400\nyellow_low = 6.8V\n",
                  {},
                  {{2, "red_low: 'inf' is not a number"},
                   {3, "red_high: '1e400' is not a number"},
                   {4, "yellow_low: '6.8V' is not a number"}}},
        ParseCase{"CommentsAfterASectionNameAndAValue",
                  "[13]   ; the second \"ADCS Curr\"\nred_high = 300 # mA\n"
                  "[Boost Conv #0]\t# '#' inside the brackets is the caption's\nred_low = 1;\n",
                  {{13, {{}, {}, {}, 300}}, {0, {1, {}, {}, {}}}},
                  {}},
        ParseCase{"TextAfterASectionNameThatIsNoComment",
                  "[13] red_high = 300\nred_high = 300\n",
                  {},
                  {{1, "a section name ends with ']': [13] red_high = 300"}}},
        ParseCase{"PastTheLargestDouble",
                  "[3]\nred_high = 1e309\n",
                  {},
                  {{2, "red_high: '1e309' is not a number"}}},
        ParseCase{"UTF16IsNamedAndNothingRead",
                  std::string("\xFF\xFE[\0"
                              "3\0]\0\n\0r\0e\0d\0_\0l\0o\0w\0=\0"
                              "1\0\n\0",
                              30),
                  {},
                  {{1, "the file is UTF-16: save it as UTF-8 or plain ASCII; no limits are read"}}},
        ParseCase{"BinaryIsRefusedWhole",
                  std::string("[3]\nred_low = 1\n\x7F\0\x01\xC0", 20),
                  {},
                  {{1, "the file holds NUL bytes, so it is no text file; no limits are read"}}},
        ParseCase{"ALongBadLineIsEchoedIn80CharactersControlsHidden",
                  "[3]\n" + std::string(100, 'x') + "\n\x1B[2J\x07\xC3\xA9" + std::string(90, 'y') +
                      "\n" + std::string(300, '\x80') + "\n",
                  {},
                  {{2, "not a [channel] section, a key = value line or a comment: " +
                           std::string(80, 'x') + "..."},
                   {3, "not a [channel] section, a key = value line or a comment: ?[2J?\xC3\xA9" +
                           std::string(74, 'y') + "..."},
                   {4, "not a [channel] section, a key = value line or a comment: " +
                           std::string(80, '\x80') + "..."}}}),
    testdata::CaseName<ParseCase>);

struct EditCase {
  std::string name;
  std::string before;
  int channel;
  ChannelLimits limits;
  std::string after;
};

class Editing : public testing::TestWithParam<EditCase> {};

TEST_P(Editing, ChangesTheChannelsKeysAndKeepsEverythingElse) {
  const EditCase& c = GetParam();
  const std::string after =
      WithChannelLimits(c.before, c.channel, c.limits, kelvor::presentation::ChannelCaptions());
  EXPECT_EQ(after, c.after);
  const ParsedLimits parsed = ParseLimits(after, kelvor::presentation::ChannelCaptions());
  // Read back, the channel must be present exactly when the new limits are not empty, and must
  // hold those limits.
  ASSERT_EQ(parsed.limits.For(c.channel) != nullptr, !c.limits.Empty());
  if (!c.limits.Empty()) {
    EXPECT_EQ(*parsed.limits.For(c.channel), c.limits);
  }
}

// Before AppendedAfterOtherChannels's new section comes a newline, since the text lacks a final
// one, then a blank line. In the replace case the new keys go right under the first section for
// channel 3, its old keys leave every section for it, [3] included, and comments, the bad line and
// CRLF endings stay. Channel 13 is written as [13] because its caption names two channels.
INSTANTIATE_TEST_SUITE_P(
    LimitsIni, Editing,
    testing::Values(
        EditCase{"NewFile",
                 "",
                 3,
                 {6.5, 6.8, {}, {}},
                 "[Battery Volt]\nred_low = 6.5\nyellow_low = 6.8\n"},
        EditCase{"AppendedAfterOtherChannels",
                 "# mine\n[4]\nred_high = 900",
                 3,
                 {{}, {}, {}, 8.4},
                 "# mine\n[4]\nred_high = 900\n\n[Battery Volt]\nred_high = 8.4\n"},
        EditCase{"ReplacedInItsSectionWithCommentsAndBadLinesKept",
                 "[Battery Volt]\r\n; low side\r\nred_low = 6\r\nwhatever\r\n[4]\r\nred_low = 1\r\n"
                 "[3]\r\nyellow_high = 8\r\n",
                 3,
                 {6.5, {}, {}, 8.4},
                 "[Battery Volt]\r\nred_low = 6.5\r\nred_high = 8.4\r\n; low side\r\n"
                 "whatever\r\n[4]\r\nred_low = 1\r\n[3]\r\n"},
        EditCase{"ClearedKeepsTheSection", "[3]\nred_low = 6\n", 3, {}, "[3]\n"},
        EditCase{"ASectionNameWithACommentIsTheChannels",
                 "[13]  ; the second\nred_high = 1\n",
                 13,
                 {{}, {}, {}, 300},
                 "[13]  ; the second\nred_high = 300\n"},
        EditCase{"RepeatedCaptionWrittenByNumber",
                 "",
                 13,
                 {{}, {}, 250, 300},
                 "[13]\nyellow_high = 250\nred_high = 300\n"}),
    testdata::CaseName<EditCase>);

TEST(LimitsFile, MissingIsNoLimitsAndOversizedIsRefused) {
  testdata::TempDir dir;
  const LimitsFile missing =
      ReadLimitsFile(dir.PathOf("limits.ini"), kelvor::presentation::ChannelCaptions());
  // A missing file is not an error: not found, no error text, no limits.
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.error.empty());
  EXPECT_TRUE(missing.parsed.limits.Empty());

  const std::string good = WriteText(dir, "good.ini", "[3]\nred_low = 6.5\n");
  const LimitsFile read = ReadLimitsFile(good, kelvor::presentation::ChannelCaptions());
  EXPECT_TRUE(read.found);
  EXPECT_TRUE(read.error.empty());
  EXPECT_EQ(read.parsed.limits.Classify(3, 6.4), LimitLevel::kRed);

  // kMaxLimitsFileBytes semicolons after the header put the file past the limit, so the valid
  // red_low after them is never read.
  const std::string huge = WriteText(
      dir, "huge.ini", "[3]\n" + std::string(kMaxLimitsFileBytes, ';') + "\nred_low = 6\n");
  const LimitsFile refused = ReadLimitsFile(huge, kelvor::presentation::ChannelCaptions());
  // The file exists, so found is true even though it is refused.
  EXPECT_TRUE(refused.found);
  EXPECT_NE(refused.error.find("larger than"), std::string::npos) << refused.error;
  EXPECT_TRUE(refused.parsed.limits.Empty());

  const LimitsFile folder =
      ReadLimitsFile(dir.Path().string(), kelvor::presentation::ChannelCaptions());
  // A directory given as the file gives an error.
  EXPECT_FALSE(folder.error.empty());
}

TEST(LimitsFile, ShownValueDecidesAtTheLimit) {
  // 6.795 shows as 6.80 in the grid: on the limit, so within; 6.794 shows 6.79, below it.
  LimitSet set;
  set.Set(3, {{}, 6.8, {}, {}});
  EXPECT_EQ(set.Classify(3, presentation::ShownValue(3, 6.795)), LimitLevel::kWithin);
  EXPECT_EQ(set.Classify(3, presentation::ShownValue(3, 6.794)), LimitLevel::kYellow);
  set.Set(4, {{}, 100, {}, {}});  // whole-number channels are shown as they are
  // 99.9 is not rounded up to 100, so it stays below yellow_low and is yellow.
  EXPECT_EQ(set.Classify(4, presentation::ShownValue(4, 99.9)), LimitLevel::kYellow);
}

}  // namespace
}  // namespace kelvor::limits

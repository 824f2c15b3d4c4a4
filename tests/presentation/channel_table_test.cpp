// Channel captions, units, value texts and titles.
#include "presentation/channel_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <limits>
#include <string>

#include "beacon/beacon_store.h"
#include "data/beacon_frames.h"
#include "headless/memory_window.h"
#include "presentation/number_text.h"

namespace kelvor::presentation {
namespace {

// Each case checks one channel's caption and unit exactly as Channel() returns them: pairs such as
// 10 and 13, 48 and 49, or 52 and 53 must keep the same caption, and channel 64's caption is a
// lone dash.
TEST(ChannelTable, KeepsRepeatedAndOddCaptions) {
  struct Case {
    int channel;
    const char* caption;
    const char* unit;
  };
  // The cases reach both ends of the table, 0 and 66, and an empty unit string marks a channel
  // that has no unit.
  for (const Case& c :
       {Case{0, "Boost Conv #0", "V"}, Case{3, "Battery Volt", "V"}, Case{9, "Option1", "mA"},
        Case{10, "ADCS Curr", "mA"}, Case{13, "ADCS Curr", "mA"}, Case{16, "Output Status #0", ""},
        Case{48, "Pings left Reboot", ""}, Case{49, "Pings left Reboot", ""},
        Case{52, "CSP WD Reboots", ""}, Case{53, "CSP WD Reboots", ""},
        Case{59, "Bat 1/2 Temp", "C"}, Case{61, "Boot Cause", ""}, Case{64, "-", ""},
        Case{65, "Satellite Mode", ""}, Case{66, "Radio Temp", "C"}}) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(Channel(c.channel).caption, c.caption);
    EXPECT_EQ(Channel(c.channel).unit, c.unit);
  }
  // Channel() accepts only 0 through 66, so one step past either end must throw std::out_of_range.
  EXPECT_THROW(Channel(67), std::out_of_range);
  EXPECT_THROW(Channel(-1), std::out_of_range);
}

// Each channel has a text rule: channels 0 to 3 and 66 show two decimals, 63 and 65 turn codes
// into mode names, and every other channel shows a whole number.
TEST(ChannelTable, RulesByChannel) {
  for (int i = 0; i < beacon::kChannelCount; ++i) {
    SCOPED_TRACE(i);
    // The expected rule starts at the default and is overwritten only for the exceptions, so any
    // channel that no condition names is expected to show a whole number.
    beacon::TextRule expected = beacon::TextRule::WholeNumber;
    if (i <= 3 || i == 66) expected = beacon::TextRule::TwoDecimals;
    if (i == 63) expected = beacon::TextRule::PptMode;
    if (i == 65) expected = beacon::TextRule::SatelliteMode;
    EXPECT_EQ(Channel(i).rule, expected);
  }
}

// One row of the parameterized value-text tests: the channel chooses the rule, separator is the
// decimal mark to print, and expected is the box text.
struct TextCase {
  int channel;
  double value;
  char separator;
  const char* expected;
};

// Without this, gtest would print a failing case's struct as raw bytes; this prints the channel,
// the value and the separator instead.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << "channel " << c.channel << " value " << c.value << " separator '" << c.separator << "'";
}

class ValueTextCases : public testing::TestWithParam<TextCase> {};

TEST_P(ValueTextCases, GivesTheBoxText) {
  const TextCase& c = GetParam();
  // "old" is passed in as the box's previous text, and the Modes cases expect it back for codes
  // that have no name.
  EXPECT_EQ(ValueText(c.channel, c.value, "old", c.separator), c.expected);
}

// 2.675 is held in binary a little below 2.675, yet "2.68" is expected, so the rounding must
// follow the decimal reading and not the binary value; 9.995 carries over into "10.00", and 1e20
// is written out with all its digits and no exponent.
INSTANTIATE_TEST_SUITE_P(
    TwoDecimals, ValueTextCases,
    testing::Values(TextCase{3, 3, '.', "3.00"}, TextCase{3, 3.004, '.', "3.00"},
                    TextCase{3, 12.3456, '.', "12.35"}, TextCase{3, 3.25, ',', "3,25"},
                    // halves round away from zero as they read in decimal
                    TextCase{3, 3.005, '.', "3.01"}, TextCase{66, -0.005, '.', "-0.01"},
                    TextCase{0, 2.675, '.', "2.68"}, TextCase{1, 1.005, ',', "1,01"},
                    TextCase{2, 9.995, '.', "10.00"}, TextCase{66, -99.995, '.', "-100.00"},
                    TextCase{66, -0.01, '.', "-0.01"}, TextCase{66, 0.0049, '.', "0.00"},
                    // rounding to zero drops the sign
                    TextCase{66, -0.004, '.', "0.00"}, TextCase{66, -0.0, '.', "0.00"},
                    TextCase{3, 0.5, '.', "0.50"}, TextCase{3, 65.535, '.', "65.54"},
                    TextCase{3, 1e-7, '.', "0.00"}, TextCase{3, 123456789.125, '.', "123456789.13"},
                    TextCase{3, 1e20, '.', "100000000000000000000.00"}));

// Whole-number channels print no decimal part, so the ',' given for channel 46 never shows; the
// cases run from the int32 minimum up to the uint32 maximum, and -0.0 prints without a sign.
INSTANTIATE_TEST_SUITE_P(WholeNumbers, ValueTextCases,
                         testing::Values(TextCase{4, 0, '.', "0"}, TextCase{7, 65535, '.', "65535"},
                                         TextCase{55, -32768, '.', "-32768"},
                                         TextCase{46, -2147483648.0, ',', "-2147483648"},
                                         TextCase{47, 4294967295.0, '.', "4294967295"},
                                         TextCase{64, 0, '.', "0"}, TextCase{62, -0.0, '.', "0"}));

// Channel 63 names only codes 1 and 2, and channel 65 only codes 0 and 1; any other code,
// including 1.5 or -1, returns the previous text unchanged.
INSTANTIATE_TEST_SUITE_P(Modes, ValueTextCases,
                         testing::Values(TextCase{63, 1, '.', "MPPT"}, TextCase{63, 2, '.', "FIX"},
                                         TextCase{63, 0, '.', "old"}, TextCase{63, 3, '.', "old"},
                                         TextCase{63, 1.5, '.', "old"},
                                         TextCase{65, 0, '.', "SAFE"},
                                         TextCase{65, 1, '.', "SCIENCE"},
                                         TextCase{65, 2, '.', "old"},
                                         TextCase{65, -1, '.', "old"}));

TEST(ValueText, ModeChannelsKeepTheirTextForUnknownCodes) {
  std::string box63;
  // Each result is fed back as the previous text: 2 gives "FIX", and the unknown codes 0 and 7
  // that follow keep that text.
  for (double code : {2.0, 0.0, 7.0}) box63 = ValueText(63, code, box63, '.');
  EXPECT_EQ(box63, "FIX");
  std::string box65;
  // Starting from an empty box, an unknown code writes nothing, so the box stays empty.
  box65 = ValueText(65, 3, box65, '.');
  EXPECT_EQ(box65, "") << "a box emptied by the batch load stays empty for an unknown code";
}

TEST(ShortestNumberText, ReadsBackToTheSameNumber) {
  struct Case {
    double value;
    char separator;
    const char* expected;
  };
  for (const Case& c :
       {Case{65.535, '.', "65.535"}, Case{3.005, '.', "3.005"}, Case{-0.01, '.', "-0.01"},
        Case{0.0001, '.', "0.0001"}, Case{3.25, ',', "3,25"}, Case{65535, ',', "65535"},
        Case{-2147483648.0, '.', "-2147483648"}, Case{1e-7, '.', "0.0000001"},
        Case{0.1 + 0.2, '.', "0.30000000000000004"}}) {
    SCOPED_TRACE(c.expected);
    const std::string text = ShortestNumberText(c.value, c.separator);
    EXPECT_EQ(text, c.expected);
    // std::stod is given a point as the decimal mark here, so any comma is turned back into a
    // point before the round trip is checked.
    std::string parsable = text;
    for (char& ch : parsable) {
      if (ch == ',') ch = '.';
    }
    EXPECT_EQ(std::stod(parsable), c.value);
  }
}

// ChannelTitle puts the unit in parentheses after the caption and leaves the parentheses out when
// the unit is empty; an overload takes the caption and the unit directly.
TEST(ChannelTitle, JoinsCaptionAndUnit) {
  EXPECT_EQ(ChannelTitle(3), "Battery Volt (V)");
  EXPECT_EQ(ChannelTitle(9), "Option1 (mA)");
  EXPECT_EQ(ChannelTitle(16), "Output Status #0");
  EXPECT_EQ(ChannelTitle(61), "Boot Cause");
  EXPECT_EQ(ChannelTitle(64), "-");
  EXPECT_EQ(ChannelTitle("Curr", ""), "Curr");
  EXPECT_EQ(ChannelTitle("Curr", "mA"), "Curr (mA)");
}

// InitChannels writes every channel's caption and unit into the window and sets the store's beacon
// count to zero, while it leaves the stored records and the value boxes as they were.
TEST(InitChannels, PutsCaptionsAndUnitsAndResetsTheCount) {
  headless::MemoryWindow window;
  beacon::BeaconStore store;
  // One beacon is appended first, so the count is nonzero before InitChannels runs and a record
  // exists at position 1 to read afterwards.
  testdata::AppendBeacon(store, testdata::Beacon().Channel(3, 4.5));
  window.valueTexts[3] = "4.50";
  InitChannels(window, store);
  EXPECT_EQ(store.BeaconCount(), 0);
  // Positions in the store start at 1, and position 1 can still be read after the count has
  // dropped to zero.
  EXPECT_EQ(store.At(1)->Values[3], 4.5) << "records are not touched";
  EXPECT_EQ(window.valueTexts[3], "4.50") << "value boxes are not touched";
  for (int i = 0; i < beacon::kChannelCount; ++i) {
    EXPECT_EQ(window.channelCaptions[i], Channel(i).caption);
    EXPECT_EQ(window.unitCaptions[i], Channel(i).unit);
  }
}

// Only this test reads the separator in its process (each test runs alone under ctest).
TEST(LocaleDecimalSeparator, FallsBackToThePointForAnUnknownLocale) {
  // setenv changes the whole process's environment, so the comment above keeps this test alone in
  // its process; a locale name that does not exist must give the point.
  setenv("LC_ALL", "xx_XX.NOSUCH", 1);
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
}

}  // namespace
}  // namespace kelvor::presentation

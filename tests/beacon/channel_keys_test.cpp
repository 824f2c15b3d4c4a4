// The channels' keys: the names programs (SQL views, derived channels) know them by.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "beacon/beacon_layout.h"

namespace kelvor::beacon {
namespace {

// The expected keys show the captions' rule as the next test checks it: "_48" and "_49" mark a
// caption shared by two channels, and "channel_64" a caption with no letter or digit left.
TEST(ChannelKeys, NameTheChannelsOperatorsKnow) {
  const std::map<int, std::string> expected{{0, "boost_conv_0"},
                                            {3, "battery_volt"},
                                            {9, "option1"},
                                            {10, "adcs_curr_10"},
                                            {13, "adcs_curr_13"},
                                            {46, "i2c_watchdog_left"},
                                            {48, "pings_left_reboot_48"},
                                            {49, "pings_left_reboot_49"},
                                            {52, "csp_wd_reboots_52"},
                                            {53, "csp_wd_reboots_53"},
                                            {59, "bat_1_2_temp"},
                                            {63, "ppt_mode"},
                                            {64, "channel_64"},
                                            {66, "radio_temp"}};
  for (const auto& [channel, key] : expected) {
    // kChannels is indexed by channel number, so the map's int key is cast to the array's size
    // type.
    EXPECT_EQ(kChannels[static_cast<std::size_t>(channel)].key, key) << "channel " << channel;
  }
}

// Read from the captions apart from the program's own CaptionWords: the caption in small
// letters, each run of other characters one "_", the number added where the caption
// repeats, and "channel_N" where no letter or digit is left.
TEST(ChannelKeys, FollowTheCaptionsAndAreUnique) {
  // Counts how often each caption occurs, so that the loop below appends the channel number only
  // where a caption is shared.
  std::map<std::string_view, int> uses;
  for (const ChannelInfo& channel : kChannels) ++uses[channel.caption];
  // Lower case comes first, so a capital letter is kept rather than replaced. For example, " -x- "
  // becomes "_x_" here and then "x" once the ends are trimmed.
  const std::regex others("[^a-z0-9]+");
  const std::regex ends("^_+|_+$");
  std::set<std::string_view> keys;
  for (std::size_t n = 0; n < kChannels.size(); ++n) {
    const ChannelInfo& channel = kChannels[n];
    std::string lower(channel.caption);
    // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
    // values, which it does not accept.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = std::regex_replace(std::regex_replace(lower, others, "_"), ends, "");
    // The empty case is checked before the shared case, so a caption of separators alone gets
    // "channel_N" even when other channels share it.
    if (key.empty()) {
      key = "channel_" + std::to_string(n);
    } else if (uses[channel.caption] > 1) {
      key += "_" + std::to_string(n);
    }
    EXPECT_EQ(channel.key, key) << "channel " << n << " \"" << channel.caption << "\"";
    // insert returns false as its second member when the key is already in the set.
    EXPECT_TRUE(keys.insert(channel.key).second) << channel.key << " twice";
  }
}

TEST(ChannelKeys, CaptionWords) {
  struct Case {
    const char* caption;
    const char* words;
  };
  for (const Case& c : {Case{"Battery Volt", "battery_volt"}, Case{"Bat 1/2 Temp", "bat_1_2_temp"},
                        Case{"Conv #1 Temp", "conv_1_temp"}, Case{" -x- ", "x"}, Case{"-", ""},
                        Case{"I2C", "i2c"}, Case{"caf\xC3\xA9 Temp", "caf_temp"}}) {
    // "-" gives an empty result: CaptionWords itself has no "channel_N" fallback. Bytes above 0x7F
    // count as separators.
    EXPECT_EQ(CaptionWords(c.caption), c.words) << c.caption;
  }
}

}  // namespace
}  // namespace kelvor::beacon

// The 67 channels as the grid shows them: the texts a stored value turns into, and the
// captions and titles around them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "beacon/beacon_layout.h"

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::presentation {

class ViewWindow;

const beacon::ChannelInfo& Channel(int channel);  // 0..66

// The text the value box shows for value; for the mode rules an unknown code keeps
// currentText.
std::string ValueText(int channel, double value, const std::string& currentText,
                      char decimalSeparator);

// The number a value box's text reads for value: a two-decimal channel's value rounded as
// its text is (6.795 reads 6.80), any other value as it is. Limits are compared with it.
double ShownValue(int channel, double value);

// The captions of channels 0..66, in order.
std::span<const std::string_view> ChannelCaptions();

// "3 channels outside limits", "1 channel outside limits"; empty for none.
std::string OutsideLimitsNote(int channels);

// Caption, or caption " (" unit ")" when there is a unit.
std::string ChannelTitle(const std::string& caption, const std::string& unit);
std::string ChannelTitle(int channel);

// The user's decimal separator (LC_ALL, LC_NUMERIC, LANG), read once per process.
char LocaleDecimalSeparator();

// BeaconCount 0, then the captions and units on the window.
void InitChannels(ViewWindow& window, beacon::BeaconStore& store);

}  // namespace kelvor::presentation

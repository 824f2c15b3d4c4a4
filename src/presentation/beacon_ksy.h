// The beacon as a Kaitai Struct description (.ksy) for the network's decoders, made from the
// layout table and the channel table so that it cannot drift from what the program decodes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::presentation {

// The name of each layout entry in the description, in the table's order: its caption in
// small letters, "_" between the words; a caption met again gets "_2", "_3", ... The raw
// integer is the field "<name>_raw", the divided value the instance "<name>".
std::vector<std::string> KsyFieldNames();

inline constexpr std::string_view kKsyTextName = "beacon_text";

// The description of the 144 bytes after the KISS type byte, the frame as SatNOGS DB keeps it.
std::string BeaconKsy();

}  // namespace kelvor::presentation

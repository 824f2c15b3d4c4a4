// Which TNC to receive from, as the dialog and the command line name it: the KISS TCP
// servers' usual ports, and the one place a choice becomes a byte source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "live/byte_source.h"
#include "platform/baud_rates.h"

namespace kelvor::live {

struct TncPreset {
  std::string_view name;
  std::uint16_t port;
};

inline constexpr std::array<TncPreset, 4> kTncPresets{{
    {"Dire Wolf", 8001},
    {"UZ7HO SoundModem", 8100},
    {"QtSoundModem", 8105},
    {"gr-satellites", 8100},
}};

struct TncChoice {
  enum class Kind { Tcp, Serial };
  Kind kind = Kind::Tcp;
  std::string host = "127.0.0.1";
  std::uint16_t port = 8001;
  std::string device;  // a serial device's path
  int baud = platform::kDefaultBaud;
};

// The command line's form: a path (anything starting with "/") is a serial device at baud;
// otherwise HOST:PORT, the port last so an IPv6 host ("[::1]:8001" or "::1:8001") works.
// Returns nothing with error set for a text that is neither, or for a device at a rate
// that is not standard.
std::optional<TncChoice> ParseTncArgument(std::string_view text, int baud, std::string& error);

std::unique_ptr<ByteSource> MakeByteSource(const TncChoice& choice, ReconnectPolicy policy);

}  // namespace kelvor::live

// Parsing "--tnc" texts and making the source a choice names.
#include "live/tnc_source.h"

#include <algorithm>
#include <charconv>

#include "live/serial_kiss_source.h"
#include "live/tcp_kiss_source.h"

namespace kelvor::live {

std::optional<TncChoice> ParseTncArgument(std::string_view text, int baud, std::string& error) {
  TncChoice choice;
  // Only a serial choice checks baud; a HOST:PORT text ignores it.
  if (!text.empty() && text.front() == '/') {
    if (!platform::IsStandardBaudRate(baud)) {
      error =
          "the baud rate must be " + platform::BaudRatesText() + ", not " + std::to_string(baud);
      return std::nullopt;
    }
    choice.kind = TncChoice::Kind::Serial;
    choice.device = std::string(text);
    choice.baud = baud;
    return choice;
  }
  // The last colon splits host from port: "[::1]:8001" gives host "[::1]", and "::1:8001" gives
  // "::1". A colon at position 0 means an empty host and is refused.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    error = "expected HOST:PORT or a device path starting with \"/\"";
    return std::nullopt;
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  // The whole port text must be digits: an empty text, "80a" or "+80" fail, as do 0 and values
  // past 65535.
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
    error = "the port must be a number from 1 to 65535";
    return std::nullopt;
  }
  // Brackets are stripped only as a pair, so "[::1]" becomes "::1" and a lone "[" stays.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  choice.host = std::string(host);
  choice.port = static_cast<std::uint16_t>(port);
  return choice;
}

// Any kind other than Serial makes a TCP source.
std::unique_ptr<ByteSource> MakeByteSource(const TncChoice& choice, ReconnectPolicy policy) {
  if (choice.kind == TncChoice::Kind::Serial) {
    return std::make_unique<SerialKissSource>(choice.device, choice.baud, policy);
  }
  return std::make_unique<TcpKissSource>(choice.host, choice.port, policy);
}

}  // namespace kelvor::live

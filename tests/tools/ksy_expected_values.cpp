// Beacons for the .ksy check and what our decoder makes of each, one value per line, so a
// parser compiled from the description can be held against the decoder bit for bit.
//   frame <the 144 bytes after the type byte, hex>
//   value <name> <raw integer> <value, %.17g>
//   text <the text as the window shows it, UTF-8, hex>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "beacon/beacon_decoder.h"
#include "platform/windows1252.h"
#include "presentation/beacon_ksy.h"

namespace kelvor::tools {
namespace {

using Frame = std::array<std::uint8_t, beacon::kBeaconFrameLength>;

void Put(Frame& frame, const beacon::BeaconField& field, std::uint32_t value) {
  for (int i = 0; i < beacon::EncodedWidth(field.encoding); ++i)
    frame[field.offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The smallest and the largest number each encoding holds, as its bytes hold them.
std::uint32_t Extreme(beacon::FieldEncoding encoding, bool largest) {
  switch (encoding) {
    case beacon::FieldEncoding::U8:
      return largest ? 0xFFu : 0u;
    case beacon::FieldEncoding::U16:
      return largest ? 0xFFFFu : 0u;
    case beacon::FieldEncoding::I16:
      return largest ? 0x7FFFu : 0x8000u;
    case beacon::FieldEncoding::I32:
      return largest ? 0x7FFFFFFFu : 0x80000000u;
  }
  return 0;
}

std::vector<Frame> Beacons() {
  std::vector<Frame> beacons;
  Frame frame{};
  beacons.push_back(frame);  // every byte 0
  frame.fill(0xFF);          // the unsigned at their largest, the signed at -1
  frame[0] = 0;
  beacons.push_back(frame);
  for (const bool largest : {false, true}) {
    frame.fill(0);
    for (const beacon::BeaconField& field : beacon::kBeaconLayout)
      Put(frame, field, Extreme(field.encoding, largest));
    beacons.push_back(frame);
  }
  std::mt19937 random(20260704);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto randomFrame = [&] {
    Frame out{};
    for (std::size_t i = 1; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(byte(random));
    return out;
  };
  // Every byte above 0x7F in the text, six at a time among random fields; those the code
  // page leaves unassigned (the window shows the control of the same number) by themselves.
  std::vector<std::uint8_t> assigned;
  std::vector<std::uint8_t> unassigned;
  for (int high = 0x80; high <= 0xFF; ++high) {
    const char single = static_cast<char>(high);
    const bool itself = platform::Windows1252ToUtf16(std::string_view(&single, 1))[0] == high;
    (high < 0xA0 && itself ? unassigned : assigned).push_back(static_cast<std::uint8_t>(high));
  }
  for (const std::vector<std::uint8_t>* bytes : {&assigned, &unassigned}) {
    for (std::size_t at = 0; at < bytes->size(); at += beacon::kBeaconTextLength) {
      frame = randomFrame();
      for (std::size_t i = 0; i < beacon::kBeaconTextLength; ++i) {
        frame[beacon::kBeaconTextOffset + i] = at + i < bytes->size() ? (*bytes)[at + i] : 'K';
      }
      beacons.push_back(frame);
    }
  }
  for (int i = 0; i < 500; ++i) beacons.push_back(randomFrame());
  return beacons;
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

}  // namespace
}  // namespace kelvor::tools

int main() {
  using namespace kelvor;
  using namespace kelvor::tools;
  const std::vector<std::string> names = presentation::KsyFieldNames();
  for (const Frame& frame : Beacons()) {
    std::printf("frame %s\n", Hex(frame.data() + 1, frame.size() - 1).c_str());
    beacon::BeaconValues values{};
    beacon::DecodeBeacon(beacon::BeaconFrame(frame), values);
    for (std::size_t i = 0; i < beacon::kBeaconLayout.size(); ++i) {
      beacon::BeaconField whole = beacon::kBeaconLayout[i];
      whole.divisor = 1;
      std::printf("value %s %.0f %.17g\n", names[i].c_str(),
                  beacon::DecodeField(whole, frame.data()), values[beacon::kBeaconLayout[i].slot]);
    }
    const std::string text = platform::Windows1252ToUtf8(
        std::string(reinterpret_cast<const char*>(frame.data()) + beacon::kBeaconTextOffset,
                    beacon::kBeaconTextLength));
    std::printf("text %s\n",
                Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

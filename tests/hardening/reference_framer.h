// A second, deliberately plain KISS framer to check the real reader against: one byte at a
// time, straight from the delimiting and escape tables, with no buffering or shortcuts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvor::reference {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFend = 192;
inline constexpr std::uint8_t kFesc = 219;
inline constexpr std::uint8_t kTfend = 220;
inline constexpr std::uint8_t kTfesc = 221;

// What reading one capture leaves behind, as the reader's state would hold it.
struct Outcome {
  std::vector<Bytes> frames;               // unescaped, in reading order
  std::vector<std::string> rxTimes;        // one per time frame, in reading order
  std::vector<std::string> beaconRxTimes;  // the reception time each 145-byte frame is decoded with
  std::array<std::uint8_t, 512> frameBuffer{};
  std::string lastRxTime;
};

// The escape pass over one collected frame. A pair is consumed whole, so the byte an
// escape produces never pairs with the byte after it.
inline Bytes Unescape(const Bytes& raw) {
  Bytes out;
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == kFesc && i + 1 < raw.size() && raw[i + 1] == kTfend) {
      out.push_back(kFend);
      i += 2;
    } else if (raw[i] == kFesc && i + 1 < raw.size() && raw[i + 1] == kTfesc) {
      out.push_back(kFesc);
      i += 2;
    } else {
      out.push_back(raw[i]);
      i += 1;
    }
  }
  return out;
}

inline bool HoldsTwoZeroOne(const Bytes& frame) {
  for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
    if (frame[i] == '2' && frame[i + 1] == '0' && frame[i + 2] == '1') return true;
  }
  return false;
}

// Offsets 1 to 10 read 20DD-DD-DD (D a digit): a date of this century.
inline bool StartsWithDate(const Bytes& frame) {
  const std::string shape = "20dd-dd-dd";
  if (frame.size() < 1 + shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const std::uint8_t b = frame[1 + i];
    const bool fits = shape[i] == 'd' ? b >= '0' && b <= '9' : b == shape[i];
    if (!fits) return false;
  }
  return true;
}

// Carries the state over from capture to capture, as the program does.
class Framer {
 public:
  // Reads one whole capture; a frame cut off by its end still counts.
  void ReadCapture(std::span<const std::uint8_t> capture) {
    enum class State { Between, InFrame, Skipping };
    State state = State::Between;
    Bytes collected;
    for (std::uint8_t byte : capture) {
      switch (state) {
        case State::Between:
          if (byte == kFend) {
            collected.clear();
            state = State::InFrame;
          } else {
            state = State::Skipping;
          }
          break;
        case State::InFrame:
          if (byte == kFend) {
            Process(Unescape(collected));
            state = State::Between;
          } else {
            collected.push_back(byte);
          }
          break;
        case State::Skipping:
          if (byte == kFend) state = State::Between;
          break;
      }
    }
    if (state == State::InFrame) Process(Unescape(collected));
  }

  const Outcome& Result() const { return outcome_; }

 private:
  void Process(const Bytes& frame) {
    for (std::size_t k = 0; k < frame.size() && k < outcome_.frameBuffer.size(); ++k) {
      outcome_.frameBuffer[k] = frame[k];
    }
    if (HoldsTwoZeroOne(frame) || StartsWithDate(frame)) {
      outcome_.lastRxTime.assign(frame.begin() + 1, frame.end());
      outcome_.rxTimes.push_back(outcome_.lastRxTime);
    }
    outcome_.frames.push_back(frame);
    if (frame.size() == 145) outcome_.beaconRxTimes.push_back(outcome_.lastRxTime);
  }

  Outcome outcome_;
};

}  // namespace kelvor::reference

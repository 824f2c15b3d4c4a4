// Plausible Kelvor1 captures for the window's tests, its benchmark and its screenshot: a
// time frame every few beacons and values that move the way a satellite's housekeeping does.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "data/capture_builder.h"

namespace kelvor::testdata {

// The reception-time text of a second of the day 2017-06-03.
inline std::string RxTimeText(int secondOfDay) {
  char text[40];
  std::snprintf(text, sizeof text, "2017-06-03 %02d:%02d:%02d UTC", (secondOfDay / 3600) % 24,
                (secondOfDay / 60) % 60, secondOfDay % 60);
  return text;
}

// Beacon number k of a pass: battery voltage, currents, temperatures and modes as a
// function of k, so a chart of any channel shows a shape and not noise.
inline Bytes SampleBeacon(int k) {
  BeaconFrameBuilder b;
  const double phase = k / 9.0;
  auto u16 = [](double v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0)); };
  auto i16 = [](double v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)); };
  b.SetU16(5, u16(4100 + 300 * std::sin(phase)))
      .SetU16(7, u16(4150 + 250 * std::sin(phase + 1)))
      .SetU16(9, u16(3900 + 200 * std::cos(phase)))
      .SetU16(11, u16(7900 + 250 * std::sin(phase / 2)))
      .SetU16(13, u16(150 + 140 * std::sin(phase)))
      .SetU16(15, u16(120 + 110 * std::cos(phase)))
      .SetU16(17, u16(90 + 80 * std::sin(phase + 2)))
      .SetU16(19, u16(360 + 300 * std::sin(phase)))
      .SetU16(21, u16(410 + 40 * std::cos(phase * 3)))
      .SetU16(25, 62)
      .SetU16(27, u16(20 + k % 3))
      .SetU16(29, u16(180 + 60 * (k % 4 == 0)))
      .SetU16(31, 0)
      .SetU16(33, 0)
      .SetU16(35, u16(95 + k % 5));
  for (std::size_t out = 37; out <= 44; ++out) b.SetByte(out, out % 3 == 0 ? 0 : 1);
  b.SetI32(89, 3600 - 10 * k).SetI32(93, 172800 - 10 * k);
  b.SetByte(97, 5).SetByte(98, 5);
  b.SetI32(99, 2).SetI32(103, 1).SetI32(107, 0).SetI32(111, 0).SetI32(115, 48);
  b.SetI16(119, i16(22 + 6 * std::sin(phase)))
      .SetI16(121, i16(19 + 5 * std::sin(phase)))
      .SetI16(123, i16(21 + 6 * std::sin(phase)))
      .SetI16(125, i16(18 + 4 * std::sin(phase)))
      .SetI16(127, i16(11 + 3 * std::sin(phase)))
      .SetI16(129, i16(12 + 3 * std::sin(phase)));
  b.SetByte(131, 7).SetByte(132, 1).SetByte(133, k % 7 == 6 ? 2 : 1).SetByte(136, 1);
  b.SetI16(137, i16(25000 + 3000 * std::sin(phase)));
  b.SetText(139, "QZ9QZ1");
  Bytes frame = b.Frame();
  // A frame holding the characters "201" would be taken for a time frame: nudge it.
  for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
    if (frame[i] == '2' && frame[i + 1] == '0' && frame[i + 2] == '1') frame[i + 2] = '2';
  }
  return frame;
}

// A capture of `beacons` beacons, a time frame before every fourth beacon, starting at
// firstSecond of the day and 20 seconds apart; first beacon number firstBeacon.
inline Bytes SampleCapture(int beacons, int firstSecond = 12 * 3600, int firstBeacon = 0) {
  Bytes out;
  for (int k = 0; k < beacons; ++k) {
    if (k % 4 == 0) {
      const Bytes time = KissFrame(TimeFrame(RxTimeText(firstSecond + 20 * k)));
      out.insert(out.end(), time.begin(), time.end());
    }
    const Bytes beacon = KissFrame(SampleBeacon(firstBeacon + k));
    out.insert(out.end(), beacon.begin(), beacon.end());
  }
  return out;
}

}  // namespace kelvor::testdata

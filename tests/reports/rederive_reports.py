#!/usr/bin/env python3
"""Builds the expected report files of reports_test.cpp again, by a route of their own.

three_beacons.tlm and three_beacons.csv in tests/data/reports are what reports_test.cpp
compares the program's bytes with. This script makes the same two files from the
fixture's stored values (restated below) with the channel table and the report layout
written out here, without any of the program's code, and fails when a byte differs, so
an expected file cannot drift along with the code it checks.
"""
import decimal
import pathlib
import sys

# Channel: caption, unit, text rule ("2" two decimals, "n" whole number, "ppt" and "sat"
# the mode texts).
CHANNELS = (
    [("Boost Conv #0", "V", "2"), ("Boost Conv #1", "V", "2"), ("Boost Conv #2", "V", "2"),
     ("Battery Volt", "V", "2")]
    + [(f"Curr In #{i}", "mA", "n") for i in range(3)]
    + [(c, "mA", "n") for c in ("Total Sun Curr", "Total Curr Out", "Option1", "ADCS Curr",
                                "Payload Curr", "Radio Curr", "ADCS Curr", "GPS Curr",
                                "OBC Curr")]
    + [(f"Output Status #{i}", "", "n") for i in range(8)]
    + [(f"PwrOn Delay #{i}", "s", "n") for i in range(8)]
    + [(f"PwrOff Delay #{i}", "s", "n") for i in range(8)]
    + [(f"Latchup Res #{i}", "", "n") for i in range(6)]
    + [("I2C Watchdog left", "s", "n"), ("Gnd Watchdog left", "s", "n")]
    + [(c, "", "n") for c in ("Pings left Reboot", "Pings left Reboot", "I2C WD Reboots",
                              "Gnd WD Reboots", "CSP WD Reboots", "CSP WD Reboots",
                              "ESP Boot Counts")]
    + [(c, "C", "n") for c in ("Conv #1 Temp", "Outputs Temp", "Conv #3 Temp", "Board Temp",
                               "Bat 1/2 Temp", "Bat 3/4 Temp")]
    + [("Boot Cause", "", "n"), ("Battery Mode", "", "n"), ("PPT Mode", "", "ppt"),
       ("-", "", "n"), ("Satellite Mode", "", "sat"), ("Radio Temp", "C", "2")]
)
MODE_TEXTS = {"ppt": {1: "MPPT", 2: "FIX"}, "sat": {0: "SAFE", 1: "SCIENCE"}}

# The fixture of reports_test.cpp: each beacon's reception-time line (bytes) and the
# channels it sets (all others 0). The grid shows beacon 2, reached from beacon 1.
BEACONS = [
    (b"2017-05-01 10:20:30 UTC", {0: "1.5", 63: "1", 65: "0"}),
    (b"", {0: "65.535", 1: "3.005", 2: "0.004", 3: "4.2", 4: "120", 7: "65535",
           46: "-2147483648", 47: "2147483647", 55: "-32768", 63: "2", 65: "7",
           66: "-0.005"}),
    (b"2017-05-01 10:21:00 \xe9", {0: "0.001", 3: "3.999", 63: "5", 65: "1", 66: "-0.01"}),
]
VIEWED = [0, 1]  # the beacons the grid showed, in order; the last is in view


def value(beacon, channel):
    return decimal.Decimal(BEACONS[beacon][1].get(channel, "0"))


def two_decimals(number):
    # Halfway cases away from zero, on the decimal value; no sign on a rounded zero.
    text = f"{number.quantize(decimal.Decimal('0.01'), rounding=decimal.ROUND_HALF_UP):f}"
    return text[1:] if text == "-0.00" else text


def grid_texts():
    texts = [""] * len(CHANNELS)
    for beacon in VIEWED:
        for channel, (_, _, rule) in enumerate(CHANNELS):
            number = value(beacon, channel)
            if rule == "2":
                texts[channel] = two_decimals(number)
            elif rule == "n":
                texts[channel] = str(int(number))
            else:  # a code without a text leaves the box as it was
                texts[channel] = MODE_TEXTS[rule].get(int(number), texts[channel])
    return texts


def tlm():
    lines = [b"Kelvor1 Telemetry Decoder", b"=" * 63, b""]
    lines += [time + b" | " for time, _ in BEACONS]
    lines.append(b"")
    texts = grid_texts()
    for i in range(0, 66, 2):
        a, b = CHANNELS[i], CHANNELS[i + 1]
        line = (a[0].ljust(32) + texts[i].ljust(10) + a[1].ljust(10) + " |  " + b[0].ljust(32)
                + texts[i + 1].ljust(10) + b[1].ljust(8))
        lines.append(line.encode("ascii"))
    return b"".join(line + b"\r\n" for line in lines)


def csv():
    header = "".join(caption + ";" for caption, _, _ in CHANNELS)
    rows = [header]
    for beacon in range(len(BEACONS)):
        fields = []
        for channel, (_, _, rule) in enumerate(CHANNELS):
            number = value(beacon, channel)
            # Mode codes as numbers; decimals in their shortest text, with the comma.
            fields.append(str(number).replace(".", ",") if rule == "2" else str(int(number)))
        rows.append("".join(field + ";" for field in fields))
    return "".join(row + "\r\n" for row in rows).encode("ascii")


def main():
    folder = pathlib.Path(sys.argv[1])
    status = 0
    for name, expected in (("three_beacons.tlm", tlm()), ("three_beacons.csv", csv())):
        kept = (folder / name).read_bytes()
        if kept != expected:
            at = next((i for i, (x, y) in enumerate(zip(kept, expected)) if x != y),
                      min(len(kept), len(expected)))
            near = slice(max(0, at - 40), at + 40)
            print(f"{name}: differs from the rederived file at byte {at}: "
                  f"{kept[near]!r} against {expected[near]!r}")
            status = 1
        else:
            print(f"{name}: as rederived")
    return status


if __name__ == "__main__":
    sys.exit(main())

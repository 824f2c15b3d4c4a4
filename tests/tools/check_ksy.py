#!/usr/bin/env python3
"""Compiles the beacon's .ksy to Python with the Kaitai Struct compiler and decodes the
expected-values tool's beacons with it: every raw integer, every divided value (as the
same IEEE double) and the text must be what our decoder gives.
Usage: check_ksy.py KSC KSY_FILE EXPECTED_VALUES_TOOL"""
import importlib
import struct
import subprocess
import sys
import tempfile

KSC_VERSION = "kaitai-struct-compiler 0.10"


def fail(message):
    sys.exit("FAIL: " + message)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s exited with %d: %s" % (" ".join(command), result.returncode, result.stderr))
    return result.stdout


def beacons(listing):
    """(frame bytes, [(name, raw, value)], text) from the tool's lines."""
    beacon = None
    for line in listing.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "frame":
            beacon = (bytes.fromhex(rest), [], None)
        elif kind == "value":
            name, raw, value = rest.split(" ")
            beacon[1].append((name, int(raw), float(value)))
        elif kind == "text":
            yield beacon[0], beacon[1], bytes.fromhex(rest).decode("utf-8")
        else:
            fail("the tool wrote an unknown line: " + line)


def bits(number):
    return struct.pack("<d", float(number))


def main(ksc, ksy, tool):
    version = run([ksc, "--version"]).strip()
    if version != KSC_VERSION:
        fail("%s --version says '%s', not '%s' (scripts/install-deps installs it)" %
             (ksc, version, KSC_VERSION))
    try:
        import kaitaistruct
    except ImportError:
        fail("%s has no kaitaistruct (Debian's python3-kaitaistruct; scripts/install-deps)" %
             sys.executable)
    with tempfile.TemporaryDirectory() as out:
        run([ksc, "-t", "python", "--outdir", out, ksy])
        sys.path.insert(0, out)
        parser = importlib.import_module("kelvor1").Kelvor1

    faults = []
    count = 0
    for frame, values, text in beacons(run([tool])):
        count += 1
        parsed = parser.from_bytes(frame)
        where = "beacon %d (%s)" % (count, frame.hex())
        for name, raw, value in values:
            got_raw = getattr(parsed, name + "_raw")
            got = getattr(parsed, name)
            if got_raw != raw:
                faults.append("%s: %s_raw is %r, the decoder reads %d" % (where, name, got_raw, raw))
            if bits(got) != bits(value):
                faults.append("%s: %s is %r, the decoder gives %r" % (where, name, got, value))
        if parsed.beacon_text_raw != frame[-6:]:
            faults.append("%s: beacon_text_raw is %r" % (where, parsed.beacon_text_raw))
        try:
            got_text = parsed.beacon_text
        except UnicodeDecodeError:
            # Python's Windows-1252 refuses the five bytes the code page leaves unassigned,
            # which the window shows as the C1 controls of the same number.
            if not any(0x80 <= ord(c) <= 0x9F for c in text):
                faults.append("%s: beacon_text is refused, the decoder shows %r" % (where, text))
            continue
        if got_text != text:
            faults.append("%s: beacon_text is %r, the decoder shows %r" % (where, got_text, text))
    if count == 0:
        fail("the tool wrote no beacon")
    if faults:
        fail("%d differences, the first ones:\n%s" % (len(faults), "\n".join(faults[:20])))
    print("%d beacons decoded by the .ksy as by the decoder (%s, Python kaitaistruct %s)" %
          (count, version, kaitaistruct.__version__))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])

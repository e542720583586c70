#!/usr/bin/env python3
"""read_deck.py: reads every card in the reader's hopper and prints its record.

The Python twin of examples/read_deck.c: bring the reader on line, download the card
format, then feed and read the cards one by one until the hopper is empty.

    read_deck.py [format-file]        (default: examples/demo_format.txt)

The library (libkesvar.so.0, or $KESVAR_LIBRARY) loads the D2XX driver libftd2xx.so when it
is loaded, through the system's library search. Against the emulated reader:

    LD_LIBRARY_PATH=build/default/emulator:build/default/src \\
        python3 examples/python/read_deck.py
"""

import os
import sys

import kesvar

# The reader answers "16" (no paper) when a card is to be fed from an empty hopper.
NO_PAPER = b"16"


def printable(record):
    """A record as text: printable ASCII as it is, every other byte as \\xNN."""
    return "".join(
        chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02X" % b for b in record
    )


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    format_file = argv[1] if len(argv) > 1 else os.path.join(here, "..", "demo_format.txt")

    reader = kesvar.Reader()
    result = reader.init()
    if result != kesvar.OK:
        print("init returned %d: no reader on line. Is the D2XX driver (or the emulated "
              "one) on the library search path?" % result, file=sys.stderr)
        return 1
    print("reader on line, version %r" % reader.read_version()[1].decode("ascii", "replace"))

    result = reader.download_format(format_file)
    if result != kesvar.OK:
        print("download_format returned %d, reader error %s (%s)"
              % (result, reader.error_code().decode(), reader.error_message()),
              file=sys.stderr)
        return 1
    print("card format downloaded (sync marks: %d)" % reader.sync())

    cards = 0
    while True:
        result, record = reader.read_one_card(1, 512)
        if result > 0:
            cards += 1
            print("card %d (%d bytes): %s" % (cards, result, printable(record)))
            continue
        code = reader.error_code()
        if code == NO_PAPER:
            break
        print("read_one_card returned %d, reader error %s (%s)"
              % (result, code.decode(), reader.error_message()), file=sys.stderr)
        return 1

    print("%d cards read; the hopper is empty (%s: %s)"
          % (cards, code.decode(), reader.error_message()))
    reader.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""read_deck.py: reads every card in the reader's hopper and prints its record.

The Python twin of examples/read_deck.c: bring the reader on line, download the card
format, then feed and read the cards one by one until the hopper is empty.

    read_deck.py [FORMAT [COUNT FORMAT]...]     (default: examples/demo_format.txt)

A card format has one barcode field, so a deck of sheets with barcodes of different kinds is
read in batches: FORMAT reads COUNT cards, then the next FORMAT is downloaded; the last one
reads until the hopper is empty. The emulated reader's demo deck:

    read_deck.py demo_format.txt 6 demo_format_i2of5.txt 3 demo_format_code39.txt

The library (libkesvar.so.0, or $KESVAR_LIBRARY) loads the D2XX driver libftd2xx.so when it
is loaded, through the system's library search. Against the emulated reader:

    LD_LIBRARY_PATH=build/default/emulator:build/default/src \\
        python3 examples/python/read_deck.py

The library's Code 128 reader writes a line "successFlag: 1" or "successFlag: 0" on
standard output for each reading attempt, between the lines of this program.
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


def fail(reader, call, result):
    print("%s returned %d, reader error %s (%s)"
          % (call, result, reader.error_code().decode(), reader.error_message()),
          file=sys.stderr)
    return 1


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    batches = argv[1:] or [os.path.join(here, "..", "demo_format.txt")]
    if len(batches) % 2 == 0:
        print("usage: read_deck.py [FORMAT [COUNT FORMAT]...]", file=sys.stderr)
        return 2

    reader = kesvar.Reader()
    result = reader.init()
    if result != kesvar.OK:
        print("init returned %d: no reader on line. Is the D2XX driver (or the emulated "
              "one) on the library search path?" % result, file=sys.stderr)
        return 1
    print("reader on line, version %r" % reader.read_version()[1].decode("ascii", "replace"))

    cards = 0
    empty = False
    # batches: FORMAT COUNT FORMAT COUNT ... FORMAT; the last format reads what is left.
    for i in range(0, len(batches), 2):
        count = int(batches[i + 1]) if i + 1 < len(batches) else None
        result = reader.download_format(batches[i])
        if result != kesvar.OK:
            return fail(reader, "download_format", result)
        print("card format %s downloaded (sync marks: %d)"
              % (os.path.basename(batches[i]), reader.sync()))
        read = 0
        while count is None or read < count:
            result, record = reader.read_one_card(1, 512)
            if result <= 0:
                if reader.error_code() == NO_PAPER:
                    empty = True
                    break
                return fail(reader, "read_one_card", result)
            read += 1
            cards += 1
            # The record may hold zero bytes: the count tells its end.
            print("card %d (%d bytes): %s" % (cards, result, printable(record[:result])))
        if empty:
            break

    print("%d cards read; the hopper is empty (16: %s)" % (cards, reader.error_message()))
    reader.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

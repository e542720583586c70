#!/usr/bin/env python3
"""read_deck.py: reads every card in the reader's hopper and prints its record.

The Python twin of examples/read_deck.c, with the package kesvar (docs/python.md): bring the
reader on line, download the card format, then read the cards until the hopper is empty.

    read_deck.py [--emulated] [FORMAT [COUNT FORMAT]...]   (default: examples/demo_format.txt)

A card format has one barcode field, so a deck of sheets with barcodes of different kinds is
read in batches: FORMAT reads COUNT cards, then the next FORMAT is downloaded; the last one
reads until the hopper is empty. The emulated reader's demo deck:

    read_deck.py --emulated demo_format.txt 6 demo_format_i2of5.txt 3 demo_format_code39.txt

--emulated runs against the emulated reader (kesvar.emulator); without it the library drives
the reader through the D2XX driver that the system's library search finds.

The library's Code 128 reader writes a line "successFlag: 1" or "successFlag: 0" on
standard output for each reading attempt, between the lines of this program.
"""

import os
import sys

import kesvar
import kesvar.emulator


def printable(record):
    """A record as text: printable ASCII as it is, every other byte as \\xNN."""
    return "".join(
        chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02X" % b for b in record
    )


def read(reader, batches):
    cards = 0
    # batches: FORMAT COUNT FORMAT COUNT ... FORMAT; the last format reads what is left.
    for i in range(0, len(batches), 2):
        count = int(batches[i + 1]) if i + 1 < len(batches) else None
        reader.load_format(batches[i])
        print("card format %s downloaded (sync marks: %d)"
              % (os.path.basename(batches[i]), reader.sync))
        for card in reader.cards(limit=count):
            cards += 1
            barcode = "" if card.barcode is None else "barcode %s, " % card.barcode
            print("card %d: %srecord %s" % (card.number, barcode, printable(card.record)))
    return cards


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    arguments = argv[1:]
    emulated = "--emulated" in arguments
    batches = [a for a in arguments if a != "--emulated"]
    batches = batches or [os.path.join(here, "..", "demo_format.txt")]
    if len(batches) % 2 == 0:
        print("usage: read_deck.py [--emulated] [FORMAT [COUNT FORMAT]...]", file=sys.stderr)
        return 2

    try:
        if emulated:
            kesvar.emulator.use()
        with kesvar.Reader() as reader:
            print("reader on line, version %s" % reader.version())
            cards = read(reader, batches)
    except (kesvar.ReaderError, kesvar.LibraryNotFoundError, OSError) as error:
        print("read_deck.py: %s" % error, file=sys.stderr)
        return 1
    print("%d cards read; the hopper is empty" % cards)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

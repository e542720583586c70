"""The Python example against the emulated reader: read_deck.py reads the demo deck, and the
ctypes module passes and returns the types it promises (bytes in and out, GBK, str
messages, int lists). Run by CTest with the emulated driver on the library search path."""

import os
import subprocess
import sys
import unittest

import kesvar

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

# The student numbers printed on the demo deck's sheets as Code 128 barcodes, and the records,
# in hopper order.
DEMO_BARCODES = ["202400000017", "202400000024", "202400000031", "202400000048",
                 "202400000055", "202400000062"]
DEMO_RECORDS = [
    "1ABCDABCDABCDABCDABCD",
    "1BBCDADCDAA-DABCCABDA",
    "1DCBADCBADCBADCBADCBA",
    "1AAAA*AAAABBBBCCCCDDD",
    "1CDCDCDCDCDCDCDCDCDCD",
    "1ABDC--ABDCABDCABDCAB",
]


class ReadDeckExample(unittest.TestCase):
    def test_reads_the_demo_deck_card_by_card(self):
        run = subprocess.run(
            [sys.executable, os.path.join(EXAMPLES, "python", "read_deck.py"),
             os.path.join(EXAMPLES, "demo_format.txt")],
            capture_output=True, text=True, encoding="utf-8", timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        # The Code 128 reader writes a line of its own for every reading attempt.
        lines = [line for line in run.stdout.splitlines()
                 if line not in ("successFlag: 1", "successFlag: 0")]
        self.assertEqual(lines[0], "reader on line, version 'EMU-1.00    '")
        self.assertEqual(lines[1], "card format downloaded (sync marks: 40)")
        cards = lines[2:-1]
        self.assertEqual(len(cards), len(DEMO_RECORDS))
        for number, (line, barcode, record) in enumerate(
                zip(cards, DEMO_BARCODES, DEMO_RECORDS), start=1):
            # The demo format has a 12-character barcode field and no 'T': the barcode text
            # comes in front of the record.
            self.assertEqual(line, "card %d (33 bytes): %s%s" % (number, barcode, record))
        self.assertEqual(lines[-1], "6 cards read; the hopper is empty (16: 无纸)")


class Types(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.reader = kesvar.Reader()

    def test_a_session_returns_the_promised_types(self):
        reader = self.reader
        # Off line: -1, and the error state is readable all the same.
        self.assertEqual(reader.send("Q/"), kesvar.OFFLINE)
        self.assertEqual(reader.error_code(), b"00")
        self.assertEqual(reader.error_message(), "无错误")
        self.assertEqual(reader.init(), kesvar.OK)

        # A format given as text, as bytes.
        self.assertEqual(reader.download_format(b"L 007/"), kesvar.OK)
        self.assertEqual(reader.sync(), 7)

        # The version record: a str goes out as GBK, the record comes back as 12 bytes.
        self.assertEqual(reader.write_version("版本 2"), kesvar.OK)
        self.assertEqual(reader.read_version(), (kesvar.OK, b"\xb0\xe6\xb1\xbe 2      "))

        # Sensor samples as lists of ints: "I 4/" fetches one sample per channel of the
        # two 48-channel heads into block A.
        self.assertEqual(reader.send("I 4/"), kesvar.OK)
        count, values = reader.get_ori_or_gray("A")
        self.assertEqual(count, 96)
        self.assertEqual(len(values), 96)
        self.assertTrue(all(isinstance(v, int) and 0 <= v <= 255 for v in values))
        self.assertEqual(reader.get_value("A"), (96, values[:48]))
        self.assertEqual(reader.get_value("B"), (96, values[48:]))
        self.assertEqual(reader.get_curve(), (96, values))
        self.assertEqual(reader.get_ori_or_gray("B"), (0, []))

        # A card record as bytes, then a refusal: the code as bytes, its message as str.
        result, record = reader.read_one_card(1, 512)
        self.assertEqual((result, record), (21, DEMO_RECORDS[0].encode()))
        self.assertEqual(reader.send("R/"), kesvar.OK)
        self.assertEqual(reader.send("-/"), kesvar.OK)
        while reader.send("R/") == kesvar.OK:
            reader.send("-/")
        self.assertEqual(reader.get(), (kesvar.OK, b"16"))  # the pending code, once
        self.assertEqual(reader.error_code(), b"16")
        self.assertEqual(reader.error_message(), "无纸")


if __name__ == "__main__":
    unittest.main()

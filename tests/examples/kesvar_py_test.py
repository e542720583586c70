"""The Python example against the emulated reader: read_deck.py reads the demo deck, and the
ctypes module passes and returns the types it promises (bytes in and out, GBK, str
messages, int lists). Run by CTest with the emulated driver on the library search path."""

import os
import subprocess
import sys
import unittest

import kesvar

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

# What the demo deck's twelve cards read as, in its three batches: Code 128 student numbers
# in front of the quiz records, Interleaved 2 of 5 course codes in front of the enrolment
# forms, and Code 39 item codes after the slips' first byte (their format has a "T").
DEMO_CARDS = [
    "2024000000171ABCDABCDABCDABCDABCD",
    "2024000000241BBCDADCDAA-DABCCABDA",
    "2024000000311DCBADCBADCBADCBADCBA",
    "2024000000481AAAA*AAAABBBBCCCCDDD",
    "2024000000551CDCDCDCDCDCDCDCDCDCD",
    "2024000000621ABDC--ABDCABDCABDCAB",
    "47112024012Y-Y--Y-Y",
    "47112024022--YY-Y--",
    "47112024032YYYY----",
    "3BK0421A701",
    "3BK0977Q202",
    "3MAP1958X12",
]


class ReadDeckExample(unittest.TestCase):
    def test_reads_the_demo_deck_card_by_card(self):
        run = subprocess.run(
            [sys.executable, os.path.join(EXAMPLES, "python", "read_deck.py"),
             os.path.join(EXAMPLES, "demo_format.txt"), "6",
             os.path.join(EXAMPLES, "demo_format_i2of5.txt"), "3",
             os.path.join(EXAMPLES, "demo_format_code39.txt")],
            capture_output=True, text=True, encoding="utf-8", timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        # The Code 128 reader writes a line of its own for every reading attempt.
        lines = [line for line in run.stdout.splitlines()
                 if line not in ("successFlag: 1", "successFlag: 0")]
        self.assertEqual(lines[0], "reader on line, version 'EMU-1.00    '")
        formats = [line for line in lines if line.startswith("card format ")]
        self.assertEqual(formats, [
            "card format demo_format.txt downloaded (sync marks: 40)",
            "card format demo_format_i2of5.txt downloaded (sync marks: 40)",
            "card format demo_format_code39.txt downloaded (sync marks: 40)",
        ])
        cards = [line for line in lines if line.startswith("card ") and line not in formats]
        self.assertEqual(cards, ["card %d (%d bytes): %s" % (number, len(text), text)
                                 for number, text in enumerate(DEMO_CARDS, start=1)])
        self.assertEqual(lines[-1], "12 cards read; the hopper is empty (16: 无纸)")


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
        self.assertEqual((result, record), (21, b"1ABCDABCDABCDABCDABCD"))
        self.assertEqual(reader.send("R/"), kesvar.OK)
        self.assertEqual(reader.send("-/"), kesvar.OK)
        while reader.send("R/") == kesvar.OK:
            reader.send("-/")
        self.assertEqual(reader.get(), (kesvar.OK, b"16"))  # the pending code, once
        self.assertEqual(reader.error_code(), b"16")
        self.assertEqual(reader.error_message(), "无纸")


if __name__ == "__main__":
    unittest.main()

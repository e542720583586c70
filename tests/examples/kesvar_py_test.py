"""The Python examples against the emulated reader: read_deck.py reads the demo deck with the
package kesvar, and the ctypes module kesvar_ctypes passes and returns the types it promises
(bytes in and out, GBK, str messages, int lists). Run by CTest with the emulated driver on the
library search path."""

import os
import subprocess
import sys
import unittest

import kesvar_ctypes as kesvar

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

# What the demo deck's twelve cards read as, in its three batches: Code 128 student numbers
# on the quiz sheets, Interleaved 2 of 5 course codes on the enrolment forms, and Code 39 item
# codes on the slips.
DEMO_CARDS = [
    ("202400000017", "1ABCDABCDABCDABCDABCD"),
    ("202400000024", "1BBCDADCDAA-DABCCABDA"),
    ("202400000031", "1DCBADCBADCBADCBADCBA"),
    ("202400000048", "1AAAA*AAAABBBBCCCCDDD"),
    ("202400000055", "1CDCDCDCDCDCDCDCDCDCD"),
    ("202400000062", "1ABDC--ABDCABDCABDCAB"),
    ("4711202401", "2Y-Y--Y-Y"),
    ("4711202402", "2--YY-Y--"),
    ("4711202403", "2YYYY----"),
    ("BK0421A7", "301"),
    ("BK0977Q2", "302"),
    ("MAP1958X", "312"),
]


def read_deck(*arguments, **environment):
    env = dict(os.environ, **environment)
    return subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, "python", "read_deck.py"), *arguments],
        capture_output=True, text=True, encoding="utf-8", timeout=120, env=env)


class ReadDeckExample(unittest.TestCase):
    def test_reads_the_demo_deck_card_by_card(self):
        run = read_deck(os.path.join(EXAMPLES, "demo_format.txt"), "6",
                        os.path.join(EXAMPLES, "demo_format_i2of5.txt"), "3",
                        os.path.join(EXAMPLES, "demo_format_code39.txt"))
        self.assertEqual(run.returncode, 0, run.stderr)
        # The Code 128 reader writes a line of its own for every reading attempt.
        lines = [line for line in run.stdout.splitlines()
                 if line not in ("successFlag: 1", "successFlag: 0")]
        self.assertEqual(lines[0], "reader on line, version EMU-1.00")
        formats = [line for line in lines if line.startswith("card format ")]
        self.assertEqual(formats, [
            "card format demo_format.txt downloaded (sync marks: 40)",
            "card format demo_format_i2of5.txt downloaded (sync marks: 40)",
            "card format demo_format_code39.txt downloaded (sync marks: 40)",
        ])
        cards = [line for line in lines if line.startswith("card ") and line not in formats]
        self.assertEqual(cards, ["card %d: barcode %s, record %s" % (number, barcode, record)
                                 for number, (barcode, record)
                                 in enumerate(DEMO_CARDS, start=1)])
        self.assertEqual(lines[-1], "12 cards read; the hopper is empty")

    def test_a_failure_is_a_message_not_a_traceback(self):
        # A format file that does not exist, then no library at all.
        run = read_deck("/no/such/format.txt")
        self.assertEqual((run.returncode, run.stderr.count("\n")), (1, 1), run.stderr)
        self.assertIn("No such file or directory: '/no/such/format.txt'", run.stderr)
        run = read_deck(KESVAR_LIBRARY="/no/such/libkesvar.so.0", LD_LIBRARY_PATH="")
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertTrue(run.stderr.startswith("read_deck.py: the kesvar library"), run.stderr)
        self.assertNotIn("Traceback", run.stderr)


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
        # A barcode field longer than any barcode: its dots come back whole, the record after
        # them (the buffer has room for the longest field a format can give).
        self.assertEqual(reader.download_format(b"f 1 030 005 02 5000/"), kesvar.OK)
        result, record = reader.read_one_card(1, 512)
        self.assertEqual((result, record), (5021, b"." * 5000 + b"1BBCDADCDAA-DABCCABDA"))
        self.assertEqual(reader.send("R/"), kesvar.OK)
        self.assertEqual(reader.send("-/"), kesvar.OK)
        while reader.send("R/") == kesvar.OK:
            reader.send("-/")
        self.assertEqual(reader.get(), (kesvar.OK, b"16"))  # the pending code, once
        self.assertEqual(reader.error_code(), b"16")
        self.assertEqual(reader.error_message(), "无纸")


if __name__ == "__main__":
    unittest.main()

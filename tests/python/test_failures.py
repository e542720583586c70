"""Each kind of failure raises its exception, made by a fault in the emulated reader's deck."""

import pytest

from conftest import EXAMPLES, session


# (the deck's fault, or the deck, what the script does, the exception's class, its code, its
# English message)
FAILURES = [
    ("none", "send", "NoPaperError", "16", "no paper"),
    ("fault: refuse command=R code=03", "read", "DoubleSheetError", "03", "double sheet"),
    ("fault: refuse command=R code=17", "read", "PaperJamError", "17",
     "sensor B: paper jam (sync signal)"),
    ("fault: refuse command=r code=01", "read", "NoFormatError", "01", "no card format"),
    ("fault: refuse command=r code=02", "read", "SensorError", "02",
     "sensor A: data overflow"),
    ("fault: refuse command=f\\x20 code=06", "format", "ParameterError", "06",
     "command parameter error"),
    ("fault: refuse command=R code=08", "read", "LinkClosedError", "08",
     "communication error (not on line)"),
    ("fault: garbled-echo command=R", "read", "TransmissionError", "10",
     "transmission error"),
    ("fault: garbled-reply command=r reply=2", "read", "FeedbackError", "18",
     "feedback signal error"),
    ("fault: refuse command=R code=42", "read", "ReaderError", "42",
     "error code 42 of the reader"),
    ("fault: refuse command=A", "firmware", "FirmwareError", None,
     "the reader did not confirm the firmware file"),
    ("/no/such/deck.txt", "connect", "ConnectError", None, "no reader on line"),
    ("demo", "offline", "OfflineError", None, "the reader is not on line"),
]

SCRIPT = """
reader = kesvar.Reader()
try:
    if %(action)r != "offline":
        reader.connect()
    if %(action)r == "send":
        reader.send("R/")
    elif %(action)r in ("read", "format"):
        reader.load_format(%(format)r)
        reader.read_card()
    elif %(action)r == "firmware":
        reader.load_firmware(%(format)r)
    else:
        reader.read_card()
except kesvar.ReaderError as error:
    result([type(error).__name__, error.code, error.message, error.reader_message,
            str(error), [c.__name__ for c in type(error).__mro__]])
"""


@pytest.mark.parametrize("deck,action,name,code,english", FAILURES,
                         ids=[case[2] for case in FAILURES])
def test_each_failure_raises_its_exception_with_the_code_and_both_messages(
        deck, action, name, code, english, tmp_path):
    if deck.startswith("fault: "):
        # A fault of the whole deck, before its one card.
        (tmp_path / "deck.txt").write_text(deck + "\ncard: 1ABCD\n")
        deck = str(tmp_path / "deck.txt")
    got = session(SCRIPT % {"action": action, "format": str(EXAMPLES / "demo_format.txt")},
                  deck=deck)
    kind, got_code, message, reader_message, text, classes = got
    assert (kind, got_code) == (name, code)
    assert "ReaderError" in classes
    assert message.startswith(english)
    if code in ("03", "16", "10"):
        assert reader_message == {"03": "双张错", "16": "无纸", "10": "传输错误"}[code]
    if code is not None:
        assert "reader error %s" % code in text

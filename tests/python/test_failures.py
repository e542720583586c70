"""Each kind of failure raises its exception, made by a fault of the emulated reader."""

import pytest

from conftest import EXAMPLES, session


# (faults, deck, what the script does, the exception's class, its code, its English message)
FAILURES = [
    (None, "none", "send", "NoPaperError", "16", "no paper"),
    ("refuse command=R code=03", "demo", "read", "DoubleSheetError", "03", "double sheet"),
    ("refuse command=R code=17", "demo", "read", "PaperJamError", "17",
     "sensor B: paper jam (sync signal)"),
    ("refuse command=r code=01", "demo", "read", "NoFormatError", "01", "no card format"),
    ("refuse command=r code=02", "demo", "read", "SensorError", "02",
     "sensor A: data overflow"),
    ("refuse command=f\\x20 code=06", "demo", "format", "ParameterError", "06",
     "command parameter error"),
    ("refuse command=R code=08", "demo", "read", "LinkClosedError", "08",
     "communication error (not on line)"),
    ("garbled-echo command=R", "demo", "read", "TransmissionError", "10",
     "transmission error"),
    ("garbled-reply command=r reply=2", "demo", "read", "FeedbackError", "18",
     "feedback signal error"),
    ("refuse command=R code=42", "demo", "read", "ReaderError", "42",
     "error code 42 of the reader"),
    ("refuse command=A", "demo", "firmware", "FirmwareError", None,
     "the reader did not confirm the firmware file"),
    (None, "/no/such/deck.txt", "connect", "ConnectError", None, "no reader on line"),
    (None, "demo", "offline", "OfflineError", None, "the reader is not on line"),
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


@pytest.mark.parametrize("faults,deck,action,name,code,english", FAILURES,
                         ids=[case[3] for case in FAILURES])
def test_each_failure_raises_its_exception_with_the_code_and_both_messages(
        faults, deck, action, name, code, english):
    got = session(SCRIPT % {"action": action, "format": str(EXAMPLES / "demo_format.txt")},
                  deck=deck, faults=faults)
    kind, got_code, message, reader_message, text, classes = got
    assert (kind, got_code) == (name, code)
    assert "ReaderError" in classes
    assert message.startswith(english)
    if code in ("03", "16", "10"):
        assert reader_message == {"03": "双张错", "16": "无纸", "10": "传输错误"}[code]
    if code is not None:
        assert "reader error %s" % code in text

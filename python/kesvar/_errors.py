"""The exceptions of the package: one class per kind of failure, chosen by the reader's code."""

from __future__ import annotations

from typing import Dict, Optional, Tuple, Type


class ReaderError(Exception):
    """A call of the library failed.

    code is the two-digit error code that the library recorded ("16"), or None where it
    records none (a reader that is not on line, a failed connection or firmware download).
    reader_message is the library's own message for the code, in Chinese ("无纸"), and
    message an English one ("no paper").
    """

    def __init__(self, code: Optional[str], reader_message: str, message: str,
                 call: str = "") -> None:
        self.code = code
        self.reader_message = reader_message
        self.message = message
        self.call = call
        text = message
        if code is not None:
            text = "%s (reader error %s%s)" % (
                message, code, ": " + reader_message if reader_message else "")
        if call:
            text = "%s: %s" % (call, text)
        super().__init__(text)


class OfflineError(ReaderError):
    """The reader is not on line: connect first (the library did nothing)."""


class ConnectError(ReaderError):
    """No reader came on line: no converter was found or opened, or the reader did not
    answer."""


class FirmwareError(ReaderError):
    """The reader did not confirm the firmware file."""


class CommandError(ReaderError):
    """The reader or the library refused a command."""


class NoFormatError(CommandError):
    """01: the reader has no card format."""


class ParameterError(CommandError):
    """06: a command's parameters are wrong (refused by the reader, or not sent at all)."""


class PaperError(ReaderError):
    """A sheet could not be fed or moved."""


class NoPaperError(PaperError):
    """16: the hopper is empty."""


class DoubleSheetError(PaperError):
    """03: two sheets were fed at once."""


class PaperJamError(PaperError):
    """07, 17: a sheet jammed (the sync signal of sensor A or B)."""


class SensorError(ReaderError):
    """A sensor could not read the sheet (overflow, format marks, timing marks, counts) or
    the optical head needs adjusting."""


class LinkError(ReaderError):
    """The link to the reader failed."""


class LinkClosedError(LinkError):
    """08: the link is closed (the reader went away and could not be reconnected)."""


class TransmissionError(LinkError):
    """10: the reader's echo of a command was wrong or missing."""


class FeedbackError(LinkError):
    """18: a reply out of step (neither an acceptance nor a code, a record cut short)."""


# Every code the library has a message for: its class and an English message.
_CODES: Dict[str, Tuple[Type[ReaderError], str]] = {
    "00": (ReaderError, "no error"),
    "01": (NoFormatError, "no card format"),
    "02": (SensorError, "sensor A: data overflow"),
    "03": (DoubleSheetError, "double sheet"),
    "04": (SensorError, "sensor A: format mark error"),
    "05": (SensorError, "sensor A: timing-mark line error"),
    "06": (ParameterError, "command parameter error"),
    "07": (PaperJamError, "sensor A: paper jam (sync signal)"),
    "08": (LinkClosedError, "communication error (not on line)"),
    "09": (SensorError, "sensor A: sync-mark count out of range"),
    "10": (TransmissionError, "transmission error"),
    "11": (SensorError, "sensors A and B: readings do not match"),
    "12": (SensorError, "sensor B: overflow"),
    "13": (SensorError, "sensor B: format mark error"),
    "14": (SensorError, "data missed while reading"),
    "15": (SensorError, "sensor B: timing-mark line error"),
    "16": (NoPaperError, "no paper"),
    "17": (PaperJamError, "sensor B: paper jam (sync signal)"),
    "18": (FeedbackError, "feedback signal error"),
    "19": (SensorError, "sensor B: sync-mark count exceeded"),
    "20": (SensorError, "the optical head needs adjusting"),
}


def english_message(code: str) -> str:
    """The English message of a code; codes above 20 come only from a reader."""
    known = _CODES.get(code)
    return known[1] if known else "error code %s of the reader" % code


def error_for(code: str, reader_message: str, call: str = "") -> ReaderError:
    """The exception for a code that the library recorded."""
    cls = _CODES.get(code, (ReaderError, ""))[0]
    # Some calls fail with "00" left: a refusal whose code the library does not keep.
    message = "the call failed; no error code" if code == "00" else english_message(code)
    return cls(code, reader_message, message, call)


class LibraryNotFoundError(OSError):
    """The library (or the emulated driver) is in none of the places looked in; the message
    lists them, each with why it did not load."""

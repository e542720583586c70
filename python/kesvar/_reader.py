"""The reader: one session with the library's one reader state, through its C exports."""

from __future__ import annotations

import ctypes
import os
import shutil
import tempfile
from typing import Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _library
from ._errors import (ConnectError, FirmwareError, OfflineError, ReaderError, error_for)
from ._format import BarcodeField, read_barcode_field, split_record

PathLike = Union[str, "os.PathLike[str]"]

OK = 255
FAILED = 0
OFFLINE = -1

# Buffer sizes, terminating zero included, as kesvar.h gives them.
ERROR_CODE_SIZE = 3
ERROR_TEXT_SIZE = 24
VERSION_SIZE = 13
RECORD_SIZE = 2049
MAX_VERSION_TEXT = 28
# A sample block's count has four digits: a getter delivers at most 9999 values.
MAX_SAMPLES = 9999
# The barcode text goes into the record buffer too, as long as the card format's field says;
# the library reads that length as a number of at most five digits.
BARCODE_ROOM = 99999

# The reader's code for an empty hopper.
NO_PAPER = "16"

# The device setting of the process's first connection that came on line: the library keeps
# that link open until the process ends, and a later OmrInit is on line at once without
# opening anything, so a later Reader that asks for another device would be given this one.
_connected_device: List[Optional[str]] = []


class Card(NamedTuple):
    """A card as read: its record without the barcode text, the barcode text (None without a
    barcode field, or when it was not decoded), and its number in the session, from 1."""

    record: bytes
    barcode: Optional[str]
    number: int


def _is_file_name(name: bytes) -> bool:
    # The library takes a text for a file name only when its fourth character from the end is
    # "." ("card1.txt"); any other text is downloaded as a card format itself.
    return len(name) >= 4 and name[-4:-3] == b"."


class Reader:
    """The mark reader, through the library's one reader state (one reader per process).

        with kesvar.Reader() as reader:
            reader.load_format("card1.txt")
            for card in reader.cards():
                ...

    device, when given, is set as KESVAR_DEVICE before connecting ("s:SERIAL", "i:N",
    "d:DESCRIPTION"); without it the library opens the first "FT232R USB UART".
    """

    def __init__(self, device: Optional[str] = None) -> None:
        self.device = device
        self.lib = _library.library()
        self._field: Optional[BarcodeField] = None
        self._previous_field: Optional[BarcodeField] = None
        self._cards = 0

    # On line and off.
    def connect(self) -> "Reader":
        """Brings the reader on line (it waits 2.5 s for the reader to start the first
        time); ConnectError when no reader answered."""
        if _connected_device and self.device not in (None, _connected_device[0]):
            raise ConnectError(None, "",
                               "this process is connected to the reader %s already, and the "
                               "library drives one reader per process: open %s in another "
                               "process" % (_connected_device[0] or "found first", self.device),
                               "connect")
        if self.device is not None:
            os.environ["KESVAR_DEVICE"] = self.device
        if self.lib.OmrInit(0) == OK:
            if not _connected_device:
                _connected_device.append(self.device)
            return self
        code, reader_message = self._error()
        driver = _library.emulator_path()
        where = ("the emulated reader (%s)" % driver if driver else
                 "the D2XX driver %s found by the system's search" % _library.EMULATOR_NAME)
        if code == "00":  # nothing recorded
            code, reader_message = None, ""
        raise ConnectError(code, reader_message,
                           "no reader on line through %s: is it connected and switched on?"
                           % where, "connect")

    def close(self) -> None:
        """Leaves the reader; the library keeps the link open until the process ends, so a
        later connect() is at once on line again."""
        self.lib.OmrClose()

    def __enter__(self) -> "Reader":
        return self.connect()

    def __exit__(self, *exception: object) -> None:
        self.close()

    # Errors.
    def _error(self) -> Tuple[str, str]:
        code = ctypes.create_string_buffer(ERROR_CODE_SIZE)
        text = ctypes.create_string_buffer(ERROR_TEXT_SIZE)
        self.lib.OmrGetError(code)
        self.lib.OmrGetErrorStr(text)
        return (code.value.decode("ascii", "replace"),
                text.value.decode("gbk", "replace"))

    def _failure(self, call: str, result: int) -> ReaderError:
        if result == OFFLINE:
            return OfflineError(None, "", "the reader is not on line: connect first", call)
        return error_for(*self._error(), call=call)

    def _check(self, call: str, result: int) -> int:
        if result <= 0:
            raise self._failure(call, result)
        return result

    def error(self) -> Tuple[str, str]:
        """The last error code and the library's message: ("16", "无纸")."""
        return self._error()

    # Commands.
    def send(self, command: Union[str, bytes]) -> None:
        """Sends one reader command ending in "/" (OmrS); a ReaderError when it failed."""
        raw = command.encode("gbk") if isinstance(command, str) else command
        self._check("send %r" % command, self.lib.OmrS(raw))
        # The sample-fetching test commands are accepted even when their samples did not
        # come: the code tells.
        code, reader_message = self._error()
        if code != "00":
            raise error_for(code, reader_message, "send %r" % command)

    # Card formats and cards.
    def load_format(self, path: PathLike) -> None:
        """Downloads a card-format file; FileNotFoundError (an OSError) when it cannot be
        read, a ReaderError when the reader refused one of its commands."""
        name = os.fsencode(os.fspath(path))
        with open(os.fspath(path), "rb") as file:  # the error names the path as given
            text = file.read()
        field = read_barcode_field(text, self._previous_field)
        if _is_file_name(name):
            result = self.lib.DownLoadFormatFile(name)
        else:
            # Named otherwise, the file goes to the library as a copy named format.txt.
            with tempfile.TemporaryDirectory(prefix="kesvar-") as folder:
                copy = os.path.join(folder, "format.txt")
                shutil.copyfile(name, copy)
                result = self.lib.DownLoadFormatFile(os.fsencode(copy))
        if result != OK:
            self._field = None  # a refused command leaves no barcode field
            raise self._failure("load_format %s" % os.fspath(path), result)
        self._field = field
        if field is not None:
            self._previous_field = field

    @property
    def sync(self) -> int:
        """The sync value of the last card format with an "L" command, 0 before any."""
        return int(self.lib.OmrGetSync())

    def read_card(self, first: int = 1, second: int = 512) -> Optional[Card]:
        """Feeds and reads one card; None when the hopper is empty."""
        buffer = ctypes.create_string_buffer(RECORD_SIZE + BARCODE_ROOM)
        count = self.lib.ReadOneCard(first, second, buffer)
        if count <= 0:
            error = self._failure("read_card", count)
            if error.code == NO_PAPER:
                return None
            raise error
        # The count, not a zero, tells the record's end.
        record, barcode = split_record(self._field, buffer.raw[:count])
        self._cards += 1
        return Card(record, barcode, self._cards)

    def cards(self, limit: Optional[int] = None) -> Iterator[Card]:
        """The cards of the hopper, one by one, until it is empty or limit cards were read."""
        read = 0
        while limit is None or read < limit:
            card = self.read_card()
            if card is None:
                return
            read += 1
            yield card

    # Sensor samples.
    def _block(self, getter: str, argument: int) -> List[int]:
        values = (ctypes.c_int32 * MAX_SAMPLES)()
        count = getattr(self.lib, getter)(argument, values)
        if count < 0:
            raise self._failure(getter, count)
        return list(values[:min(count, MAX_SAMPLES)])

    def white_levels(self) -> List[int]:
        """The white level of every channel ("I 4/"): sensor A's 48, then sensor B's."""
        self.send("I 4/")
        return self._block("OmrGetOriOrGray", ord("A"))

    def area(self, first_line: int, first_column: int, last_line: int, last_column: int,
             sensor_a_only: bool = False) -> Tuple[List[int], List[int]]:
        """The samples of the cells of an area ("I 1", or "I 2" with sensor A only): sensor
        A's, then sensor B's (empty with sensor A only)."""
        self.send("I %d %03d %02d %03d %02d/" % (2 if sensor_a_only else 1, first_line,
                                                first_column, last_line, last_column))
        cells_a = self._block("OmrGetOriOrGray", ord("A"))
        # "I 2" leaves block B as an earlier command left it: it is not this area's.
        return cells_a, [] if sensor_a_only else self._block("OmrGetOriOrGray", ord("B"))

    def curve(self, channel: int) -> List[int]:
        """Channel (1 to 48 sensor A, 49 to 96 sensor B) over the grey wedge ("I 6")."""
        self.send("I 6 %d/" % channel)
        return self._block("OmrGetCurve", 0)

    # Version and firmware.
    def version(self) -> str:
        """The reader's 12-byte version record, trailing blanks removed."""
        buffer = ctypes.create_string_buffer(VERSION_SIZE)
        self._check("version", self.lib.ReadVersion(buffer))
        return buffer.raw[:VERSION_SIZE - 1].decode("gbk", "replace").rstrip(" \0")

    def write_version(self, text: str) -> None:
        """Writes the version record (at most 28 characters, as GBK)."""
        raw = text.encode("gbk")
        if len(raw) > MAX_VERSION_TEXT:
            raise ValueError("a version text holds at most %d bytes, not %d"
                             % (MAX_VERSION_TEXT, len(raw)))
        self._check("write_version", self.lib.WriteVersion(raw))

    def load_firmware(self, path: PathLike) -> None:
        """Sends a firmware file to the reader; FileNotFoundError when it cannot be read
        (nothing is sent), FirmwareError when the reader did not confirm it."""
        name = os.fsencode(os.fspath(path))
        with open(os.fspath(path), "rb"):  # the library would only fail, without a reason
            pass
        result = self.lib.DownLoadToFlash(name)
        if result == OFFLINE:
            raise self._failure("load_firmware", result)
        if result != OK:
            raise FirmwareError(None, "", "the reader did not confirm the firmware file %s"
                                % os.fspath(path), "load_firmware")

"""The Kesvar mark reader library through ctypes: the 22 functions with their types.

Not a binding to maintain, an example of the right types: copy it into your application
where the package kesvar (python/, docs/python.md) does not fit, to call the exports one
by one and handle their results yourself.

    import kesvar_ctypes as omr
    reader = omr.Reader()                 # libkesvar.so / Kesvar.dll, or $KESVAR_LIBRARY
    if reader.init() != omr.OK: ...
    reader.download_format("card1.txt")
    result, record = reader.read_one_card(1, 512)

What crosses the boundary:
- Results are 32-bit signed: OK (255), FAILED (0, the reason in error_code()), OFFLINE (-1,
  init() has not succeeded), or a count of bytes or values delivered.
- Texts that go to the reader (commands, format texts, the version text) are bytes; a str is
  encoded as GBK. File names are encoded as the system does (the ANSI code page on Windows,
  the file-system encoding elsewhere).
- Records, the version record and error codes come back as bytes; messages as str (decoded
  from GBK).
- The library writes into buffers that it does not know the size of: each wrapper below
  makes the buffer its function needs.
"""

import ctypes
import os
import sys

OK = 255
FAILED = 0
OFFLINE = -1

# Buffer sizes, terminating zero included (as in kesvar.h).
ERROR_CODE_SIZE = 3  # OmrGetError: two digits
ERROR_TEXT_SIZE = 24  # OmrGetErrorStr: the longest message is 23 bytes
VERSION_SIZE = 13  # ReadVersion: the 12-byte record
RECORD_SIZE = 2049  # OmrG, ReadOneCard: a record without barcode
STATUS_SIZE = 5  # OmrG after a card-read command without numbers
MAX_COMMAND = 99  # the longest command, its "/" included
MAX_VERSION_TEXT = 28  # the longest WriteVersion text
# A sample block's count has four digits: the getters deliver at most 9999 values.
MAX_SAMPLES = 9999
# The barcode text goes into the record buffer too, as many characters as the card format's
# field length says (dots where the barcode is longer than any the library decodes); the
# library reads that length as a number of at most five digits.
BARCODE_ROOM = 99999

_i32 = ctypes.c_int32
_text = ctypes.c_char_p  # a zero-terminated text the library reads
_buffer = ctypes.POINTER(ctypes.c_char)  # a buffer the library writes
_values = ctypes.POINTER(ctypes.c_int32)  # an array of 32-bit integers the library writes

# The 22 exports, in ordinal order, with their argument types; every one returns int32.
PROTOTYPES = (
    ("OmrInit", (_i32,)),
    ("OmrS", (_text,)),
    ("OmrG", (_buffer,)),
    ("OmrClose", ()),
    ("OmrGetError", (_buffer,)),
    ("OmrGetErrorStr", (_buffer,)),
    ("OmrSetTest", (_i32, _i32)),
    ("OmrGetValue", (_i32, _values)),
    ("OmrGetOriOrGray", (_i32, _values)),
    ("OmrGetCurve", (_i32, _values)),
    ("ReadOneCard", (_i32, _i32, _buffer)),
    ("DownLoadFormatFile", (_text,)),
    ("PassOneCard", (_i32, _i32, _buffer)),
    ("AdjustGrayInfo", (_i32, _i32)),
    ("AdjustCardInfo", (_i32, _i32)),
    ("AdjustMota", (_i32,)),
    ("AdjustForeTime", (_i32,)),
    ("AdjustBehindTime", (_i32,)),
    ("OmrGetSync", ()),
    ("DownLoadToFlash", (_text,)),
    ("WriteVersion", (_text,)),
    ("ReadVersion", (_buffer,)),
)


def default_library():
    """The library's file name, found by the system's search, unless $KESVAR_LIBRARY says."""
    if os.environ.get("KESVAR_LIBRARY"):
        return os.environ["KESVAR_LIBRARY"]
    return "Kesvar.dll" if sys.platform == "win32" else "libkesvar.so.0"


def load(path=None):
    """Loads the library and declares the 22 functions. On 32-bit Windows they are stdcall."""
    path = path or default_library()
    loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
    library = loader(path)
    for name, arguments in PROTOTYPES:
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = _i32
    return library


def to_text(text):
    """A text for the reader: bytes as they are, a str as GBK."""
    return text if isinstance(text, bytes) else text.encode("gbk")


def to_path(path):
    """A file name as the library hands it to the system's narrow file functions."""
    if isinstance(path, bytes):
        return path
    path = os.fspath(path)
    return path.encode("mbcs") if sys.platform == "win32" else os.fsencode(path)


def _channel(channel):
    """A sensor channel, 'A' or 'B', as the integer the library takes."""
    return ord(channel) if isinstance(channel, str) else int(channel)


class Reader:
    """The one reader of the loaded library, with a method for each export."""

    def __init__(self, path=None, barcode_room=BARCODE_ROOM):
        self.lib = load(path)
        # Room beyond RECORD_SIZE for the barcode text of a card format with a barcode field:
        # at least the barcode's length (the fifth number of the format's 'f' command).
        self.barcode_room = barcode_room

    def _record_buffer(self):
        return ctypes.create_string_buffer(RECORD_SIZE + self.barcode_room)

    @staticmethod
    def _delivered(buffer, result):
        """The bytes a record call delivered: result counts them (a record may hold zero
        bytes); after a failure (0) the buffer holds a text (an error code, a barcode)."""
        if result <= 0:
            return buffer.value
        return buffer.raw[: min(result, len(buffer) - 1)]

    # On line and off.
    def init(self):
        """OmrInit: 255 on line, 0 when no reader answered."""
        return self.lib.OmrInit(0)

    def close(self):
        """OmrClose: does nothing (the link stays open until the library is unloaded); 255."""
        return self.lib.OmrClose()

    # Commands and results.
    def send(self, command):
        """OmrS: one command ending in "/"; 255, 0 or -1."""
        return self.lib.OmrS(to_text(command))

    def get(self):
        """OmrG: (result, bytes): a pending error code (result 255), the 4-byte status of
        "r/" (result 4), or the card record (result its byte count, 0 on failure). A result
        of 255 is also a record of 255 bytes: a code is two digits and a zero."""
        buffer = self._record_buffer()
        result = self.lib.OmrG(buffer)
        raw = buffer.raw
        if result == OK and raw[:2].isdigit() and raw[2:3] == b"\0" and not any(raw[3:OK]):
            return result, raw[:2]
        return result, self._delivered(buffer, result)

    def error_code(self):
        """OmrGetError: the last two-digit code as bytes (b"16")."""
        buffer = ctypes.create_string_buffer(ERROR_CODE_SIZE)
        self.lib.OmrGetError(buffer)
        return buffer.value

    def error_message(self):
        """OmrGetErrorStr: the message of the last code, as str ("无纸")."""
        buffer = ctypes.create_string_buffer(ERROR_TEXT_SIZE)
        self.lib.OmrGetErrorStr(buffer)
        return buffer.value.decode("gbk", errors="replace")

    # Cards.
    def read_one_card(self, first=1, second=512):
        """ReadOneCard: (result, record bytes), the barcode text merged in where the card
        format has a barcode field; result 0 when the card could not be fed or read."""
        buffer = self._record_buffer()
        result = self.lib.ReadOneCard(first, second, buffer)
        return result, self._delivered(buffer, result)

    def pass_one_card(self, first, second):
        """PassOneCard: (result, bytes): 255 or 0 for the pass, -1 when the test setting
        failed; after a failed pass the bytes hold its error code."""
        buffer = ctypes.create_string_buffer(RECORD_SIZE)
        result = self.lib.PassOneCard(first, second, buffer)
        return result, buffer.value

    def download_format(self, name_or_text):
        """DownLoadFormatFile: a file name (a str or os.PathLike is a path) or, as bytes
        without a three-letter extension, the format text itself; 255, 0 or -1."""
        if isinstance(name_or_text, bytes):
            return self.lib.DownLoadFormatFile(name_or_text)
        return self.lib.DownLoadFormatFile(to_path(name_or_text))

    def sync(self):
        """OmrGetSync: the value of the last format's 'L' command, 0 before any."""
        return self.lib.OmrGetSync()

    # Settings.
    def adjust_gray_info(self, first, second):
        """AdjustGrayInfo: "J %02d %02d/" with second, then first."""
        return self.lib.AdjustGrayInfo(first, second)

    def adjust_card_info(self, first, second):
        """AdjustCardInfo: "J %03d %02d/" with first, then second."""
        return self.lib.AdjustCardInfo(first, second)

    def adjust_mota(self, value):
        """AdjustMota: "MO %d/"."""
        return self.lib.AdjustMota(value)

    def adjust_fore_time(self, value):
        """AdjustForeTime: "m %d/", or "m %d S/" with the magnitude of a negative value."""
        return self.lib.AdjustForeTime(value)

    def adjust_behind_time(self, value):
        """AdjustBehindTime: "M %d/", or "M %d S/" with the magnitude of a negative value."""
        return self.lib.AdjustBehindTime(value)

    # Test commands and sensor samples.
    def set_test(self, first, second):
        """OmrSetTest: the "I 0" test setting; 255, 0 or -1."""
        return self.lib.OmrSetTest(first, second)

    def _samples(self, function, argument, delivered):
        values = (ctypes.c_int32 * MAX_SAMPLES)()
        count = function(argument, values)
        return count, list(values[: delivered(count)]) if count > 0 else []

    def get_value(self, channel):
        """OmrGetValue: (N, values) of block A: 'A' its first half (all of a block under 96),
        'B' its second half."""
        if _channel(channel) == ord("A"):
            delivered = lambda n: n // 2 if n >= 96 else n
        elif _channel(channel) == ord("B"):
            delivered = lambda n: n - n // 2
        else:
            delivered = lambda n: 0
        return self._samples(self.lib.OmrGetValue, _channel(channel), delivered)

    def get_ori_or_gray(self, channel):
        """OmrGetOriOrGray: (N, values) of block A ('A') or block B ('B')."""
        return self._samples(self.lib.OmrGetOriOrGray, _channel(channel), lambda n: n)

    def get_curve(self):
        """OmrGetCurve: (N, values) of block A."""
        return self._samples(self.lib.OmrGetCurve, 0, lambda n: n)

    # Firmware and version.
    def download_to_flash(self, path):
        """DownLoadToFlash: sends a firmware file; 255, 0 or -1."""
        return self.lib.DownLoadToFlash(to_path(path))

    def write_version(self, text):
        """WriteVersion: at most MAX_VERSION_TEXT characters; 255, 0 or -1."""
        return self.lib.WriteVersion(to_text(text))

    def read_version(self):
        """ReadVersion: (result, the 12-byte record as bytes)."""
        buffer = ctypes.create_string_buffer(VERSION_SIZE)
        result = self.lib.ReadVersion(buffer)
        return result, buffer.raw[: VERSION_SIZE - 1]

"""The barcode field of a card-format file, read as the library reads the file, so that the
barcode text can be taken out of each card record."""

from __future__ import annotations

from typing import NamedTuple, Optional

# A format file's bytes that come between commands: blank, line feed, carriage return,
# double quote, 0xFF.
_BETWEEN = b" \n\r\"\xff"
# In a file, an "F" command shorter than this is not sent, nor the rest of its line.
_SHORTEST_F = 21


class BarcodeField(NamedTuple):
    type: int
    from_line: int
    to_line: int
    column: int
    length: int
    after_first: bool  # a "T" command: the text follows the record's first byte


def _field_numbers(command: bytes, previous: tuple) -> tuple:
    """The first five runs of digits; a run of more than five digits ends the list. Numbers
    that the command does not carry keep the previous format's values."""
    numbers = list(previous)
    i = count = 0
    while count < 5 and i < len(command):
        if not 0x30 <= command[i] <= 0x39:
            i += 1
            continue
        end = i
        while end < len(command) and 0x30 <= command[end] <= 0x39:
            end += 1
        if end - i > 5:
            break
        numbers[count] = int(command[i:end])
        count += 1
        i = end
    return tuple(numbers)


def _line_end(text: bytes, i: int) -> int:
    end = text.find(b"\n", i)
    return len(text) if end < 0 else end + 1


def read_barcode_field(text: bytes, previous: Optional[BarcodeField] = None
                       ) -> Optional[BarcodeField]:
    """The barcode field that a format file defines (its last "f" command), None without
    one."""
    numbers = tuple(previous[:5]) if previous else (0, 0, 0, 0, 0)
    enabled = after_first = False
    command = b""
    between = True
    i = 0
    while i < len(text):
        c = text[i:i + 1]
        if between and c in _BETWEEN:
            i += 1
            continue
        between = False
        if c == b";":
            i = _line_end(text, i)
            between = True
            continue
        command += c
        i += 1
        if c != b"/":
            continue
        letter = command[:1]
        if letter == b"F" and len(command) < _SHORTEST_F:
            i = _line_end(text, i)
        elif letter == b"f":
            numbers = _field_numbers(command, numbers)
            enabled = True
        elif letter == b"T":
            after_first = True
        command = b""
        between = True
    if not enabled:
        return None
    return BarcodeField(*numbers, after_first=after_first)


def split_record(field: Optional[BarcodeField], record: bytes):
    """(the record without the barcode text, the barcode text or None). The text is None
    where the format has no barcode field or the barcode was not decoded (dots)."""
    if field is None:
        return record, None
    length = max(field.length, 0)
    start = min(1, len(record)) if field.after_first else 0
    text = record[start:start + length]
    marks = record[:start] + record[start + length:]
    if length and not text.strip(b"."):
        return marks, None
    return marks, text.decode("ascii", "replace")

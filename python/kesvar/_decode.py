"""Decoding a captured barcode waveform without a reader, with the library's own barcode
recognition as `omr decode` runs it."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path
from typing import Iterable, List, Optional, Tuple, Union

from ._errors import LibraryNotFoundError

TYPES = {"code128": 1, "i2of5": 2, "code39": 3}
READERS = ("spec", "robust")
MAX_SAMPLES = 9999
HERE = Path(__file__).resolve().parent


def _omr_places() -> List[Tuple[str, str]]:
    places = []
    try:
        # Written by `cmake --install`: where omr lies, relative to the package.
        from ._installed import OMR  # type: ignore[import]
        places.append(("installed with the package", str((HERE / OMR).resolve())))
    except ImportError:
        places.append(("installed with the package", ""))
    places.append(("$KESVAR_OMR", os.environ.get("KESVAR_OMR", "")))
    places.append(("the PATH", shutil.which("omr") or ""))
    return places


def find_omr() -> str:
    tried = []
    for how, path in _omr_places():
        if path and os.access(path, os.X_OK):
            return path
        tried.append("%s: %s" % (how, "%s is not a program" % path if path else "none"))
    raise LibraryNotFoundError(
        "omr (the project's command-line program, Linux) not found; looked in these places, "
        "in this order:\n  %s" % "\n  ".join(tried))


def _type_number(barcode_type: Union[int, str]) -> int:
    if isinstance(barcode_type, str) and barcode_type in TYPES:
        return TYPES[barcode_type]
    if isinstance(barcode_type, int) and not isinstance(barcode_type, bool) \
            and barcode_type in TYPES.values():
        return barcode_type
    raise ValueError("barcode type %r: 1, 2, 3, %s" % (barcode_type, ", ".join(TYPES)))


def decode(samples: Iterable[int], type: Union[int, str], length: int, reader: str = "spec",
           *, from_line: Optional[int] = None, to_line: Optional[int] = None) -> Optional[str]:
    """Runs the library's barcode recognition on samples as the reader sends them after
    "PR/" (integers 0 to 255, at most 9999): type 1 or "code128", 2 or "i2of5", 3 or
    "code39"; length the card format's barcode field length; reader "spec" (the reader's own
    decoding) or "robust" (as KESVAR_BARCODE_READER). from_line and to_line, the two lines of
    the format's "f" command, choose the reading order as on a card (reversed when from_line
    is not greater than to_line); without them the samples are read as they stand.

    Returns the text as the card record would carry it, or None when it was not decoded.
    Needs omr (Linux)."""
    number = _type_number(type)
    values = list(samples)
    if len(values) > MAX_SAMPLES:
        raise ValueError("at most %d samples, not %d" % (MAX_SAMPLES, len(values)))
    for value in values:
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 255:
            raise ValueError("a sample is an integer from 0 to 255, not %r" % (value,))
    if isinstance(length, bool) or not isinstance(length, int) or length < 0:
        raise ValueError("the field length is a whole number from 0, not %r" % (length,))
    if reader not in READERS:
        raise ValueError("reader %r: spec or robust" % (reader,))
    if (from_line is None) != (to_line is None):
        raise ValueError("from_line and to_line go together")

    command = [find_omr(), "decode", "--type", str(number), "--length", str(length),
               "--json", "--reader", reader]
    if from_line is not None:
        command += ["--from-line", str(int(from_line)), "--to-line", str(int(to_line))]
    command.append("-")
    run = subprocess.run(command, input=" ".join(map(str, values)), capture_output=True,
                         text=True, encoding="utf-8", errors="replace")
    # The last line is the JSON result; the lines before it are the recognition's
    # "successFlag: " lines.
    lines = run.stdout.strip().splitlines()
    if run.returncode not in (0, 1) or not lines:
        raise ValueError("omr decode: %s" % (run.stderr.strip() or "exit %d" % run.returncode))
    result = json.loads(lines[-1])
    return str(result["text"]) if result["ok"] else None

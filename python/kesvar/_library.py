"""Finding and loading the library and the emulated driver, and the types of the 22 exports.

Each is looked for in this order: beside the package (where `cmake --install` and the
package's build put it), then the file an environment variable names (KESVAR_LIBRARY,
KESVAR_EMULATOR), then, for the library only, the system's own search. The emulated driver
is never looked up on the search path, which would find the vendor's driver of that name.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import List, Optional, Tuple

from ._errors import LibraryNotFoundError

WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "Kesvar.dll" if WINDOWS else "libkesvar.so.0"
EMULATOR_NAME = "Ftd2xx.dll" if WINDOWS else "libftd2xx.so"
HERE = Path(__file__).resolve().parent

_i32 = ctypes.c_int32
_text = ctypes.c_char_p  # a zero-terminated text the library reads
_buffer = ctypes.POINTER(ctypes.c_char)  # a buffer the library writes
_values = ctypes.POINTER(ctypes.c_int32)  # an array of 32-bit integers the library writes

# The 22 exports in ordinal order, with their argument types; every one returns int32.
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

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None
_emulator_path: Optional[str] = None


def _open(path: str) -> ctypes.CDLL:
    # The exports are stdcall on 32-bit Windows; WinDLL is the platform's C convention on
    # 64-bit Windows, so it serves both.
    loader = ctypes.WinDLL if WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
    # The emulated driver must be found by the name the library asks for when it is loaded:
    # global, so that the loader hands it to the library.
    return loader(path, mode=getattr(os, "RTLD_GLOBAL", 0) | getattr(os, "RTLD_NOW", 0))


def _candidates(beside: Path, variable: str, system_name: Optional[str]) -> List[Tuple[str, str]]:
    """(how it was found, path or name) in the order they are tried."""
    places = [("beside the package", str(beside))]
    if os.environ.get(variable):
        places.append(("$" + variable, os.environ[variable]))
    else:
        places.append(("$" + variable, ""))
    if system_name:
        places.append(("the system's library search", system_name))
    return places


def _load_first(what: str, places: List[Tuple[str, str]]) -> Tuple[ctypes.CDLL, str]:
    tried = []
    for how, path in places:
        if not path:
            tried.append("%s: not set" % how)
            continue
        if os.sep in path or (os.altsep and os.altsep in path):
            if not os.path.exists(path):
                tried.append("%s: %s does not exist" % (how, path))
                continue
        try:
            return _open(path), path
        except OSError as error:
            tried.append("%s: %s: %s" % (how, path, error))
    raise LibraryNotFoundError(
        "%s not found; looked in these places, in this order:\n  %s"
        % (what, "\n  ".join(tried)))


def emulator_places() -> List[Tuple[str, str]]:
    return _candidates(HERE / "emulator" / EMULATOR_NAME, "KESVAR_EMULATOR", None)


def library_places() -> List[Tuple[str, str]]:
    return _candidates(HERE / LIBRARY_NAME, "KESVAR_LIBRARY", LIBRARY_NAME)


def load_emulator() -> str:
    """Loads the emulated driver, so that the library, loaded next, talks to the emulated
    reader; returns its path. Only before the library is loaded: the library binds its
    driver when it is itself loaded."""
    global _emulator_path
    with _lock:
        if _emulator_path is not None:
            return _emulator_path
        if _library is not None:
            raise RuntimeError(
                "the library is already loaded with the system's D2XX driver: call "
                "kesvar.emulator.use() before the first kesvar.Reader")
        _, _emulator_path = _load_first("the emulated reader (%s)" % EMULATOR_NAME,
                                        emulator_places())
        return _emulator_path


def library() -> ctypes.CDLL:
    """The library, loaded on first use, its exports typed."""
    global _library, _library_path
    with _lock:
        if _library is None:
            loaded, path = _load_first("the kesvar library (%s)" % LIBRARY_NAME,
                                       library_places())
            for name, arguments in PROTOTYPES:
                function = getattr(loaded, name)
                function.argtypes = arguments
                function.restype = _i32
            _library, _library_path = loaded, path
        return _library


def library_path() -> Optional[str]:
    """Where the library was loaded from (a name for the system's search), None before."""
    return _library_path


def emulator_path() -> Optional[str]:
    """The emulated driver's path when it was loaded, else None."""
    return _emulator_path

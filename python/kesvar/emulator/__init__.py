"""The emulated reader: the project's D2XX-compatible driver with a model of the mark reader
behind it, so that a program runs with no reader on the desk.

    import kesvar, kesvar.emulator
    kesvar.emulator.use(deck="demo")
    with kesvar.Reader() as reader:
        ...

use() must come before the first kesvar.Reader: the library binds its D2XX driver when it is
loaded, and the emulated driver reads its settings (KESVAR_EMU_*) once, when it is first
used. The driver is found beside this package, then where $KESVAR_EMULATOR says.
"""

from __future__ import annotations

import os
from typing import Iterable, Optional, Union

from .. import _library

_SETTINGS = {
    "deck": "KESVAR_EMU_DECK",
    "faults": "KESVAR_EMU_FAULTS",
    "seed": "KESVAR_EMU_SEED",
    "version": "KESVAR_EMU_VERSION",
    "trace": "KESVAR_EMU_TRACE",
    "processing_us": "KESVAR_EMU_PROCESSING_US",
    "card_feed_ms": "KESVAR_EMU_CARD_FEED_MS",
    "real_time": "KESVAR_EMU_REAL_TIME",
}


def use(deck: Optional[Union[str, "os.PathLike[str]"]] = None,
        faults: Optional[Union[str, Iterable[str]]] = None, seed: Optional[int] = None,
        **settings: object) -> str:
    """Runs the library against the emulated reader; returns the driver's path.

    deck: "demo" (the built-in deck), "none" (an empty hopper) or a deck file's path;
    faults: fault texts (a list, or one text parted by ";"); seed: the reader's seed; the
    other settings by name: version, trace, processing_us, card_feed_ms, real_time. Settings
    left out keep what the environment says."""
    given = dict(settings, deck=deck, faults=faults, seed=seed)
    unknown = sorted(set(given) - set(_SETTINGS))
    if unknown:
        raise TypeError("unknown emulator settings: %s (%s)"
                        % (", ".join(unknown), ", ".join(_SETTINGS)))
    if _library.emulator_path() is not None and _library.library_path() is not None and \
            any(value is not None for value in given.values()):
        raise RuntimeError("the emulated reader has read its settings already: use() with "
                           "settings before the first kesvar.Reader")
    for name, value in given.items():
        if value is None:
            continue
        if name == "faults" and not isinstance(value, str):
            value = "; ".join(value)  # type: ignore[arg-type]
        elif isinstance(value, bool):
            value = "on" if value else "off"
        os.environ[_SETTINGS[name]] = os.fspath(value) if isinstance(value, os.PathLike) \
            else str(value)
    return _library.load_emulator()


def driver_path() -> Optional[str]:
    """The emulated driver's path once use() has loaded it, else None."""
    return _library.emulator_path()

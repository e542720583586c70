"""kesvar: the Kesvar optical mark reader from Python, through the library's C exports.

    import kesvar

    with kesvar.Reader() as reader:
        reader.load_format("card1.txt")
        for card in reader.cards():
            print(card.number, card.barcode, card.record)

kesvar.emulator runs the same code against the emulated reader; kesvar.decode runs the
barcode recognition on a captured waveform. Failures raise ReaderError subclasses.
"""

from ._decode import decode
from ._errors import (CommandError, ConnectError, DoubleSheetError, FeedbackError,
                      FirmwareError, LibraryNotFoundError, LinkClosedError, LinkError,
                      NoFormatError, NoPaperError, OfflineError, PaperError, PaperJamError,
                      ParameterError, ReaderError, SensorError, TransmissionError,
                      english_message)
from ._library import library, library_path
from ._reader import Card, Reader

__version__ = "0.1.0"

# Tracebacks name the classes as the package exports them (kesvar.NoPaperError).
for _class in (Card, Reader, CommandError, ConnectError, DoubleSheetError, FeedbackError,
               FirmwareError, LibraryNotFoundError, LinkClosedError, LinkError, NoFormatError,
               NoPaperError, OfflineError, PaperError, PaperJamError, ParameterError,
               ReaderError, SensorError, TransmissionError):
    _class.__module__ = __name__
del _class

__all__ = [
    "Card", "CommandError", "ConnectError", "DoubleSheetError", "FeedbackError",
    "FirmwareError", "LibraryNotFoundError", "LinkClosedError", "LinkError", "NoFormatError",
    "NoPaperError", "OfflineError", "PaperError", "PaperJamError", "ParameterError", "Reader",
    "ReaderError", "SensorError", "TransmissionError", "decode", "english_message",
    "library", "library_path",
]

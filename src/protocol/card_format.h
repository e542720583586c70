// CardFormat: the values that the current card format set, kept for the card reads that
// follow it. The format download fills them (an "L", "T" or "f" command); the result
// retrieval and the barcode recognition read them.
#pragma once

namespace kesvar {

struct CardFormat {
    bool barcodeEnabled = false;     // the format has a barcode field ("f")
    bool barcodeAfterFirst = false;  // the barcode text goes after the record's first byte ("T")
    // The five numbers of the "f" command: symbology, first and last line, column, length.
    int barcodeType = 0;
    int barcodeFromLine = 0;
    int barcodeToLine = 0;
    int barcodeColumn = 0;
    int barcodeLength = 0;
    int syncCount = 0;  // the sync value of the last "L" command
};

}  // namespace kesvar

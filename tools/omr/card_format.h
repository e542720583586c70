// The barcode field of a card-format file, read as the library reads the file: the 'f'
// command defines the field, a 'T' command puts the barcode text after the record's first
// byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scoring/answer_layout.h"

namespace omr {

struct BarcodeField {
    int type = 0;
    int fromLine = 0;
    int toLine = 0;
    int column = 0;
    int length = 0;
};

struct CardFormat {
    std::optional<BarcodeField> barcode;
    bool barcodeAfterFirst = false;
};

CardFormat ReadCardFormat(std::string_view text);

// One command of a card-format file with the line it starts on, and a file cut into commands
// as the library cuts it: the station's one copy of that cut.
using FormatCommand = kesvar::station::FormatFileCommand;
using ScannedFormat = kesvar::station::FormatFileScan;
ScannedFormat ScanCardFormat(std::string_view text);

// The most digits the library takes as one number of an "f" command: a longer run ends them.
constexpr std::size_t kLongestFieldNumber = 5;

// The runs of decimal digits of a command, in order, as the library takes an "f" command's
// numbers.
std::vector<std::string_view> DigitRuns(std::string_view command);

// A card record as the library returns it for a format with a barcode field, taken apart:
// the barcode text stands in front of the marks, or after their first byte with a 'T'
// command.
struct SplitRecord {
    std::string barcode;
    std::string marks;
    bool decoded = false;  // the text is not the dots of a barcode that was not decoded
};
SplitRecord SplitBarcode(const CardFormat& format, std::string_view record);

// "code128", "i2of5", "code39", or the number as text.
const char* BarcodeTypeName(int type);

}  // namespace omr

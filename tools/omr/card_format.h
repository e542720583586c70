// The barcode field of a card-format file, read as the library reads the file: the 'f'
// command defines the field, a 'T' command puts the barcode text after the record's first
// byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

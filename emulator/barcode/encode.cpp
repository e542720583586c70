// The symbologies by name and one entry to their encoders.
#include <numeric>

#include "kesvar_emulator/barcode.h"

namespace kesvar::emu {

const char* SymbologyName(Symbology symbology) {
    switch (symbology) {
        case Symbology::Code128:
            return "code128";
        case Symbology::Interleaved2of5:
            return "i2of5";
        case Symbology::Code39:
            return "code39";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "";
}

// Takes the names that SymbologyName gives, or the digits 1 to 3; the match is exact, so "Code39"
// yields nullopt.
std::optional<Symbology> SymbologyFromName(std::string_view name) {
    if (name == "code128" || name == "1") return Symbology::Code128;
    if (name == "i2of5" || name == "2") return Symbology::Interleaved2of5;
    if (name == "code39" || name == "3") return Symbology::Code39;
    return std::nullopt;
}

// The quiet zones are not included. The 0.0 start makes the sum a double; an integer 0 would cut
// off the fraction of a wide ratio such as 2.5 at each step.
double BarcodeElements::Modules() const {
    return std::accumulate(widths.begin(), widths.end(), 0.0);
}

// The ratio is dropped for Code 128, whose widths are whole modules from its table.
BarcodeElements Encode(Symbology symbology, std::string_view content, double wideRatio) {
    switch (symbology) {
        case Symbology::Code128:
            return EncodeCode128(content);
        case Symbology::Interleaved2of5:
            return EncodeInterleaved2of5(content, wideRatio);
        case Symbology::Code39:
            return EncodeCode39(content, wideRatio);
    }
    return BarcodeElements{{}, "unknown symbology"};
}

}  // namespace kesvar::emu

// The barcode readers a user would otherwise pick, configured for one symbology each and fed
// the same raw samples as the library's chain: zbar's 1-D scanner and decoder on the samples,
// zbar's image scanner and ZXing-C++ on the scanline repeated into a greyscale image.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kesvar_emulator/barcode.h"

namespace kesvar::bench {

// One reader of one symbology. Decode returns the text of the first symbol found, or nothing.
class PeerReader {
public:
    virtual ~PeerReader() = default;
    virtual std::optional<std::string> Decode(std::string_view samples) = 0;
};

// zbar_scanner_t and zbar_decoder_t: zbar_scan_y on every sample, then the flushes that end
// a line, as zbar's image scanner ends each of its scan lines.
std::unique_ptr<PeerReader> MakeZbarScanline(emu::Symbology symbology);

// zbar_image_scanner_t on a Y800 image of `rows` copies of the scanline, horizontal scan
// lines only.
std::unique_ptr<PeerReader> MakeZbarImage(emu::Symbology symbology, int rows);

// ZXing::ReadBarcode on an ImageFormat::Lum view of `rows` copies of the scanline.
std::unique_ptr<PeerReader> MakeZxingImage(emu::Symbology symbology, int rows);

}  // namespace kesvar::bench

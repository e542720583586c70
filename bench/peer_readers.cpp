/*
 * Puts zbar and ZXing-C++ behind the common PeerReader interface. Each factory builds a reader
 * whose constructor maps the emulator's symbology to the library's own constant and enables that
 * one alone; the setup is then reused by every Decode call. The scanline reader feeds samples
 * straight to zbar, while the two image readers first copy them into a pixel buffer they keep
 * between calls. Decode changes that held state, so one reader must not serve two threads at once.
 */
#include "peer_readers.h"

#include <zbar.h>

#include <cstring>
#include <vector>

// Must precede the ZXing header: where the library has this switch, it makes text() return a UTF-8
// std::string instead of a std::wstring, and Decode returns that string directly.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace kesvar::bench {

namespace {

// zbar's C interface is declared in namespace zbar under C++.
using namespace zbar;

zbar_symbol_type_t ZbarType(emu::Symbology symbology) {
    switch (symbology) {
        case emu::Symbology::Code128:
            return ZBAR_CODE128;
        case emu::Symbology::Interleaved2of5:
            return ZBAR_I25;
        case emu::Symbology::Code39:
            return ZBAR_CODE39;
    }
    // A new symbology needs its own case above: zbar's configuration calls take ZBAR_NONE to mean
    // all symbologies, not none.
    return ZBAR_NONE;
}

ZXing::BarcodeFormat ZxingFormat(emu::Symbology symbology) {
    switch (symbology) {
        case emu::Symbology::Code128:
            return ZXing::BarcodeFormat::Code128;
        case emu::Symbology::Interleaved2of5:
            return ZXing::BarcodeFormat::ITF;
        case emu::Symbology::Code39:
            return ZXing::BarcodeFormat::Code39;
    }
    return ZXing::BarcodeFormat::None;
}

// The scanline repeated `rows` times, one byte a pixel.
void FillImage(std::vector<unsigned char>& image, std::string_view samples, int rows) {
    // Rows lie back to back without padding, so the stride equals the sample count: 396 samples in
    // 4 rows take 1584 bytes, and row 2 starts at byte 792. A negative row count would become a
    // huge size in the cast.
    image.resize(samples.size() * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        std::memcpy(image.data() + samples.size() * static_cast<std::size_t>(row), samples.data(),
                    samples.size());
    }
}

class ZbarScanline : public PeerReader {
public:
    explicit ZbarScanline(emu::Symbology symbology)
        : type(ZbarType(symbology)), decoder(zbar_decoder_create()) {
        // Only the symbology the card format names, with zbar's own settings for it (minimum
        // lengths, no check characters).
        zbar_decoder_set_config(decoder, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
        zbar_decoder_set_config(decoder, type, ZBAR_CFG_ENABLE, 1);
        scanner = zbar_scanner_create(decoder);
    }
    ~ZbarScanline() override {
        // The scanner holds a pointer to the decoder, so it goes first.
        zbar_scanner_destroy(scanner);
        zbar_decoder_destroy(decoder);
    }
    ZbarScanline(const ZbarScanline&) = delete;
    ZbarScanline& operator=(const ZbarScanline&) = delete;

    std::optional<std::string> Decode(std::string_view samples) override {
        text.reset();
        Take(zbar_scanner_new_scan(scanner));
        for (const char sample : samples) {
            // Plain char may be signed; without the cast a sample of 200 could reach zbar as -56.
            Take(zbar_scan_y(scanner, static_cast<unsigned char>(sample)));
        }
        // A symbol ending near the last sample is completed only once the pending edge and final
        // width are pushed out, so these return values pass through Take as well.
        Take(zbar_scanner_flush(scanner));
        Take(zbar_scanner_flush(scanner));
        Take(zbar_scanner_new_scan(scanner));
        return text;
    }

private:
    void Take(zbar_symbol_type_t found) {
        // Values up to ZBAR_PARTIAL mean no complete symbol yet. The text is copied at once
        // because the decoder reuses its buffer as scanning goes on, and later symbols in the line
        // are ignored.
        if (found > ZBAR_PARTIAL && !text) {
            text.emplace(zbar_decoder_get_data(decoder), zbar_decoder_get_data_length(decoder));
        }
    }

    zbar_symbol_type_t type;
    zbar_decoder_t* decoder;
    zbar_scanner_t* scanner = nullptr;
    std::optional<std::string> text;
};

class ZbarImage : public PeerReader {
public:
    ZbarImage(emu::Symbology symbology, int rows_)
        : rows(rows_), scanner(zbar_image_scanner_create()) {
        zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
        zbar_image_scanner_set_config(scanner, ZbarType(symbology), ZBAR_CFG_ENABLE, 1);
        // Every row, no columns: the image is one scanline high, its columns are flat.
        zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_X_DENSITY, 0);
        zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_Y_DENSITY, 1);
    }
    ~ZbarImage() override { zbar_image_scanner_destroy(scanner); }
    ZbarImage(const ZbarImage&) = delete;
    ZbarImage& operator=(const ZbarImage&) = delete;

    std::optional<std::string> Decode(std::string_view samples) override {
        FillImage(pixels, samples, rows);
        zbar_image_t* image = zbar_image_create();
        zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(image, static_cast<unsigned>(samples.size()),
                            static_cast<unsigned>(rows));
        // With no cleanup handler zbar leaves the pixels alone; the vector owns them and must stay
        // unchanged until the image is destroyed.
        zbar_image_set_data(image, pixels.data(), pixels.size(), nullptr);
        std::optional<std::string> text;
        // Zero means nothing was found and a negative value an error; both end as an empty result.
        if (zbar_scan_image(scanner, image) > 0) {
            const zbar_symbol_t* symbol = zbar_image_first_symbol(image);
            if (symbol != nullptr) {
                text.emplace(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
            }
        }
        // The symbol belongs to the image, so its text has to be copied before this call.
        zbar_image_destroy(image);
        return text;
    }

private:
    int rows;
    zbar_image_scanner_t* scanner;
    std::vector<unsigned char> pixels;
};

class ZxingImage : public PeerReader {
public:
    ZxingImage(emu::Symbology symbology, int rows_) : rows(rows_) {
        // The one format, ZXing's defaults otherwise, but no rotated or downscaled passes: the
        // image is a horizontal scanline a few pixels high.
        hints.setFormats(ZxingFormat(symbology));
        hints.setTryRotate(false);
        hints.setTryDownscale(false);
    }

    std::optional<std::string> Decode(std::string_view samples) override {
        FillImage(pixels, samples, rows);
        // The view only points into the pixel buffer, which must outlive the read.
        const ZXing::ImageView view(pixels.data(), static_cast<int>(samples.size()), rows,
                                    ZXing::ImageFormat::Lum);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid()) return std::nullopt;
        return result.text();
    }

private:
    int rows;
    ZXing::DecodeHints hints;
    std::vector<unsigned char> pixels;
};

}  // namespace

std::unique_ptr<PeerReader> MakeZbarScanline(emu::Symbology symbology) {
    return std::make_unique<ZbarScanline>(symbology);
}

std::unique_ptr<PeerReader> MakeZbarImage(emu::Symbology symbology, int rows) {
    return std::make_unique<ZbarImage>(symbology, rows);
}

std::unique_ptr<PeerReader> MakeZxingImage(emu::Symbology symbology, int rows) {
    return std::make_unique<ZxingImage>(symbology, rows);
}

}  // namespace kesvar::bench

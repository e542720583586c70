#include "decode_wave.h"

namespace omr {

// NOT WIRED YET: the library's barcode recognition is not callable on its own so far. Until
// it is, every waveform fails as an undecodable barcode does: dots, ok false. This is the
// one place that calls the recognition; the rest of omr decode (input, order, output,
// exit status, plot) does not change when it is wired.
DecodeResult DecodeWave(const std::vector<double>& /*raw*/, int /*type*/, int length,
                        BarcodeReader /*reader*/) {
    DecodeResult result;
    result.text.assign(static_cast<std::size_t>(length > 0 ? length : 0), '.');
    result.note = "this omr has no barcode recognition yet";
    return result;
}

}  // namespace omr

// Waveforms with a barcode type and a length through the recognition of one waveform, in both
// reader modes: the first byte picks the type (its value modulo 5: the three symbologies and
// two that are none) and the mode (the reader's own chain below 5, the robust reader first
// from 5 to 9, again alternating above), the second the length (signed), the rest are the
// samples.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "barcode/recognition.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesvar;
    if (size < 3) return 0;
    const int type = data[0] % 5;
    const BarcodeReaderMode mode =
        (data[0] / 5) % 2 == 0 ? BarcodeReaderMode::Spec : BarcodeReaderMode::Robust;
    const int length = static_cast<std::int8_t>(data[1]);
    const RawWave raw(data + 2, data + size);

    const RecognitionOutcome outcome = RecognizeWave(
        raw, type, length, ReadersPatterns(type, true), [](bool) {}, mode);
    // The card record keeps room for the field's length and no more.
    KESVAR_FUZZ_CHECK(outcome.text.size() <= static_cast<std::size_t>(std::max(length, 0)));
    if (type == kInterleaved2of5 || type == kCode39) {
        KESVAR_FUZZ_CHECK(outcome.driverResult == -1 ||
                          outcome.driverResult == static_cast<int>(outcome.text.size()));
    } else {
        KESVAR_FUZZ_CHECK(outcome.driverResult == 0);
    }
    return 0;
}

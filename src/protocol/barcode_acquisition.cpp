// The barcode samples of the card just read: "PR/", its echo, two bytes that the host does
// not interpret, a four-digit count and that many one-byte samples.
#include <array>
#include <string_view>
#include <vector>

#include "protocol/omr_info.h"
#include "protocol/text.h"

namespace kesvar {

namespace {
constexpr std::string_view kWaveRequest = "PR/";
constexpr std::size_t kUninterpreted = 2;
}  // namespace

int OmrInfo::AcquireWave(RawWave& wave) {
    link->WriteBytes(kWaveRequest.data(), static_cast<int>(kWaveRequest.size()));
    // No echo, or another one: the reader has nothing for us. Nothing is recorded and the
    // link is kept as it is.
    if (!link->ReadsExactly(kWaveRequest)) return 0;

    std::array<char, kUninterpreted> ignored{};
    if (link->ReadBytes(ignored.data(), static_cast<int>(ignored.size())) !=
        static_cast<int>(ignored.size())) {
        return 0;
    }
    std::array<char, 4> field{};
    if (link->ReadBytes(field.data(), static_cast<int>(field.size())) !=
        static_cast<int>(field.size())) {
        return 0;
    }
    // Four characters hold at most KESVAR_MAX_SAMPLES; a count that is not a positive number
    // means no samples, and nothing is allocated or read for it.
    const int count = DecimalValue({field.data(), field.size()});
    if (count <= 0) return 0;

    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    // Samples that do not all arrive within the read time-out are not a waveform.
    if (link->ReadBytes(bytes.data(), count) != count) return 0;

    AppendInReadingOrder(wave, bytes, cardFormat.barcodeFromLine, cardFormat.barcodeToLine);
    return count;
}

}  // namespace kesvar

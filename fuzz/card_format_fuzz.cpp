// Card-format texts through both download paths: the fuzz input as a format file and as a
// format text, against the emulated reader with one card in its hopper; then the card is read
// with whatever barcode field the format left, into a buffer of exactly the promised size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/library.h"
#include "fuzz_support.h"
#include "kesvar.h"

namespace {

using namespace kesvar;

emu::Card SheetWithBarcode() {
    emu::Card card;
    card.number = 1;
    card.record = "1ABCD-ABCD*ABCDABCDAB";
    card.barcode =
        emu::PrintedBarcode{.symbology = emu::Symbology::Code128, .content = "202400000017"};
    return card;
}

// A text whose fourth character from the end is "." names a file: DownLoadFormatFile would
// open whatever the input names.
bool NamesAFile(const std::string& text) {
    return text.size() >= 4 && text[text.size() - 4] == '.';
}

void ReadTheCard() {
    const CardFormat& format = TheOmrInfo().cardFormat;
    const std::size_t barcode =
        format.barcodeEnabled ? static_cast<std::size_t>(std::max(format.barcodeLength, 0)) : 0;
    std::vector<char> record(KESVAR_RECORD_SIZE + barcode);
    const int count = ReadOneCard(1, 512, record.data());
    if (count > 0) KESVAR_FUZZ_CHECK(static_cast<std::size_t>(count) < record.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::WriteFile("format.txt", input);

    emu::Emulator& emulator = fuzz::FreshEmulator();
    emulator.Reader()->AddCard(SheetWithBarcode());
    emulator.Reader()->AddCard(SheetWithBarcode());
    if (OmrInit(0) != KESVAR_OK) fuzz::Violation("the emulated reader did not come on line");

    DownLoadFormatFile(path.c_str());
    ReadTheCard();
    const std::string text(input.c_str());  // the export sees the text up to its first zero
    if (!NamesAFile(text)) {
        DownLoadFormatFile(text.c_str());
        ReadTheCard();
    }
    OmrGetSync();
    return 0;
}

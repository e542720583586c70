// The robust barcode reader, switched on through the environment, end to end through
// ReadOneCard: hard scans that the reader's own chain leaves as dots (or misreads) read
// right, with the records, results and error state of a decoded barcode.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/omr_info.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

bool RobustMode() {
    const char* mode = std::getenv("KESVAR_BARCODE_READER");
    return mode != nullptr && std::strcmp(mode, "robust") == 0;
}

// Scans the reader's own chain cannot read: a fine pitch with noise (Code 128), a coarse,
// blurred, noisy pitch (Interleaved 2 of 5, Code 39).
constexpr const char* kHardDeck = R"(seed: 5
card: 1AAA
barcode: code128 202400000017
sensor: samples-per-module=6 noise=3 blur=0.2
card: 2BBB
barcode: i2of5 12345678 wide-ratio=2.5
sensor: samples-per-module=2 noise=4 blur=0.6
card: 3CCC
barcode: code39 CODE39 wide-ratio=2.5
sensor: samples-per-module=2 noise=4 blur=0.6
)";

struct HardCard {
    const char* format;
    std::string record;
    std::string barcode;
};

class ReaderModeTest : public ReaderTest {};

TEST_F(ReaderModeTest, HardScansReadOnlyInRobustModeWithTheSameResults) {
    UseDeck(kHardDeck);
    BringOnline();

    const HardCard cards[] = {
        {"f 1 030 005 02 12/", "1AAA", "202400000017"},
        {"f 2 030 005 02 08/", "2BBB", "12345678"},
        {"f 3 030 005 02 06/", "3CCC", "CODE39"},
    };
    for (const HardCard& card : cards) {
        SCOPED_TRACE(card.format);
        ASSERT_EQ(DownLoadFormatFile(card.format), KESVAR_OK);
        outputLines.clear();
        std::vector<char> buffer(KESVAR_RECORD_SIZE + 64, '\0');
        const int result = ReadOneCard(1, 512, buffer.data());
        const std::string barcode =
            RobustMode() ? card.barcode : std::string(card.barcode.size(), '.');
        EXPECT_EQ(std::string(buffer.data()), barcode + card.record);
        EXPECT_EQ(result, static_cast<int>(barcode.size() + card.record.size()));
        EXPECT_EQ(ErrorCode(), "00");
        if (RobustMode()) {
            // The robust reader read it: the Code 128 readers of the chain never ran.
            EXPECT_TRUE(outputLines.empty());
        }
    }
}

// Scans whose edges the robust reader does not validate alone, blurred and noisy prints with a
// wide ratio of 2: the chain misreads the first two, which robust mode does not hand on; its
// likelihood stage reads them right instead. The third the chain reads right and the robust
// reader bears out, so both modes read it.
constexpr const char* kDoubtfulDeck = R"(card: 4DDD
barcode: i2of5 7738015154 wide-ratio=2
sensor: samples-per-module=4 blur=0.6 noise=5 ink-spread=-0.2 phase=0.866 seed=8
card: 5EEE
barcode: code39 9BZ wide-ratio=2
sensor: samples-per-module=5 blur=0.6 noise=5 ink-spread=0.2 phase=0.945 seed=19 direction=reverse
card: 6FFF
barcode: i2of5 96510366 wide-ratio=2
sensor: samples-per-module=5 blur=0.6 noise=5 ink-spread=0.2 phase=0.146 seed=4
)";

TEST_F(ReaderModeTest, RobustModeHandsOnNoReadingOfTheChainThatTheRobustReaderDoesNotBearOut) {
    UseDeck(kDoubtfulDeck);
    BringOnline();

    struct DoubtfulCard {
        const char* format;
        std::string record;
        std::string chainText;   // spec mode: what the reader it replaces reads
        std::string robustText;  // robust mode
    };
    const DoubtfulCard cards[] = {
        {"f 2 030 005 02 10/", "4DDD", "7738045154", "7738015154"},
        {"f 3 030 005 02 03/", "5EEE", "9BW", "9BZ"},
        {"f 2 030 005 02 08/", "6FFF", "96510366", "96510366"},
    };
    for (const DoubtfulCard& card : cards) {
        SCOPED_TRACE(card.format);
        ASSERT_EQ(DownLoadFormatFile(card.format), KESVAR_OK);
        std::vector<char> buffer(KESVAR_RECORD_SIZE + 64, '\0');
        const int result = ReadOneCard(1, 512, buffer.data());
        const std::string barcode = RobustMode() ? card.robustText : card.chainText;
        EXPECT_EQ(std::string(buffer.data()), barcode + card.record);
        EXPECT_EQ(result, static_cast<int>(barcode.size() + card.record.size()));
        EXPECT_EQ(ErrorCode(), "00");
    }
}

TEST_F(ReaderModeTest, ACleanScanReadsTheSameInBothModes) {
    UseDeck("card: 7ABC\nbarcode: code128 202400000024\n");
    BringOnline();
    ASSERT_EQ(DownLoadFormatFile("T/f 1 030 005 02 12/"), KESVAR_OK);
    std::vector<char> buffer(KESVAR_RECORD_SIZE + 64, '\0');
    EXPECT_EQ(ReadOneCard(1, 512, buffer.data()), 16);
    EXPECT_EQ(std::string(buffer.data()), "7202400000024ABC");
}

}  // namespace
}  // namespace kesvar::testing

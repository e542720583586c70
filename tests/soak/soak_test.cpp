// Cards with barcodes read with ReadOneCard while the reader injects a seeded random link
// fault into about one card in three: a garbled echo or reply, silence, a refusal, a short or
// over-long record, a bad count field, on any command of the card. Every read must deliver
// exactly the card's barcode and record or report its failure; a card without a fault right
// after a faulted one must read again (the link recovers); no card is delivered twice and none
// is skipped unless a failure was reported for it.
//
// KESVAR_SOAK_CARDS (default 300) and KESVAR_SOAK_SEED (default 1) size and seed the run; the
// counts are printed at the end. KESVAR_BARCODE_READER=robust runs it with the robust reader.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "barcode/recognition.h"
#include "kesvar.h"
#include "kesvar_emulator/card_deck.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using emu::FaultKind;

constexpr int kBarcodeLength = 12;
constexpr const char* kBarcodeFormat = "f 1 030 005 02 12/";
constexpr const char* kBarcodeFailure = "............";  // the field when no reading was accepted

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// A small generator of its own, the same on every platform (splitmix64).
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

// Card n: the sheet type, its number in six digits, then answers of a varying count (every
// fifth card with a zero byte among them); the barcode is "2024" and the number in eight
// digits.
emu::Card MakeCard(int n, Random& random) {
    emu::Card card;
    card.number = n;
    char number[16];
    std::snprintf(number, sizeof number, "%06d", n);
    card.record = std::string("1") + number;
    const int answers = 10 + random.Below(190);
    for (int i = 0; i < answers; ++i) card.record += "ABCD-*"[random.Below(6)];
    if (n % 5 == 0) card.record[8] = '\0';  // records may hold any byte
    char barcode[16];
    std::snprintf(barcode, sizeof barcode, "2024%08d", n);
    card.barcode = emu::PrintedBarcode{.symbology = emu::Symbology::Code128, .content = barcode};
    return card;
}

// The commands of ReadOneCard and the faults that each can meet. Reply 2 exists for the card
// feed (the card has been fed) and the card read (the record's trailer) only.
struct FaultChoice {
    FaultKind kind;
    const char* name;
    std::vector<const char*> commands;
};
const std::vector<FaultChoice>& FaultChoices() {
    static const std::vector<FaultChoice> choices = {
        {FaultKind::GarbledEcho, "garbled-echo", {"R", "r", "PR", "-"}},
        {FaultKind::GarbledReply, "garbled-reply", {"R", "r", "PR", "-"}},
        {FaultKind::ShortReply, "short-reply", {"R", "r", "PR", "-"}},
        {FaultKind::Silence, "silence", {"R", "r", "PR", "-"}},
        {FaultKind::Refuse, "refuse", {"R", "r", "PR", "-"}},
        {FaultKind::ShortRecord, "short-record", {"r", "PR"}},
        {FaultKind::LongRecord, "long-record", {"r"}},
        {FaultKind::BadCount, "bad-count", {"r", "PR"}},
    };
    return choices;
}

emu::Fault DrawFault(Random& random, std::size_t& choiceIndex) {
    choiceIndex = static_cast<std::size_t>(random.Below(static_cast<int>(FaultChoices().size())));
    const FaultChoice& choice = FaultChoices()[choiceIndex];
    emu::Fault fault;
    fault.kind = choice.kind;
    fault.command = choice.commands[static_cast<std::size_t>(
        random.Below(static_cast<int>(choice.commands.size())))];
    fault.nth = 1;
    const bool twoReplies = fault.command == "R" || fault.command == "r";
    fault.reply = twoReplies ? 1 + random.Below(2) : 1;
    static const std::array<const char*, 4> codes = {"03", "06", "16", "07"};
    fault.code = codes[static_cast<std::size_t>(random.Below(4))];
    // Counts that do not parse, that announce fewer bytes than sent, and more.
    static const std::array<const char*, 5> counts = {"0x12", "0005", "9999", "  12", "0000"};
    fault.count = counts[static_cast<std::size_t>(random.Below(5))];
    fault.bytes = 2049 + static_cast<std::size_t>(random.Below(500));
    return fault;
}

// The barcode field that the recognition gives for the card's own samples, decoded apart from
// the library's state, in the reader mode the library was loaded with (KESVAR_BARCODE_READER):
// the text, padded with the failure dots to the field.
std::string FieldDecodedFrom(const std::string& samples) {
    static const BarcodeReaderMode mode =
        BarcodeReaderModeFromText(std::getenv("KESVAR_BARCODE_READER"))
            .value_or(BarcodeReaderMode::Spec);
    const auto bytes = reinterpret_cast<const unsigned char*>(samples.data());
    const RawWave wave(bytes, bytes + samples.size());
    std::string field =
        RecognizeWave(
            wave, kCode128, kBarcodeLength, PatternSymbolsOf(kCode128), [](bool) {}, mode)
            .text;
    field.resize(kBarcodeLength, '.');
    return field;
}

enum class Delivery { Exact, BarcodeNotRead, BarcodeMisread, Wrong };

// What a successful ReadOneCard delivered for the card fed: its barcode field and its record
// byte for byte and a zero behind them. The field is the card's barcode, the failure text, or
// the text that the recognition gives for the card's samples on their own (a misreading of the
// barcode chain on a waveform that the link delivered intact). The failure text on a card
// that the recognition reads on its own, on a read without a fault, would be a reading lost
// by the library.
Delivery Classify(const std::string& got, bool terminated, const emu::Card* fed,
                  const std::string& samples, bool faulted) {
    if (!fed || !terminated || got.size() != kBarcodeLength + fed->record.size() ||
        got.substr(kBarcodeLength) != fed->record) {
        return Delivery::Wrong;
    }
    const std::string field = got.substr(0, kBarcodeLength);
    if (field == fed->barcode->content) return Delivery::Exact;
    const std::string alone = FieldDecodedFrom(samples);
    if (field == kBarcodeFailure && (faulted || alone != fed->barcode->content)) {
        return Delivery::BarcodeNotRead;
    }
    return field == alone ? Delivery::BarcodeMisread : Delivery::Wrong;
}

struct SoakCounts {
    int cards = 0;                // cards in the deck
    int reads = 0;                // ReadOneCard calls
    std::size_t exchanges = 0;    // commands the reader received
    int delivered = 0;            // reads that returned the card's exact record and barcode
    int barcodeNotRead = 0;       // of those, with the failure text in the barcode field
    int barcodeNotReadClean = 0;  // of those, on a read without a fault
    // Reads whose record was exact and whose barcode field holds another text, which the
    // recognition also gives for the card's samples on their own: a misreading of the
    // barcode chain on an undamaged waveform, not of the link.
    int barcodeMisread = 0;
    int failed = 0;                 // reads that reported a failure (result 0)
    int failedWithoutCode = 0;      // of those, with "00" from OmrGetError
    std::array<int, 8> injected{};  // faults that met their command, by kind
    int recoveries = 0;             // cards without a fault, read exactly right after a faulted one
    int notRecovered = 0;           // cards without a fault that did not read exactly
    int wrongRecords = 0;           // a wrong, cut or repeated record delivered as success
    int skippedUntold = 0;          // cards passed over without a failure reported for them
    int offline = 0;                // reads that found the library off line
};

class SoakTest : public ReaderTest {
protected:
    SoakCounts Run(int cards, std::uint64_t seed) {
        SoakCounts counts;
        counts.cards = cards;
        Random random{seed};
        auto reader = std::make_shared<emu::MarkReader>();
        reader->Settings().seed = seed;
        std::vector<emu::Card> deck;
        for (int n = 1; n <= cards; ++n) {
            deck.push_back(MakeCard(n, random));
            reader->AddCard(deck.back());
        }
        emu.SetReader(reader);
        BringOnline();
        EXPECT_EQ(DownLoadFormatFile(kBarcodeFormat), KESVAR_OK);

        int lastDelivered = 0;      // the number of the card delivered last
        int failuresSinceLast = 0;  // failures reported since then
        bool previousFaulted = false;
        std::vector<char> result(KESVAR_RECORD_SIZE + kBarcodeLength);
        while (reader->CardsLeft() > 0 && counts.reads < 3 * cards) {
            ++counts.reads;
            const bool faulted = random.Below(3) == 0;
            std::size_t choice = 0;
            emu::Fault fault;
            if (faulted) {
                fault = DrawFault(random, choice);
                reader->AddFault(fault);
            }
            const std::size_t commandsBefore = reader->Commands().size();
            const int fedBefore = reader->CardsFed();

            std::fill(result.begin(), result.end(), '\x7F');
            const std::int32_t received = ReadOneCard(1, 512, result.data());

            bool struck = false;
            for (std::size_t i = commandsBefore; faulted && i < reader->Commands().size(); ++i) {
                struck = struck || reader->Commands()[i].starts_with(fault.command);
            }
            if (struck) ++counts.injected[choice];
            reader->ClearFaults();
            const emu::Card* fed = reader->CardsFed() > fedBefore ? reader->CurrentCard() : nullptr;

            bool exact = false;
            if (received < 0) {
                ++counts.offline;
                EXPECT_EQ(OmrInit(0), KESVAR_OK);
            } else if (received == 0) {
                ++counts.failed;
                ++failuresSinceLast;
                if (ErrorCode() == "00") ++counts.failedWithoutCode;
            } else {
                const std::string got(result.data(), static_cast<std::size_t>(received));
                const bool terminated =
                    static_cast<std::size_t>(received) < result.size() && result[received] == '\0';
                const Delivery delivery =
                    Classify(got, terminated, fed, reader->BarcodeSamples(), struck);
                exact = delivery != Delivery::Wrong;
                if (delivery == Delivery::Exact) ++counts.delivered;
                if (delivery == Delivery::BarcodeNotRead) {
                    ++counts.delivered;
                    ++counts.barcodeNotRead;
                    if (!struck) ++counts.barcodeNotReadClean;
                }
                if (delivery == Delivery::BarcodeMisread) ++counts.barcodeMisread;
                if (exact) {
                    // Cards come in deck order: a card delivered before, or one skipped
                    // without a failure reported for it, is a fault.
                    if (fed->number <= lastDelivered) ++counts.wrongRecords;
                    if (fed->number - lastDelivered - 1 > failuresSinceLast) {
                        ++counts.skippedUntold;
                    }
                    lastDelivered = fed->number;
                    failuresSinceLast = 0;
                } else {
                    ++counts.wrongRecords;
                    ADD_FAILURE() << "read " << counts.reads << " delivered " << received
                                  << " bytes that are not card " << (fed ? fed->number : 0)
                                  << (struck ? " after " + fault.Describe() : std::string())
                                  << ": \"" << got.substr(0, 40) << "\"";
                }
            }
            if (!struck) {
                if (exact && previousFaulted) ++counts.recoveries;
                if (!exact) {
                    ++counts.notRecovered;
                    ADD_FAILURE() << "read " << counts.reads << " without a fault failed ("
                                  << ErrorCode() << ")";
                }
            }
            previousFaulted = struck;
            emu.ClearCalls();
            waits.clear();
        }
        counts.exchanges = reader->Commands().size();
        return counts;
    }
};

void Print(const SoakCounts& c) {
    std::printf("soak: %d cards, %d reads, %zu exchanges\n", c.cards, c.reads, c.exchanges);
    std::printf(
        "soak: delivered exactly %d, of them with the barcode not read %d (%d on reads "
        "without a fault); barcode misread by the recognition %d\n",
        c.delivered, c.barcodeNotRead, c.barcodeNotReadClean, c.barcodeMisread);
    std::printf("soak: failures reported %d (%d with the code 00), off line %d\n", c.failed,
                c.failedWithoutCode, c.offline);
    int total = 0;
    for (std::size_t i = 0; i < c.injected.size(); ++i) {
        std::printf("soak: injected %-14s %d\n", FaultChoices()[i].name, c.injected[i]);
        total += c.injected[i];
    }
    std::printf(
        "soak: faults injected %d, recoveries %d, not recovered %d, wrong records %d, "
        "skipped untold %d\n",
        total, c.recoveries, c.notRecovered, c.wrongRecords, c.skippedUntold);
}

TEST_F(SoakTest, EveryCardReadExactlyOrItsFailureReportedUnderRandomLinkFaults) {
    const int cards = static_cast<int>(Setting("KESVAR_SOAK_CARDS", 300));
    const SoakCounts counts = Run(cards, Setting("KESVAR_SOAK_SEED", 1));
    Print(counts);

    EXPECT_EQ(counts.wrongRecords, 0);
    EXPECT_EQ(counts.skippedUntold, 0);
    EXPECT_EQ(counts.notRecovered, 0);
    EXPECT_EQ(counts.offline, 0);
    EXPECT_EQ(counts.failedWithoutCode, 0);
    // Every kind met its command, and the reads after them recovered.
    for (std::size_t i = 0; i < counts.injected.size(); ++i) {
        EXPECT_GT(counts.injected[i], 0) << FaultChoices()[i].name;
    }
    EXPECT_GT(counts.recoveries, 0);
    EXPECT_EQ(counts.delivered + counts.barcodeMisread + counts.failed, counts.reads);
}

}  // namespace
}  // namespace kesvar::testing

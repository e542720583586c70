// The card commands: "R" feeds the next card of the hopper, a card-read command with numbers
// sends the current card's record, one without numbers the reader's status, and "PR/" the
// samples of the current card's barcode.
#include "barcode/random.h"
#include "kesvar_emulator/mark_reader.h"
#include "reader/reply.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

constexpr std::size_t kLongestRecord = 10000;  // a four-digit length field: L + 1 bytes
constexpr std::size_t kMostCounted = 9999;
constexpr const char* kNoCard = "16";

}  // namespace

std::string CardBarcodeSamples(const Card& card, std::uint64_t readerSeed) {
    if (!card.barcode) return "";
    const BarcodeElements elements =
        Encode(card.barcode->symbology, card.barcode->content, card.barcode->wideRatio);
    if (!elements.Ok()) return "";
    SensorSettings sensor = card.sensor;
    if (!card.seeded) sensor.seed = MixSeed(readerSeed, static_cast<std::uint64_t>(card.number));
    std::string samples = SampleBarcode(elements.widths, sensor);
    if (samples.size() > kMostCounted) samples.resize(kMostCounted);
    return samples;
}

void MarkReader::AnswerFeed(Reply& reply) {
    reply.Add(Reply::Kind::Ack, "EN");
    reply.Add(Reply::Kind::Ack, FeedCard() ? "EN" : kNoCard);
}

void MarkReader::AnswerCardRead(const std::string& command, Reply& reply) {
    const std::vector<int> numbers = text::NumbersIn(command);
    if (numbers.empty()) {
        // The status: the cards left in the hopper, as four digits.
        reply.Add(Reply::Kind::Ack, "EN");
        reply.Add(Reply::Kind::Data, text::CountField(static_cast<long long>(state.hopper.size())));
        reply.Add(Reply::Kind::Ack, "EN");
        return;
    }
    state.readArgs = {numbers[0], numbers.size() > 1 ? numbers[1] : 0};
    if (!state.current) {
        reply.Add(Reply::Kind::Ack, kNoCard);
        return;
    }
    std::string record = state.current->record;
    if (record.empty()) record.assign(1, ' ');  // a record has at least one byte: L + 1
    if (record.size() > kLongestRecord) record.resize(kLongestRecord);
    reply.countBias = -1;
    reply.Add(Reply::Kind::Ack, "EN");
    reply.Add(Reply::Kind::Count, text::CountField(static_cast<long long>(record.size()) - 1));
    reply.Add(Reply::Kind::Data, std::move(record));
    reply.Add(Reply::Kind::Ack, "EN");
}

void MarkReader::AnswerWaveform(Reply& reply) {
    reply.Add(Reply::Kind::Ack, "EN");
    reply.Add(Reply::Kind::Count, text::CountField(static_cast<long long>(state.samples.size())));
    reply.Add(Reply::Kind::Data, state.samples);
}

}  // namespace kesvar::emu

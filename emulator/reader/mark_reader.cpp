// The reader's command loop: bytes become commands at each "/", every command is echoed and
// answered by its class (the first character that is not a blank), and a fault may change
// the answer. Format and firmware downloads are modes of their own.
#include "kesvar_emulator/mark_reader.h"

#include <utility>

#include "barcode/random.h"
#include "reader/reply.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

constexpr std::uint64_t kFaultStream = 0xFA17'0000'0000;
constexpr std::uint64_t kBlockStream = 0xB10C'0000'0000;

using text::IsDigit;

std::string_view WithoutLeadingBlanks(std::string_view command) {
    while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
    return command;
}

// Commands that move a card: "R" and the test pass "I 3".
bool FeedsACard(std::string_view command) {
    const std::string_view body = WithoutLeadingBlanks(command);
    if (body.starts_with("R")) return true;
    const std::vector<int> numbers = text::NumbersIn(body);
    return body.starts_with("I") && !numbers.empty() && numbers.front() == 3;
}

std::vector<ArmedFault> Arm(const std::vector<Fault>& faults) {
    std::vector<ArmedFault> armed;
    for (const auto& fault : faults) armed.push_back({fault, 0});
    return armed;
}

}  // namespace

MarkReader::MarkReader() : MarkReader(ReaderSettings{}) {}

MarkReader::MarkReader(ReaderSettings readerSettings) : settings(std::move(readerSettings)) {
    SetVersionRecord(settings.versionRecord);
}

void MarkReader::Receive(std::string_view fromHost, std::string& toHost) {
    for (char c : fromHost) {
        if (state.mode == Mode::Firmware) {
            FirmwareByte(c, toHost);
        } else {
            NormalByte(c, toHost);
        }
    }
}

void MarkReader::NormalByte(char c, std::string& toHost) {
    pending += c;
    if (c != '/') return;
    const std::string command = std::move(pending);
    pending.clear();
    HandleCommand(command, toHost);
}

void MarkReader::Idle(std::string& toHost) {
    if (state.mode == Mode::Firmware) FinishFirmware(toHost);
}

std::uint64_t MarkReader::TakeBusyUs() { return std::exchange(busyUs, 0); }

void MarkReader::HandleCommand(const std::string& command, std::string& toHost) {
    commands.push_back(command);
    busyUs += settings.processingUs;
    const ArmedFault* armed = PickFault(command);
    Reply reply;
    if (armed && StopsCommand(armed->fault)) {
        const State before = state;  // the answer is made, but the command is not done
        Answer(command, reply);
        state = before;
    } else {
        Answer(command, reply);
    }
    if (armed) ApplyFault(armed->fault, reply);
    toHost += reply.Bytes();
}

// Every fault whose command matches counts the command; the first one that strikes is used.
ArmedFault* MarkReader::PickFault(const std::string& command) {
    ArmedFault* struck = nullptr;
    auto consider = [&](ArmedFault& armed) {
        const Fault& fault = armed.fault;
        if (command.compare(0, fault.command.size(), fault.command) != 0) return;
        ++armed.seen;
        if (fault.nth != 0 && armed.seen != fault.nth) return;
        if (fault.rate < 1.0 && SeededRandom(NextRandom()).Uniform() >= fault.rate) return;
        if (!struck) struck = &armed;
    };
    for (auto& armed : faults) consider(armed);
    // A card's faults belong to the card in the reader, not to the command that feeds the next.
    if (!FeedsACard(command) || state.mode == Mode::Format) {
        for (auto& armed : state.cardFaults) consider(armed);
    }
    return struck;
}

void MarkReader::Answer(const std::string& command, Reply& reply) {
    reply.Add(Reply::Kind::Echo, command);
    if (state.mode == Mode::Format) return AnswerFormatMode(command, reply);
    const std::string_view body = WithoutLeadingBlanks(command);
    if (body.starts_with("ONLINE")) return AnswerOnline(reply);
    if (body.starts_with("PR")) return AnswerWaveform(reply);
    const char type = body.empty() ? '/' : body.front();
    if (type == 'r' || IsDigit(type)) return AnswerCardRead(command, reply);
    switch (type) {
        case 'R':
            return AnswerFeed(reply);
        case 'S':
            return AnswerStartFormat(reply);
        case 'A':
            return AnswerStartFirmware(reply);
        case 'I':
            return AnswerTestCommand(command, reply);
        case 'V':
            return AnswerWriteVersion(command, reply);
        case 'v':
            return AnswerReadVersion(reply);
        case 'H':
        case 'Q':
        case 'Y':
        case '-':
            reply.Add(Reply::Kind::Ack, "EN");  // one reply
            return;
        default:
            reply.Add(Reply::Kind::Ack, "EN");  // on receipt
            reply.Add(Reply::Kind::Ack, "EN");  // when done
    }
}

void MarkReader::AnswerOnline(Reply& reply) {
    // The greeting brings the reader back to its ordinary commands from any download.
    state.mode = Mode::Normal;
    state.firmwarePairStart.reset();
    reply.Add(Reply::Kind::Ack, "EN");
}

void MarkReader::LoadDeck(const CardDeck& deck) {
    state.hopper.assign(deck.cards.begin(), deck.cards.end());
    for (const auto& fault : deck.faults) AddFault(fault);
    if (deck.seed) settings.seed = *deck.seed;
}

void MarkReader::AddCard(Card card) {
    if (card.number == 0) card.number = state.cardsFed + static_cast<int>(state.hopper.size()) + 1;
    state.hopper.push_back(std::move(card));
}

void MarkReader::AddFault(Fault fault) { faults.push_back({std::move(fault), 0}); }

void MarkReader::ClearFaults() {
    faults.clear();
    state.cardFaults.clear();
}

void MarkReader::RefuseFormatCommand(std::string prefix, std::string code) {
    Fault fault;
    fault.kind = FaultKind::Refuse;
    fault.command = std::move(prefix);
    fault.code = std::move(code);
    AddFault(std::move(fault));
}

std::uint64_t MarkReader::NextRandom() {
    return MixSeed(MixSeed(settings.seed, kFaultStream), ++faultDraws);
}

std::uint64_t MarkReader::BlockSeed() {
    return MixSeed(settings.seed, kBlockStream + ++state.blockReadings);
}

bool MarkReader::FeedCard() {
    busyUs += settings.cardFeedUs;
    if (state.hopper.empty()) {
        state.current.reset();
        state.samples.clear();
        state.cardFaults.clear();
        return false;
    }
    state.current = std::move(state.hopper.front());
    state.hopper.pop_front();
    ++state.cardsFed;
    state.fed.push_back(*state.current);
    state.samples = CardBarcodeSamples(*state.current, settings.seed);
    state.cardFaults = Arm(state.current->faults);
    return true;
}

}  // namespace kesvar::emu

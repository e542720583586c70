// What each fault does to an answer.
#include <algorithm>

#include "reader/reply.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

constexpr long long kMostCounted = 9999;  // a four-digit count field

using Part = Reply::Part;
using Kind = Reply::Kind;

// The part of the kind, the n-th of them (from 1), or end.
std::vector<Part>::iterator Find(Reply& reply, Kind kind, int n = 1) {
    // The kind is tested first, so only matching parts count n down: in Echo, Ack, Ack with n = 2,
    // the second Ack is found.
    return std::find_if(reply.parts.begin(), reply.parts.end(),
                        [&](const Part& part) { return part.kind == kind && --n == 0; });
}

// The iterator must point at a part, never at end, because part + 1 is formed from it.
void DropAfter(Reply& reply, std::vector<Part>::iterator part) {
    reply.parts.erase(part + 1, reply.parts.end());
}

}  // namespace

std::string Reply::Bytes() const {
    std::string out;
    for (const auto& part : parts) out += part.bytes;
    return out;
}

// For these two kinds HandleCommand restores the state it saved before building the answer.
bool StopsCommand(const Fault& fault) {
    return fault.kind == FaultKind::Silence || fault.kind == FaultKind::Refuse;
}

void ApplyFault(const Fault& fault, Reply& reply) {
    // Erasing parts invalidates this iterator, so each case compares against it before it drops
    // anything.
    const auto end = reply.parts.end();
    switch (fault.kind) {
        case FaultKind::Silence:
            reply.parts.clear();
            break;
        case FaultKind::GarbledEcho:
            if (auto echo = Find(reply, Kind::Echo); echo != end && !echo->bytes.empty()) {
                // The substitute differs from the original byte even when the command starts with
                // "#", and the echo keeps its length.
                echo->bytes[0] = echo->bytes[0] == '#' ? '$' : '#';
            }
            break;
        case FaultKind::GarbledReply:
            // Still two bytes, so the parts that follow keep their positions in the stream.
            if (auto ack = Find(reply, Kind::Ack, fault.reply); ack != end) ack->bytes = "E#";
            break;
        case FaultKind::ShortReply:
            if (auto ack = Find(reply, Kind::Ack, fault.reply); ack != end) {
                ack->bytes.resize(1);
                DropAfter(reply, ack);
            }
            break;
        case FaultKind::Refuse:
            if (auto ack = Find(reply, Kind::Ack, fault.reply); ack != end) {
                // The echo and any earlier replies still go out; the code takes the place of the
                // chosen one and ends the answer.
                ack->bytes = fault.code;
                DropAfter(reply, ack);
            }
            break;
        case FaultKind::ShortRecord:
            if (auto data = Find(reply, Kind::Data); data != end) {
                // The count field sent earlier keeps the full length: 81 bytes become 40 under an
                // unchanged count.
                data->bytes.resize(data->bytes.size() / 2);
                DropAfter(reply, data);
            }
            break;
        case FaultKind::LongRecord: {
            auto data = Find(reply, Kind::Data);
            auto count = Find(reply, Kind::Count);
            if (data == end || count == end) break;
            // The count field still holds the length: at most 9999.
            const long long bias = reply.countBias;
            // With a bias of -1 the data may reach 10000 bytes, which is counted as 9999.
            const auto most = static_cast<std::size_t>(kMostCounted - bias);
            // The record is never shortened, only filled up with "0": 81 bytes, a bias of -1 and a
            // fault of 200 give 200 bytes and the count "0199".
            data->bytes.resize(std::max(data->bytes.size(), std::min(fault.bytes, most)), '0');
            const long long counted = static_cast<long long>(data->bytes.size()) + bias;
            count->bytes = text::CountField(counted);
            break;
        }
        case FaultKind::BadCount:
            if (auto count = Find(reply, Kind::Count); count != end) count->bytes = fault.count;
            break;
    }
}

}  // namespace kesvar::emu

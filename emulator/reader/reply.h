// The reader's answer to one command, in its parts, so that a fault can change one of them.
#pragma once

#include <string>
#include <vector>

#include "kesvar_emulator/faults.h"

namespace kesvar::emu {

struct Reply {
    enum class Kind {
        Echo,   // the command as received
        Ack,    // a two-byte reply: "EN", an error code, 0xFC 0xFC, 0xFF 0xFF, "RD", ...
        Count,  // a four-digit count field
        Data,   // a record, samples, a status or the version record
    };
    struct Part {
        Kind kind;
        std::string bytes;
    };

    std::vector<Part> parts;
    int countBias = 0;  // count field = data bytes + bias (a record's L is its length - 1)

    void Add(Kind kind, std::string bytes) { parts.push_back({kind, std::move(bytes)}); }
    std::string Bytes() const;
};

// Whether the reader leaves the command undone under the fault.
bool StopsCommand(const Fault& fault);
// Changes the answer as the fault says; a fault that concerns a part the answer does not
// have changes nothing.
void ApplyFault(const Fault& fault, Reply& reply);

}  // namespace kesvar::emu

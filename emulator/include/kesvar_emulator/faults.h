// Faults that the emulated reader injects into its answers: on the n-th matching command,
// or at random with a seeded rate.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kesvar_emulator/reader_model.h"

namespace kesvar::emu {

enum class FaultKind {
    GarbledEcho,   // the echo comes back with its first byte changed; the command is done
    GarbledReply,  // a reply is "E#", neither "EN" nor two digits; the command is done
    ShortReply,    // a reply stops after its first byte, and nothing follows
    Silence,       // nothing at all comes back, and the command is not done
    Refuse,        // a reply is the fault's code, nothing follows, and the command is not done
    ShortRecord,   // the record or sample data stops half way, and nothing follows
    LongRecord,    // the record is padded to the fault's byte count (beyond 2048)
    BadCount,      // the four-digit count field is replaced by the fault's four bytes
};

struct KESVAR_EMULATOR_API Fault {
    FaultKind kind = FaultKind::Silence;
    std::string command;         // applies to commands that begin with this text; "" = every one
    int nth = 0;                 // only the n-th matching command (from 1); 0 = every one
    double rate = 1.0;           // the chance that it strikes a matching command
    std::string code = "06";     // Refuse: the two digits sent
    int reply = 1;               // GarbledReply, ShortReply, Refuse: the first, second ... reply
    std::string count = "0x12";  // BadCount: the four bytes sent as the count
    std::size_t bytes = 2100;    // LongRecord: the record bytes sent (L + 1)

    // The fault as text in the form that ParseFaults reads.
    std::string Describe() const;
};

// A fault with the number of matching commands it has seen.
struct KESVAR_EMULATOR_API ArmedFault {
    Fault fault;
    int seen = 0;
};

struct KESVAR_EMULATOR_API FaultList {
    std::vector<Fault> faults;
    std::string error;  // "" when the text was read

    bool Ok() const { return error.empty(); }
};

// Faults separated by ";" or line ends, each a kind and settings:
//   "refuse code=16 command=R nth=2; silence rate=0.05; bad-count command=PR"
KESVAR_EMULATOR_API FaultList ParseFaults(std::string_view text);
KESVAR_EMULATOR_API FaultList ParseFault(std::string_view text);  // exactly one

}  // namespace kesvar::emu

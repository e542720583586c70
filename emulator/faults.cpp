// Fault texts: "kind key=value ...", several parted by ";" or line ends.
#include <array>

#include "kesvar_emulator/faults.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

struct KindName {
    FaultKind kind;
    std::string_view name;
};

// Parsing and describing both use this table, so a kind missing here can't be written in a fault
// text and describes itself as an empty name.
constexpr std::array<KindName, 8> kKinds = {{
    {FaultKind::GarbledEcho, "garbled-echo"},
    {FaultKind::GarbledReply, "garbled-reply"},
    {FaultKind::ShortReply, "short-reply"},
    {FaultKind::Silence, "silence"},
    {FaultKind::Refuse, "refuse"},
    {FaultKind::ShortRecord, "short-record"},
    {FaultKind::LongRecord, "long-record"},
    {FaultKind::BadCount, "bad-count"},
}};

constexpr std::size_t kLongestRecord = 10000;  // a four-digit length field: L + 1 bytes
// A long record must exceed this size, so 2049 is the smallest value accepted for "bytes".
constexpr std::size_t kRecordBuffer = 2048;

std::string_view NameOf(FaultKind kind) {
    for (const auto& entry : kKinds) {
        if (entry.kind == kind) return entry.name;
    }
    return "";
}

// The kinds for which "reply" is a valid key; Describe uses the same test, so it doesn't print a
// key that SetKey would reject.
bool TakesReply(FaultKind kind) {
    return kind == FaultKind::GarbledReply || kind == FaultKind::ShortReply ||
           kind == FaultKind::Refuse;
}

bool IsTwoDigits(std::string_view code) { return code.size() == 2 && text::AllDigits(code); }

// Sets one key of the fault; returns an error text or "".
std::string SetKey(Fault& fault, std::string_view key, std::string_view value) {
    std::string bytes, error;
    std::uint64_t number = 0;
    // The keys command, nth and rate fit every kind. The others also test fault.kind, so the kind
    // must be set before the first call; a key of another kind falls through to the last branch.
    if (key == "command") {
        if (!text::Unescape(value, bytes, error)) return error;
        fault.command = bytes;
    } else if (key == "nth") {
        // The upper bound keeps the number within an int for the cast below.
        if (!text::ParseUnsigned(value, number) || number < 1 || number > 1'000'000'000) {
            return "nth must be a whole number from 1";
        }
        fault.nth = static_cast<int>(number);
    } else if (key == "rate") {
        // Written as a negated range so that a NaN, which fails both comparisons, is rejected too.
        if (!text::ParseNumber(value, fault.rate) || !(fault.rate >= 0 && fault.rate <= 1)) {
            return "rate must be a number from 0 to 1";
        }
    } else if (key == "code" && fault.kind == FaultKind::Refuse) {
        if (!IsTwoDigits(value)) return "code must be two digits";
        fault.code = value;
    } else if (key == "reply" && TakesReply(fault.kind)) {
        if (!text::ParseUnsigned(value, number) || number < 1 || number > 9) {
            return "reply must be a number from 1 to 9";
        }
        fault.reply = static_cast<int>(number);
    } else if (key == "count" && fault.kind == FaultKind::BadCount) {
        if (!text::Unescape(value, bytes, error)) return error;
        // Counted after unescaping, so an escaped byte counts as one, however many characters it
        // takes in the text.
        if (bytes.size() != 4) return "count must be four bytes";
        fault.count = bytes;
    } else if (key == "bytes" && fault.kind == FaultKind::LongRecord) {
        if (!text::ParseUnsigned(value, number) || number <= kRecordBuffer ||
            number > kLongestRecord) {
            return "bytes must lie from 2049 to 10000";
        }
        fault.bytes = static_cast<std::size_t>(number);
    } else {
        return "'" + std::string(key) + "' is not a setting of " + std::string(NameOf(fault.kind));
    }
    return "";
}

}  // namespace

// Writes the fault in the form ParseFault reads, leaving out nth, rate and reply at their
// defaults. A refuse fault with code 12, reply 2 and no other settings gives "refuse code=12
// reply=2".
std::string Fault::Describe() const {
    std::string out(NameOf(kind));
    if (!command.empty()) out += " command=" + text::Escape(command);
    if (nth != 0) out += " nth=" + std::to_string(nth);
    if (rate != 1.0) {
        char number[32];
        // %g drops trailing zeros, so 0.5 prints as "0.5", but it keeps only six significant
        // digits.
        std::snprintf(number, sizeof number, "%g", rate);
        out += std::string(" rate=") + number;
    }
    if (kind == FaultKind::Refuse) out += " code=" + code;
    if (TakesReply(kind) && reply != 1) out += " reply=" + std::to_string(reply);
    if (kind == FaultKind::BadCount) out += " count=" + text::Escape(count);
    if (kind == FaultKind::LongRecord) out += " bytes=" + std::to_string(bytes);
    return out;
}

// The first word names the kind and each later word sets one key. On an error the fault list stays
// empty; on success it holds exactly one fault.
FaultList ParseFault(std::string_view line) {
    FaultList out;
    const std::vector<std::string_view> words = text::Words(line);
    if (words.empty()) {
        out.error = "empty fault";
        return out;
    }
    // Keys that the text doesn't mention keep the defaults of Fault.
    Fault fault;
    bool known = false;
    for (const auto& entry : kKinds) {
        if (entry.name == words[0]) {
            fault.kind = entry.kind;
            known = true;
        }
    }
    if (!known) {
        out.error = "unknown fault '" + std::string(words[0]) +
                    "' (garbled-echo, garbled-reply, short-reply, silence, refuse, "
                    "short-record, long-record, bad-count)";
        return out;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Splits at the first "=", so a value may itself contain one. A key given twice keeps its
        // last value.
        const std::size_t equals = words[i].find('=');
        if (equals == std::string_view::npos) {
            out.error = "'" + std::string(words[i]) + "' is not key=value";
            return out;
        }
        const std::string error =
            SetKey(fault, words[i].substr(0, equals), words[i].substr(equals + 1));
        if (!error.empty()) {
            // The kind is put in front so that the message shows which fault of a longer list is
            // wrong.
            out.error = std::string(words[0]) + ": " + error;
            return out;
        }
    }
    out.faults.push_back(fault);
    return out;
}

// Parts are split before any unescaping, so a ";" meant as part of a value has to be written as an
// escape.
FaultList ParseFaults(std::string_view text) {
    FaultList out;
    std::size_t start = 0;
    // For "silence;refuse" (14 characters) the parts start at 0 and 8; then start becomes 15 and
    // the loop ends. The <= also admits the empty part after a final separator, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(";\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text::Trim(text.substr(start, end - start));
        // Blank parts are passed over here because ParseFault reports them as errors; an empty
        // text therefore gives an empty list without an error.
        if (!part.empty()) {
            FaultList one = ParseFault(part);
            // The first bad part ends the parse, and its result carries only the error: faults
            // already read are not returned.
            if (!one.Ok()) return one;
            // front() is valid because a successful ParseFault returns one fault.
            out.faults.push_back(one.faults.front());
        }
        start = end + 1;
    }
    return out;
}

}  // namespace kesvar::emu

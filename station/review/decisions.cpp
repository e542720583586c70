/*
 * Replays a list of review decisions over copies of a batch's sheets and works out where each
 * sheet then stands. ApplyDecisions puts every decision through CheckDecision, writes corrections
 * into its copies and sets accepts and rejects aside as verdicts. FindReasons then judges the
 * corrected sheets that were not rejected, and a verdict outranks whatever state the findings
 * would give. CheckDecision is given the sheets as they were read, so an earlier correction has no
 * say in whether a later one is taken.
 */
#include "decisions.h"

#include <algorithm>

namespace kesvar::station {
namespace {

const BatchSheet* FindSheet(const std::vector<BatchSheet>& sheets, int number) {
    for (const BatchSheet& sheet : sheets) {
        if (sheet.number == number) return &sheet;
    }
    return nullptr;
}

// Space to tilde. Bytes from 0x80 up fail with either kind of char: signed they are negative,
// unsigned they lie above the range.
bool Printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string CheckBarcode(const BatchSheet& sheet, const std::string& text) {
    if (!sheet.barcode) return "the card format has no barcode field";
    if (sheet.outcome != SheetOutcome::Stored) return "the sheet has no record to correct";
    // A correction has to fill the field exactly, so the barcode keeps its length: where 12
    // characters were read, 11 are refused.
    if (text.size() != sheet.barcode->size()) {
        return "the barcode field holds " + std::to_string(sheet.barcode->size()) +
               " characters, not " + std::to_string(text.size());
    }
    if (!Printable(text)) return "a barcode is printable characters";
    // Apply marks a corrected barcode as decoded, so sheets corrected to dots would count as
    // sharing one barcode.
    if (text.find_first_not_of('.') == std::string::npos) return "a barcode of dots is one not read";
    return {};
}

std::string CheckAnswer(const BatchSheet& sheet, const AnswerLayout& layout, const Decision& decision) {
    if (sheet.outcome != SheetOutcome::Stored) return "the sheet has no record to correct";
    const AnswerField* field = layout.Field(decision.question);
    if (field == nullptr) {
        return "question " + std::to_string(decision.question) + " is not on the card (its format has " +
               std::to_string(layout.fields.size()) + " questions)";
    }
    // The length is tested first, so value[0] exists when it is looked up. With labels "ABCD", "B"
    // passes and "BC" does not; the blank character passes too, which lets a reviewer clear an
    // answer.
    if (decision.value.size() != 1 ||
        (field->labels.find(decision.value[0]) == std::string::npos && decision.value[0] != layout.blank)) {
        return "question " + std::to_string(decision.question) + " takes one of " + field->labels +
               " or " + std::string(1, layout.blank) + " (blank), not '" + decision.value + "'";
    }
    return {};
}

// Needs a decision that CheckDecision has passed: the field pointer and value[0] are used here
// without a test. An accept or a reject changes nothing in the sheet.
void Apply(BatchSheet& sheet, const AnswerLayout& layout, const Decision& decision) {
    if (decision.kind == DecisionKind::CorrectBarcode) {
        sheet.barcode = decision.value;
        // Without this the rules would still report the barcode as not decoded, and would leave it
        // out when they look for sheets that share one.
        sheet.barcodeOk = true;
    } else if (decision.kind == DecisionKind::CorrectAnswer) {
        const AnswerField& field = *layout.Field(decision.question);
        // A record may be shorter than its format. With 2 bytes and a field at offset 4 it grows
        // to 5, and the gap at offsets 2 and 3 is filled with blanks.
        if (sheet.record.size() <= field.offset) sheet.record.resize(field.offset + 1, layout.blank);
        sheet.record[field.offset] = decision.value[0];
    }
}

}  // namespace

std::string CheckDecision(const std::vector<BatchSheet>& sheets, const AnswerLayout& layout,
                          const Decision& decision) {
    const BatchSheet* sheet = FindSheet(sheets, decision.sheet);
    if (sheet == nullptr) return "the batch has no sheet " + std::to_string(decision.sheet);
    switch (decision.kind) {
        case DecisionKind::CorrectBarcode:
            return CheckBarcode(*sheet, decision.value);
        case DecisionKind::CorrectAnswer:
            return CheckAnswer(*sheet, layout, decision);
        case DecisionKind::Accept:
        case DecisionKind::Reject:
            return {};
    }
    return "unknown decision";
}

const char* ReviewStateName(ReviewState state) {
    switch (state) {
        case ReviewState::Clear:
            return "clear";
        case ReviewState::Pending:
            return "pending";
        case ReviewState::Accepted:
            return "accepted";
        case ReviewState::Rejected:
            return "rejected";
    }
    return "unknown";
}

// The pointers lead into this batch's own sheets, so they hold only while it lives and its vector
// is not changed.
std::vector<const ReviewedSheet*> ReviewedBatch::Queue() const {
    std::vector<const ReviewedSheet*> queue;
    for (const ReviewedSheet& sheet : sheets) {
        if (sheet.state == ReviewState::Pending) queue.push_back(&sheet);
    }
    return queue;
}

ReviewedBatch ApplyDecisions(const std::vector<BatchSheet>& sheets, const AnswerLayout& layout,
                             const ReviewRules& rules, const std::vector<Decision>& decisions) {
    ReviewedBatch batch;
    for (const BatchSheet& sheet : sheets) batch.sheets.push_back({sheet, ReviewState::Clear, {}, false, {}});
    // The binary search in `find` depends on this order, and the header promises it to callers.
    std::sort(batch.sheets.begin(), batch.sheets.end(),
              [](const ReviewedSheet& a, const ReviewedSheet& b) { return a.sheet.number < b.sheet.number; });
    auto find = [&batch](int number) -> ReviewedSheet* {
        const auto at = std::lower_bound(
            batch.sheets.begin(), batch.sheets.end(), number,
            [](const ReviewedSheet& sheet, int wanted) { return sheet.sheet.number < wanted; });
        return at != batch.sheets.end() && at->sheet.number == number ? &*at : nullptr;
    };
    // One slot per sheet at the same index as batch.sheets, empty until an accept or reject comes.
    // A later verdict overwrites the slot, so accept then reject ends as rejected.
    std::vector<std::optional<DecisionKind>> verdicts(batch.sheets.size());
    for (std::size_t d = 0; d < decisions.size(); ++d) {
        const Decision& decision = decisions[d];
        if (!CheckDecision(sheets, layout, decision).empty()) continue;
        // `find` cannot return null here: CheckDecision has found the number in `sheets`, and the
        // copies carry the same numbers.
        ReviewedSheet& reviewed = *find(decision.sheet);
        reviewed.decisions.push_back(d);
        if (decision.kind == DecisionKind::Accept || decision.kind == DecisionKind::Reject) {
            verdicts[static_cast<std::size_t>(&reviewed - batch.sheets.data())] = decision.kind;
        } else {
            Apply(reviewed.sheet, layout, decision);
            reviewed.corrected = true;
        }
    }
    // The rules see the corrected sheets, without the rejected ones: a rejected second
    // copy of a sheet leaves the first with no barcode seen twice.
    std::vector<BatchSheet> kept;
    for (std::size_t i = 0; i < batch.sheets.size(); ++i) {
        // An empty slot also differs from Reject, so undecided sheets are kept. Accepted ones stay
        // too: if sheets 4 and 9 share a barcode and only 4 is accepted, 9 is still pending
        // because of it.
        if (verdicts[i] != DecisionKind::Reject) kept.push_back(batch.sheets[i].sheet);
    }
    for (SheetFindings& found : FindReasons(kept, layout, rules)) {
        find(found.sheet)->findings = std::move(found.findings);
    }
    // States are set last, once the findings are in. An accepted sheet keeps its findings beside
    // its state; a rejected one has none, as the rules did not see it.
    for (std::size_t i = 0; i < batch.sheets.size(); ++i) {
        ReviewedSheet& sheet = batch.sheets[i];
        if (verdicts[i] == DecisionKind::Reject) {
            sheet.state = ReviewState::Rejected;
        } else if (verdicts[i] == DecisionKind::Accept) {
            sheet.state = ReviewState::Accepted;
        } else {
            sheet.state = sheet.findings.empty() ? ReviewState::Clear : ReviewState::Pending;
        }
    }
    return batch;
}

}  // namespace kesvar::station

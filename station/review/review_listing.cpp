/*
 * Lays out a reviewed batch as plain text: a line of counts, notes on the layout and on an
 * unsettled sheet, then a table. QueueTable measures the columns in a first pass over the sheets
 * and prints the rows in a second, both from the same escaped text, so the columns line up.
 */
#include "review_listing.h"

#include "reviewed_export.h"

namespace kesvar::station {
namespace {

// Text already as wide as the column is returned whole, never cut; the test also keeps the
// subtraction from wrapping below zero.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Reasons(const ReviewedSheet& sheet) {
    std::string text;
    for (const Finding& finding : sheet.findings) text += (text.empty() ? "" : "; ") + finding.detail;
    return text;
}

// A sheet with no record shows its outcome in the record column instead.
std::string RecordText(const BatchSheet& sheet) {
    switch (sheet.outcome) {
        case SheetOutcome::Stored:
            return EscapeBytes(sheet.record);
        case SheetOutcome::InDoubt:
            return "(in doubt)";
        case SheetOutcome::Failed:
            return "(failed)";
    }
    return "";
}

}  // namespace

std::string QueueTable(const BatchForReview& batch, const ReviewedBatch& reviewed, bool all) {
    const std::size_t waiting = reviewed.Queue().size();
    std::string out = "batch " + EscapeBytes(batch.batch.name) + " (station " + EscapeBytes(batch.batch.station) +
                      "): " + std::to_string(reviewed.sheets.size()) + " sheets, " +
                      std::to_string(waiting) + " waiting for review\n";
    if (!batch.layoutError.empty()) {
        out += "the answers are not checked: " + batch.layoutError + "\n";
    }
    if (batch.unsettled) {
        out += "sheet " + std::to_string(*batch.unsettled) +
               " was being fed when the scan ended: resume the batch (omr scan) to settle it\n";
    }
    // The starting widths are those of the headings "barcode" and "record". All sheets are
    // measured, also those not printed, so the columns are equally wide with and without `all`.
    std::size_t barcodeWidth = 7, recordWidth = 6;
    for (const ReviewedSheet& sheet : reviewed.sheets) {
        barcodeWidth = std::max(barcodeWidth, EscapeBytes(sheet.sheet.barcode.value_or("")).size());
        recordWidth = std::max(recordWidth, RecordText(sheet.sheet).size());
    }
    // With an empty queue the counts and notes above still go out, without a table heading.
    if (waiting == 0 && !all) return out;
    out += "sheet  " + Padded("barcode", barcodeWidth) + "  " + Padded("record", recordWidth) +
           "  " + Padded("review", 8) + "  reasons\n";
    for (const ReviewedSheet& sheet : reviewed.sheets) {
        if (!all && sheet.state != ReviewState::Pending) continue;
        const std::string number = std::to_string(sheet.sheet.number);
        // The number is set right in the five columns under "sheet": 12 gets three spaces before
        // it. A longer number pushes its row to the right.
        std::string line = std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number +
                           "  " + Padded(EscapeBytes(sheet.sheet.barcode.value_or("")), barcodeWidth) +
                           "  " + Padded(RecordText(sheet.sheet), recordWidth) + "  " +
                           Padded(ReviewStateName(sheet.state), 8) + "  " + Reasons(sheet);
        // A sheet with no reasons would end in padding. The number always leaves a character to
        // stop at, so the line cannot be emptied.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

}  // namespace kesvar::station

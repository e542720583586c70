/*
 * Turns a reviewed batch into what is handed on: text exports, and lists of sheets for scoring and
 * for follow-up. ReviewedCsv, ReviewedJson and SheetsToScore walk batch.sheets in its own order
 * and pass over rejected sheets, while PendingSheets goes through the batch's queue instead. The
 * functions keep no state and take the batch as const, so they can be called in any order.
 */
#include "reviewed_export.h"

#include <nlohmann/json.hpp>

#include "scoring/text_output.h"

namespace kesvar::station {
namespace {

const char* OutcomeName(SheetOutcome outcome) {
    switch (outcome) {
        case SheetOutcome::Stored:
            return "stored";
        case SheetOutcome::InDoubt:
            return "in_doubt";
        case SheetOutcome::Failed:
            return "failed";
    }
    // The switch has no default, so a compiler can warn when an outcome is left out; this line
    // covers a value outside the named ones.
    return "unknown";
}

}  // namespace

std::string ReviewedCsv(const ReviewedBatch& batch) {
    std::string out = "sheet,state,barcode,barcode_ok,record,review\n";
    for (const ReviewedSheet& reviewed : batch.sheets) {
        if (reviewed.state == ReviewState::Rejected) continue;
        const BatchSheet& sheet = reviewed.sheet;
        out += std::to_string(sheet.number) + "," + OutcomeName(sheet.outcome) + ",";
        // A missing barcode still fills its two columns, both empty, so the later ones do not
        // shift: sheet 7, stored and accepted with record R, gives 7,stored,,,R,accepted.
        out += sheet.barcode ? CsvField(EscapeBytes(*sheet.barcode)) + "," + (sheet.barcodeOk ? "1" : "0") : ",";
        out += "," + CsvField(EscapeBytes(sheet.record)) + "," + ReviewStateName(reviewed.state) + "\n";
    }
    return out;
}

std::string ReviewedJson(const std::string& batchName, const ReviewedBatch& batch) {
    // Starting from array() makes a batch with nothing to export come out as [] and not as null.
    nlohmann::json sheets = nlohmann::json::array();
    for (const ReviewedSheet& reviewed : batch.sheets) {
        if (reviewed.state == ReviewState::Rejected) continue;
        const BatchSheet& sheet = reviewed.sheet;
        nlohmann::json reasons = nlohmann::json::array();
        for (const Finding& finding : reviewed.findings) {
            reasons.push_back({{"reason", ReasonName(finding.reason)},
                               {"detail", finding.detail},
                               {"questions", finding.questions},
                               {"sheets", finding.sheets}});
        }
        sheets.push_back({{"sheet", sheet.number},
                          {"state", OutcomeName(sheet.outcome)},
                          {"barcode", sheet.barcode ? nlohmann::json(EscapeBytes(*sheet.barcode)) : nlohmann::json(nullptr)},
                          {"barcodeOk", sheet.barcode ? nlohmann::json(sheet.barcodeOk) : nlohmann::json(nullptr)},
                          {"record", EscapeBytes(sheet.record)},
                          {"review", ReviewStateName(reviewed.state)},
                          {"corrected", reviewed.corrected},
                          {"reasons", reasons}});
    }
    const nlohmann::json out = {{"batch", EscapeBytes(batchName)}, {"sheets", sheets}};
    return out.dump(2) + "\n";
}

std::vector<AnsweredSheet> SheetsToScore(const ReviewedBatch& batch) {
    std::vector<AnsweredSheet> answered;
    for (const ReviewedSheet& reviewed : batch.sheets) {
        if (reviewed.state == ReviewState::Rejected || reviewed.sheet.outcome != SheetOutcome::Stored) continue;
        // The record goes out raw, not escaped as in the exports, and a missing barcode becomes an
        // empty string.
        answered.push_back({reviewed.sheet.number, reviewed.sheet.barcode.value_or(""), reviewed.sheet.record});
    }
    return answered;
}

std::vector<int> PendingSheets(const ReviewedBatch& batch) {
    std::vector<int> pending;
    // Which sheets come out, and in what order, is decided by Queue.
    for (const ReviewedSheet* sheet : batch.Queue()) pending.push_back(sheet->sheet.number);
    return pending;
}

}  // namespace kesvar::station

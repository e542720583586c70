// A reviewed batch as the results that leave the station: every sheet not rejected, with
// its corrections, as CSV or JSON. Nothing in it depends on the time it is made: the same
// sheets and decisions give the same bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decisions.h"
#include "scoring/scores.h"
#include "scoring/text_output.h"

namespace kesvar::station {

// sheet,state,barcode,barcode_ok,record,review
// state: stored, in_doubt or failed; review: clear, pending or accepted; the record and
// barcode escaped.
std::string ReviewedCsv(const ReviewedBatch& batch);
// {"batch": ..., "sheets": [{"sheet", "state", "barcode", "barcodeOk", "record", "review",
//  "corrected", "reasons": [{"reason", "detail", "questions", "sheets"}]}]}
std::string ReviewedJson(const std::string& batchName, const ReviewedBatch& batch);

// The sheets that have answers to score: stored and not rejected, corrections applied.
std::vector<AnsweredSheet> SheetsToScore(const ReviewedBatch& batch);
// The sheets among them that still wait for a decision.
std::vector<int> PendingSheets(const ReviewedBatch& batch);

}  // namespace kesvar::station

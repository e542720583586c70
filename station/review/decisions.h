// Review decisions and what they make of a batch. A decision never changes a sheet as it
// was read: the batch's sheets are read as they were stored, and the decisions are applied
// to a copy, in the order they were taken, every time. The same sheets and the same
// decisions give the same reviewed batch.
//
//   accept    the sheet goes into the results as it stands (with its corrections)
//   correct   a barcode, or the answer of one question, is replaced
//   reject    the sheet stays out of the results
//
// A later accept or reject takes the place of an earlier one. A sheet leaves the queue
// when it is accepted or rejected, or when its corrections leave it no reason.
#pragma once

#include <string>
#include <vector>

#include "review_rules.h"
#include "scoring/answer_layout.h"

namespace kesvar::station {

enum class DecisionKind { Accept, CorrectBarcode, CorrectAnswer, Reject };

struct Decision {
    int sheet = 0;
    DecisionKind kind = DecisionKind::Accept;
    int question = 0;   // CorrectAnswer
    std::string value;  // CorrectBarcode: the text; CorrectAnswer: the one character
    std::string note;   // the reviewer's words, if any
    std::string who;
    std::string at;
};

// Why the decision cannot be applied to the batch, or "".
std::string CheckDecision(const std::vector<BatchSheet>& sheets, const AnswerLayout& layout,
                          const Decision& decision);

enum class ReviewState {
    Clear,     // no reason to look at it
    Pending,   // in the queue: waiting for a decision
    Accepted,
    Rejected,
};

// "clear", "pending", "accepted", "rejected".
const char* ReviewStateName(ReviewState state);

struct ReviewedSheet {
    BatchSheet sheet;               // with the corrections applied
    ReviewState state = ReviewState::Clear;
    std::vector<Finding> findings;  // the reasons that remain after the corrections
    bool corrected = false;
    std::vector<std::size_t> decisions;  // the sheet's decisions applied: their places in the list
};

struct ReviewedBatch {
    std::vector<ReviewedSheet> sheets;  // by number

    std::vector<const ReviewedSheet*> Queue() const;  // the pending sheets
};

// Applies the decisions in their order; one that cannot be applied (CheckDecision) is
// skipped.
ReviewedBatch ApplyDecisions(const std::vector<BatchSheet>& sheets, const AnswerLayout& layout,
                             const ReviewRules& rules, const std::vector<Decision>& decisions);

}  // namespace kesvar::station

// The review of a batch kept in the station's journal: the batch's sheets read as they were
// stored, the review decisions and the batch's rules read from its events, and new
// decisions written as events beside the sheets (who and when with each). Nothing stored
// is changed.
//
// Event kinds (payload a JSON object; "note" optional in every one):
//   review.accept   {}
//   review.reject   {}
//   review.correct  {"barcode": "202400000017"} or {"question": 3, "answer": "B"}
//   review.rules    {"required": [1, 2, 3]}: the batch's rules from then on
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "decisions.h"
#include "journal/journal.h"
#include "review_rules.h"
#include "scoring/answer_layout.h"

namespace kesvar::station {

namespace event {
constexpr const char* kReviewAccept = "review.accept";
constexpr const char* kReviewCorrect = "review.correct";
constexpr const char* kReviewReject = "review.reject";
constexpr const char* kReviewRules = "review.rules";
}  // namespace event

struct BatchForReview {
    Batch batch;
    AnswerLayout layout;     // empty when the format's F commands cannot be read
    std::string layoutError; // why they cannot: the barcode rules still apply, scoring cannot
    std::vector<BatchSheet> sheets;  // by number; an unsettled intent is not a sheet yet
    std::optional<int> unsettled;    // the number of an intent a scan left unsettled
    std::vector<Decision> decisions; // in the order they were taken
    ReviewRules rules;
    std::map<int, std::string> waveforms;  // a sheet's last barcode.waveform payload
};

// The batch of that name (and station, when given) among `batches`; `where` names their
// place in the error ("the journal").
Result<Batch> PickNamedBatch(std::vector<Batch> batches, const std::string& name,
                             const std::optional<std::string>& station, const std::string& where);

// The review of a batch from its rows, wherever they were read: its sheets by number and its
// events by id.
Result<BatchForReview> ReviewFromRows(Batch batch, const std::vector<Sheet>& sheets,
                                      const std::vector<Event>& events);

// The batch named `name` (of `station`, when given; a name that several stations use
// needs it).
Result<BatchForReview> LoadBatchForReview(Journal& journal, const std::string& name,
                                          const std::optional<std::string>& station);

// Checks the decision against the batch and writes it as an event; the journal gives it
// its time.
Status RecordDecision(Journal& journal, const BatchForReview& batch, const Decision& decision);
Status RecordRules(Journal& journal, const BatchForReview& batch, const ReviewRules& rules,
                   const std::string& who);

}  // namespace kesvar::station

// The review queue as a person reads it on a terminal.
#pragma once

#include <string>

#include "decisions.h"
#include "review_journal.h"

namespace kesvar::station {

// A heading with the batch's counts, then one line per sheet in the queue (every sheet with
// `all`): number, barcode, record, state and reasons.
std::string QueueTable(const BatchForReview& batch, const ReviewedBatch& reviewed, bool all);

}  // namespace kesvar::station

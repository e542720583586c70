// A batch's results as omr writes them: the sheets' scores and the item analysis as a
// table for a person, as CSV, or as one JSON object.
#pragma once

#include <string>
#include <vector>

#include "answer_key.h"
#include "answer_layout.h"
#include "item_analysis.h"
#include "scores.h"

namespace kesvar::station {

struct ScoreReport {
    std::string batch;
    AnswerLayout layout;
    AnswerKey key;
    std::vector<SheetScore> scores;
    ItemAnalysis analysis;
    std::vector<int> pending;  // sheets still waiting for a review decision
};

// Scores and analyses the sheets.
ScoreReport ScoreBatch(const std::string& batch, const AnswerLayout& layout, const AnswerKey& key,
                       const std::vector<AnsweredSheet>& sheets);

// Points as text: at most four decimals, no trailing zeros ("2", "-0.25", "0.3333").
std::string FormatPoints(double value);

std::string ScoresTable(const ScoreReport& report);
std::string ScoresCsv(const ScoreReport& report);  // one row per sheet
std::string ItemsCsv(const ScoreReport& report);   // one row per question
std::string ScoresJson(const ScoreReport& report); // everything, one object and a line end

}  // namespace kesvar::station

// Each sheet's score under an answer key: its total, its section scores and its points on
// every question of the key.
#pragma once

#include <string>
#include <vector>

#include "answer_key.h"
#include "answer_layout.h"

namespace kesvar::station {

// A sheet as the results take it: its number in the batch, its barcode text (empty
// without a barcode field) and its record without the barcode text.
struct AnsweredSheet {
    int sheet = 0;
    std::string barcode;
    std::string record;
};

struct SheetScore {
    int sheet = 0;
    std::string barcode;
    double total = 0;                // over the questions that are not dropped
    std::vector<double> sections;    // beside key.sections
    std::vector<double> questions;   // beside key.questions; 0 for a dropped one
};

struct ScoreRange {
    double lowest = 0;
    double highest = 0;
};

std::vector<SheetScore> ScoreSheets(const AnswerLayout& layout, const AnswerKey& key,
                                    const std::vector<AnsweredSheet>& sheets);

// What a sheet can score in all and in each section (beside key.sections).
ScoreRange TotalRange(const AnswerLayout& layout, const AnswerKey& key);
std::vector<ScoreRange> SectionRanges(const AnswerLayout& layout, const AnswerKey& key);

}  // namespace kesvar::station

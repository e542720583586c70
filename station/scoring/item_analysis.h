// Item analysis of a test: how hard each question was, how well it told the stronger
// sheets from the weaker, which answers were chosen, and how reliable the test is as a
// whole.
//
// - facility: the mean of (points - lowest) / (highest - lowest) over the sheets, where
//   lowest and highest are what the question can give; for a question scored right (1) or
//   wrong (0) the share of sheets that answered it right;
// - discrimination: the point-biserial (Pearson) correlation of the question's points with
//   the total of the other questions, so that the question does not correlate with itself;
// - reliability: Kuder-Richardson 20 when every question is scored right (1) or wrong (0),
//   Cronbach's alpha otherwise (the same formula: k / (k - 1) * (1 - sum of the questions'
//   variances / the variance of the totals)).
// Variances are over the sheets (divided by their number). Dropped questions have their
// answers counted but enter no total, no discrimination and no reliability.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "answer_key.h"
#include "answer_layout.h"
#include "scores.h"

namespace kesvar::station {

struct ChoiceCount {
    char value = 0;
    int count = 0;
    double share = 0;  // of the sheets
};

struct ItemStatistics {
    int question = 0;
    bool dropped = false;
    std::optional<double> facility;        // none without sheets or when all points are equal
    std::optional<double> discrimination;  // none when either side does not vary
    std::vector<ChoiceCount> choices;      // each label of the field, in the format's order
    ChoiceCount blanks;
    ChoiceCount multiMarks;
    ChoiceCount others;  // bytes that are neither a label, blank nor multi-mark
};

struct Reliability {
    std::string method;  // "KR-20" or "Cronbach's alpha"
    std::optional<double> value;  // none with fewer than two questions or sheets, or equal totals
};

struct TotalStatistics {
    int sheets = 0;
    double mean = 0;
    double standardDeviation = 0;  // over the sheets (divided by their number)
    double lowest = 0;
    double highest = 0;
    double median = 0;
};

struct ItemAnalysis {
    std::vector<ItemStatistics> items;  // beside key.questions
    Reliability reliability;
    TotalStatistics totals;
};

ItemAnalysis AnalyseItems(const AnswerLayout& layout, const AnswerKey& key,
                          const std::vector<AnsweredSheet>& sheets,
                          const std::vector<SheetScore>& scores);

// The Pearson correlation of two series of the same length; none when either is constant.
std::optional<double> Correlation(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace kesvar::station

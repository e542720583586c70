/*
 * Computes the statistics of a scored batch: per question the answers chosen, the facility and the
 * discrimination, and for the whole batch the reliability and a summary of the totals.
 * AnalyseItems turns the scores, held sheet by sheet, into one series of points per question, and
 * the helpers work on those series and on the totals. Values are paired by position, so each
 * series and the totals keep the order of the scores. The sheets' records are read only to count
 * the choices.
 */
#include "item_analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kesvar::station {
namespace {

double Mean(const std::vector<double>& x) {
    return x.empty() ? 0 : std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
}

// The mean squared distance from the mean: 1, 1, 0, 0 has mean 0.5 and variance 0.25. An empty
// series gives 0, which Correlation and ReliabilityOf treat as no variation.
double Variance(const std::vector<double>& x) {
    const double mean = Mean(x);
    double sum = 0;
    for (const double v : x) sum += (v - mean) * (v - mean);
    return x.empty() ? 0 : sum / static_cast<double>(x.size());
}

// Below this a variance is taken for zero: the points are sums of key values, so a
// constant series leaves only rounding noise.
constexpr double kNoVariance = 1e-12;

// The share is of all sheets, blank ones included, so the shares of a question add up to 1 apart
// from rounding; without sheets it is 0.
ChoiceCount Counted(char value, int count, std::size_t sheets) {
    return {value, count, sheets == 0 ? 0 : static_cast<double>(count) / static_cast<double>(sheets)};
}

// Each sheet falls into exactly one tally, so the counts of a question add up to the number of
// sheets.
void CountChoices(const AnswerLayout& layout, const AnswerField& field,
                  const std::vector<AnsweredSheet>& sheets, ItemStatistics& item) {
    std::vector<int> counts(field.labels.size(), 0);
    int blanks = 0, multiMarks = 0, others = 0;
    for (const AnsweredSheet& sheet : sheets) {
        const char value = FieldValue(layout, field, sheet.record);
        const std::size_t label = field.labels.find(value);
        // Blank and multi-mark are tested before the labels, so a label with the same character
        // would never be counted as a choice.
        if (value == layout.blank) {
            ++blanks;
        } else if (value == layout.multiMark) {
            ++multiMarks;
        } else if (label != std::string::npos) {
            ++counts[label];
        } else {
            ++others;
        }
    }
    for (std::size_t i = 0; i < field.labels.size(); ++i) {
        item.choices.push_back(Counted(field.labels[i], counts[i], sheets.size()));
    }
    item.blanks = Counted(layout.blank, blanks, sheets.size());
    item.multiMarks = Counted(layout.multiMark, multiMarks, sheets.size());
    // Value 0, because no single character stands for these.
    item.others = Counted(0, others, sheets.size());
}

// Places the mean between the least and the most the question can give: from -0.25 to 1, a mean of
// 0.5 gives 0.75 / 1.25 = 0.6. A question that can give only one value has no facility.
std::optional<double> Facility(const AnswerLayout& layout, const QuestionKey& question,
                               const std::vector<double>& points) {
    const double lowest = question.Lowest(layout), highest = question.Highest(layout);
    if (points.empty() || highest - lowest <= 0) return std::nullopt;
    return (Mean(points) - lowest) / (highest - lowest);
}

TotalStatistics Totals(const std::vector<SheetScore>& scores) {
    TotalStatistics totals;
    std::vector<double> values;
    for (const SheetScore& score : scores) values.push_back(score.total);
    totals.sheets = static_cast<int>(values.size());
    // Leaves the zeros in place; front and back need at least one value.
    if (values.empty()) return totals;
    std::sort(values.begin(), values.end());
    totals.mean = Mean(values);
    totals.standardDeviation = std::sqrt(Variance(values));
    totals.lowest = values.front();
    totals.highest = values.back();
    const std::size_t middle = values.size() / 2;
    // An even number of sheets takes the mean of the middle two: 2, 4, 7, 9 gives 5.5. This relies
    // on the sort above.
    totals.median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return totals;
}

// points must lie beside key.questions, and totals must hold the same sheets in the same order.
// Three questions whose variances add up to 0.6, with totals of variance 1.2, give 3 / 2 * (1 -
// 0.5) = 0.75.
Reliability ReliabilityOf(const AnswerKey& key, const std::vector<std::vector<double>>& points,
                          const std::vector<double>& totals) {
    Reliability reliability;
    bool dichotomous = true;
    double itemVariances = 0;
    std::size_t k = 0;
    for (std::size_t q = 0; q < key.questions.size(); ++q) {
        if (key.questions[q].dropped) continue;
        ++k;
        // A single question that is not dichotomous changes the method's name; the formula stays
        // the same.
        dichotomous = dichotomous && key.questions[q].Dichotomous();
        itemVariances += Variance(points[q]);
    }
    reliability.method = dichotomous ? "KR-20" : "Cronbach's alpha";
    const double totalVariance = Variance(totals);
    // The method is already set here, so a report can name it even without a value. One question
    // would divide by k - 1 = 0, and equal totals by a variance of zero.
    if (k < 2 || totals.size() < 2 || totalVariance < kNoVariance) return reliability;
    const double items = static_cast<double>(k);
    reliability.value = items / (items - 1) * (1 - itemVariances / totalVariance);
    return reliability;
}

}  // namespace

std::optional<double> Correlation(const std::vector<double>& x, const std::vector<double>& y) {
    const double varianceX = Variance(x), varianceY = Variance(y);
    // Empty series end here too, as their variance is 0. Series of different lengths have no pairs
    // to compare and give none.
    if (x.size() != y.size() || varianceX < kNoVariance || varianceY < kNoVariance) {
        return std::nullopt;
    }
    const double meanX = Mean(x), meanY = Mean(y);
    double covariance = 0;
    for (std::size_t i = 0; i < x.size(); ++i) covariance += (x[i] - meanX) * (y[i] - meanY);
    covariance /= static_cast<double>(x.size());
    return covariance / std::sqrt(varianceX * varianceY);
}

ItemAnalysis AnalyseItems(const AnswerLayout& layout, const AnswerKey& key,
                          const std::vector<AnsweredSheet>& sheets,
                          const std::vector<SheetScore>& scores) {
    ItemAnalysis analysis;
    std::vector<double> totals;
    for (const SheetScore& score : scores) totals.push_back(score.total);
    std::vector<std::vector<double>> points(key.questions.size());
    for (std::size_t q = 0; q < key.questions.size(); ++q) {
        // Needs an entry in score.questions for every question of the key, dropped ones included,
        // as ScoreSheets provides.
        for (const SheetScore& score : scores) points[q].push_back(score.questions[q]);
    }
    for (std::size_t q = 0; q < key.questions.size(); ++q) {
        const QuestionKey& question = key.questions[q];
        ItemStatistics item;
        item.question = question.question;
        item.dropped = question.dropped;
        // Every question of the key must have a field in the layout, since the result of Field is
        // dereferenced. Dropped questions are counted as well.
        CountChoices(layout, *layout.Field(question.question), sheets, item);
        if (!question.dropped) {
            item.facility = Facility(layout, question, points[q]);
            std::vector<double> rest;
            // Takes the question's own points out of each total; left in, they would raise the
            // correlation by themselves.
            for (std::size_t s = 0; s < totals.size(); ++s) rest.push_back(totals[s] - points[q][s]);
            item.discrimination = Correlation(points[q], rest);
        }
        analysis.items.push_back(std::move(item));
    }
    analysis.reliability = ReliabilityOf(key, points, totals);
    analysis.totals = Totals(scores);
    return analysis;
}

}  // namespace kesvar::station

/*
 * Turns each sheet's record into points per question, per section and in total, and computes the
 * lowest and highest a section or the whole test can give. Scores and ranges follow the same
 * rules: dropped questions add nothing, and a question outside every section counts in the total
 * only.
 */
#include "scores.h"

#include <algorithm>

namespace kesvar::station {
namespace {

// The first section that lists the question wins, so one listed twice is not counted in both; -1
// means no section lists it.
int SectionIndex(const AnswerKey& key, int question) {
    for (std::size_t s = 0; s < key.sections.size(); ++s) {
        const std::vector<int>& questions = key.sections[s].questions;
        if (std::find(questions.begin(), questions.end(), question) != questions.end()) {
            return static_cast<int>(s);
        }
    }
    return -1;
}

// A negative section stands for the whole test and takes in questions without a section too.
ScoreRange RangeOf(const AnswerLayout& layout, const AnswerKey& key, int section) {
    ScoreRange range;
    for (const QuestionKey& question : key.questions) {
        if (question.dropped) continue;
        if (section >= 0 && SectionIndex(key, question.question) != section) continue;
        range.lowest += question.Lowest(layout);
        range.highest += question.Highest(layout);
    }
    return range;
}

}  // namespace

std::vector<SheetScore> ScoreSheets(const AnswerLayout& layout, const AnswerKey& key,
                                    const std::vector<AnsweredSheet>& sheets) {
    // Looked up once for the batch, beside key.questions, so the search is not repeated for every
    // sheet.
    std::vector<int> sectionOfQuestion;
    for (const QuestionKey& question : key.questions) {
        sectionOfQuestion.push_back(SectionIndex(key, question.question));
    }
    std::vector<SheetScore> scores;
    for (const AnsweredSheet& sheet : sheets) {
        SheetScore score;
        score.sheet = sheet.sheet;
        score.barcode = sheet.barcode;
        score.sections.assign(key.sections.size(), 0.0);
        for (std::size_t q = 0; q < key.questions.size(); ++q) {
            const QuestionKey& question = key.questions[q];
            double points = 0;
            if (!question.dropped) {
                // Each question that is not dropped must have a field in the layout, as the result
                // is dereferenced.
                const AnswerField& field = *layout.Field(question.question);
                points = question.Score(layout, FieldValue(layout, field, sheet.record));
                score.total += points;
                // Without a section the points go to the total alone, so the sections need not add
                // up to it.
                if (sectionOfQuestion[q] >= 0) {
                    score.sections[static_cast<std::size_t>(sectionOfQuestion[q])] += points;
                }
            }
            // A dropped question still gets its 0, which keeps questions[q] beside
            // key.questions[q] for the analysis and the writers.
            score.questions.push_back(points);
        }
        scores.push_back(std::move(score));
    }
    return scores;
}

ScoreRange TotalRange(const AnswerLayout& layout, const AnswerKey& key) {
    return RangeOf(layout, key, -1);
}

std::vector<ScoreRange> SectionRanges(const AnswerLayout& layout, const AnswerKey& key) {
    std::vector<ScoreRange> ranges;
    for (std::size_t s = 0; s < key.sections.size(); ++s) {
        ranges.push_back(RangeOf(layout, key, static_cast<int>(s)));
    }
    return ranges;
}

}  // namespace kesvar::station

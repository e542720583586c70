// The answer key of a test: per question its right answer or answers and their points,
// what a wrong answer, a blank and a multi-mark give, the sections, and the questions
// dropped after the test. Read from a small text file (docs/scoring.md):
//
//   default: points=1 wrong=-0.25        # every question, unless its line says otherwise
//   section: algebra 1-10
//   section: geometry 11-20
//   1: A
//   2: B D                               # two right answers
//   3: A=2 C=1                           # weighted answers
//   4: C points=2 wrong=-0.5
//   5: drop                              # dropped after the test: scores for nobody
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer_layout.h"

namespace kesvar::station {

struct QuestionKey {
    int question = 0;
    int line = 0;  // where the key gives it
    bool dropped = false;
    std::vector<std::pair<char, double>> answers;  // each right answer and its points
    double wrong = 0;
    double blank = 0;
    double multi = 0;  // more than one mark

    // The points of what the field holds.
    double Score(const AnswerLayout& layout, char value) const;
    // The most and the least a sheet can score on the question, over every value the field
    // can hold.
    double Highest(const AnswerLayout& layout) const;
    double Lowest(const AnswerLayout& layout) const;
    // Scored right or wrong only: one right answer worth 1, everything else 0.
    bool Dichotomous() const;
};

struct Section {
    std::string name;
    std::vector<int> questions;
    int line = 0;
};

struct AnswerKey {
    std::vector<QuestionKey> questions;  // in question order
    std::vector<Section> sections;       // in the key's order

    const QuestionKey* Question(int number) const;
};

struct KeyResult {
    AnswerKey key;
    std::string error;  // "line 7: ..." when the text is not a key for the card

    bool Ok() const { return error.empty(); }
};

// Reads a key for the answer fields of a card format: every question and every letter must
// be the card's.
KeyResult ParseAnswerKey(std::string_view text, const AnswerLayout& layout);
KeyResult LoadAnswerKey(const std::string& path, const AnswerLayout& layout);

}  // namespace kesvar::station

// omr review and omr score: the review queue of a batch in a station's journal, the
// decisions taken on it, and the batch's results under an answer key.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace omr {

struct ReviewOptions {
    std::string journal;
    std::string batch;
    std::optional<std::string> station;
    std::optional<std::string> require;  // "1-20,25" or "none": the batch's required questions
    std::vector<int> accept, reject;
    std::vector<std::string> barcodes;  // "SHEET=TEXT"
    std::vector<std::string> answers;   // "SHEET:QUESTION=ANSWER"
    std::string note;
    std::string who;  // "" the login name
    bool all = false;
    bool csv = false, json = false;
    std::string output;
};

struct ScoreOptions {
    std::string journal;
    std::string batch;
    std::optional<std::string> station;
    std::string key;
    bool csv = false, json = false;
    bool items = false;  // with --csv: the item analysis instead of the sheets
    std::string output;
    std::string histogram;
};

CLI::App* AddReviewCommand(CLI::App& app, ReviewOptions& options);
CLI::App* AddScoreCommand(CLI::App& app, ScoreOptions& options);
int RunReview(const ReviewOptions& options);
int RunScore(const ScoreOptions& options);
// omr export --reviewed: the reviewed batch as omr review --csv or --json writes it.
int RunReviewedExport(const std::string& journal, const std::string& batch,
                      const std::string& station, bool json, const std::string& output);

}  // namespace omr

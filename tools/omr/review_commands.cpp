/*
 * Lets a person settle the doubtful sheets of a scanned batch and scores the batch with those
 * settlements applied. The Add functions bind command-line options to an options struct, which the
 * Run functions act on once parsing is done. Both runs open the journal, load one batch and lay
 * its decisions over the sheets as read, then build a text and write it out. A review can first
 * record rules and decisions: they are parsed, checked, written in one transaction, and the batch
 * is loaded again so that the output includes them.
 */
#include "review_commands.h"

#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <fstream>

#include "commands.h"
#include "journal/journal.h"
#include "review/review_journal.h"
#include "review/review_listing.h"
#include "review/reviewed_export.h"
#include "scoring/histogram.h"
#include "scoring/score_report.h"

namespace omr {
namespace {

using namespace kesvar::station;

// The options keep references to these strings and fill them during parsing, so the caller's
// struct must outlive the parse. The station stays unset when it is not given, which differs from
// an empty name.
void AddBatchOptions(CLI::App& command, std::string& journal, std::string& batch,
                     std::optional<std::string>& station) {
    command.add_option("--journal", journal, "The station's journal (omr scan)")
        ->required()
        ->check(CLI::ExistingFile);
    command.add_option("--batch", batch, "The batch's name")->required();
    command.add_option("--station", station, "The batch's station, when several have this name");
}

// Who takes a decision when --who does not say: the login name, as omr scan records its
// operator.
std::string LoginName() {
    // The effective user counts, so under sudo this is normally root's name. USER is consulted
    // only when the user database yields no name.
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name) return user->pw_name;
    if (const char* name = std::getenv("USER"); name && *name) return name;
    return "operator";
}

// Accepts a whole number of at least 1 and nothing else: from_chars takes no leading space or plus
// sign and reports overflow, the end test refuses "12x", and the last test refuses "0" and "-3".
std::optional<int> Number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

// "1-20,25" as the questions it names.
std::optional<std::vector<int>> QuestionList(const std::string& text) {
    std::vector<int> questions;
    // "none" gives an empty list, which is a valid answer; nullopt is kept for text that cannot be
    // read.
    if (text == "none") return questions;
    std::size_t start = 0;
    // With <= an empty text or a trailing comma still yields one last empty item, which Number
    // refuses, so "1,2," is an error and not a shorter list.
    while (start <= text.size()) {
        // For "1-20,25" the first comma is at 4 and the item is "1-20". The next search finds
        // none, so min gives the length 7 and the item is "25"; start then becomes 8 and the loop
        // ends.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const std::optional<int> from = Number(item.substr(0, dash));
        const std::optional<int> to = dash == std::string::npos ? from : Number(item.substr(dash + 1));
        // Refuses a backward range such as "5-3", and bounds the span so that a mistyped number
        // cannot fill memory. Overlapping items are not merged: "1-3,2" yields 1, 2, 3, 2.
        if (!from || !to || *to < *from || *to - *from > 100000) return std::nullopt;
        for (int q = *from; q <= *to; ++q) questions.push_back(q);
        start = comma + 1;
    }
    return questions;
}

// The decisions of the command line: corrections first, then verdicts.
std::string ReadDecisions(const ReviewOptions& options, const std::string& who, std::vector<Decision>& decisions) {
    // Every decision gets the same note and person. Question is 0 for the kinds that concern the
    // whole sheet.
    auto add = [&](int sheet, DecisionKind kind, int question, std::string value) {
        Decision decision;
        decision.sheet = sheet;
        decision.kind = kind;
        decision.question = question;
        decision.value = std::move(value);
        decision.note = options.note;
        decision.who = who;
        decisions.push_back(std::move(decision));
    };
    for (const std::string& text : options.barcodes) {
        const std::size_t equals = text.find('=');
        const std::optional<int> sheet = Number(text.substr(0, equals));
        // The missing "=" must be caught before the text after it is taken: npos + 1 is 0, and the
        // whole argument would become the barcode. The first "=" divides, so "12=AB=C" gives sheet
        // 12 the barcode "AB=C".
        if (equals == std::string::npos || !sheet) return "--barcode '" + text + "': expected SHEET=TEXT";
        add(*sheet, DecisionKind::CorrectBarcode, 0, text.substr(equals + 1));
    }
    for (const std::string& text : options.answers) {
        const std::size_t colon = text.find(':'), equals = text.find('=');
        const std::optional<int> sheet = Number(text.substr(0, colon));
        // For "3:15=B" the colon is at 1 and the equals sign at 4, so the question is the 4 - 1 -
        // 1 = 2 characters "15". An equals sign before the colon is refused, as the length would
        // otherwise wrap round.
        const std::optional<int> question =
            colon == std::string::npos || equals == std::string::npos || equals < colon
                ? std::nullopt
                : Number(text.substr(colon + 1, equals - colon - 1));
        if (!sheet || !question) return "--answer '" + text + "': expected SHEET:QUESTION=ANSWER";
        add(*sheet, DecisionKind::CorrectAnswer, *question, text.substr(equals + 1));
    }
    // These numbers come straight from the option parser and are not range-checked here;
    // CheckDecision sees them before anything is written. A sheet named in both lists gets its
    // rejection after its acceptance.
    for (const int sheet : options.accept) add(sheet, DecisionKind::Accept, 0, "");
    for (const int sheet : options.reject) add(sheet, DecisionKind::Reject, 0, "");
    return {};
}

// Writes the text to the file, or to standard output when there is none; false on failure.
bool WriteOut(const std::string& text, const std::string& output) {
    if (output.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    // Buffered bytes may reach the disk only at the close, so the stream is closed before its
    // state is read. A file that could not be opened leaves the stream failed as well and gives
    // false.
    out.close();
    return static_cast<bool>(out);
}

// Keeps the journal open beside the batch loaded from it, so that RecordReview can write to the
// same journal.
struct OpenedBatch {
    std::unique_ptr<Journal> journal;
    BatchForReview batch;
};

// On failure the message has been given and status holds the exit code, so callers just return
// status; on success status is left as it was.
std::optional<OpenedBatch> OpenBatch(const std::string& path, const std::string& name,
                                     const std::optional<std::string>& station, int& status) {
    Result<std::unique_ptr<Journal>> journal = Journal::Open(path, OpenMode::Existing);
    if (!journal.Ok()) {
        status = Fail(path + ": " + journal.error, kExitBadInput);
        return std::nullopt;
    }
    Result<BatchForReview> batch = LoadBatchForReview(*journal.value, name, station);
    if (!batch.Ok()) {
        status = Fail(path + ": " + batch.error, kExitBadInput);
        return std::nullopt;
    }
    return OpenedBatch{std::move(journal.value), std::move(batch.value)};
}

// Writes the rules and decisions as one transaction: all of them or none.
int RecordReview(Journal& journal, const BatchForReview& batch, const std::optional<ReviewRules>& rules,
                 const std::vector<Decision>& decisions, const std::string& who) {
    // All decisions are checked against the loaded batch before the transaction begins, so one bad
    // sheet number refuses the whole command without touching the journal.
    for (const Decision& decision : decisions) {
        if (std::string error = CheckDecision(batch.sheets, batch.layout, decision); !error.empty()) {
            return Fail("sheet " + std::to_string(decision.sheet) + ": " + error + "; nothing was recorded",
                        kExitBadInput);
        }
    }
    Journal::Transaction transaction(journal);
    if (!transaction.Begun().Ok()) return Fail(journal.Path() + ": " + transaction.Begun().error);
    if (rules) {
        // A return from here on leaves the transaction without its Commit, which is what the words
        // "nothing was recorded" rest on. Do not commit between the rules and the decisions.
        if (const Status done = RecordRules(journal, batch, *rules, who); !done.Ok()) {
            return Fail(done.error + "; nothing was recorded", kExitBadInput);
        }
    }
    for (const Decision& decision : decisions) {
        if (const Status done = RecordDecision(journal, batch, decision); !done.Ok()) {
            return Fail(journal.Path() + ": " + done.error + "; nothing was recorded");
        }
    }
    if (const Status done = transaction.Commit(); !done.Ok()) return Fail(journal.Path() + ": " + done.error);
    return kExitOk;
}

}  // namespace

CLI::App* AddReviewCommand(CLI::App& app, ReviewOptions& options) {
    CLI::App* command = app.add_subcommand(
        "review",
        "List the sheets of a batch that need a person (the review queue) and take decisions "
        "on them: accept, correct a barcode or an answer, reject. Decisions are kept in the "
        "journal beside the sheets, which stay as they were read");
    AddBatchOptions(*command, options.journal, options.batch, options.station);
    command->add_option("--require", options.require,
                        "The questions this batch requires an answer to: 1-20,25, or none; kept "
                        "in the journal for the batch");
    // The delimiter splits one argument, so "--accept 3,5" puts two sheets in the list.
    command->add_option("--accept", options.accept, "Accept sheet N as it stands (N,M,... too)")
        ->delimiter(',');
    command->add_option("--reject", options.reject, "Keep sheet N out of the results")->delimiter(',');
    command->add_option("--barcode", options.barcodes, "Correct a sheet's barcode: SHEET=TEXT");
    command->add_option("--answer", options.answers,
                        "Correct an answer: SHEET:QUESTION=ANSWER (the blank character for none)");
    command->add_option("--note", options.note, "Words kept with the decisions");
    command->add_option("--who", options.who, "Who decides (by default the login name)");
    command->add_flag("--all", options.all, "List every sheet, not only those waiting");
    auto* csv = command->add_flag("--csv", options.csv,
                                  "Write the reviewed batch as CSV: every sheet not rejected, "
                                  "corrections applied");
    auto* json = command->add_flag("--json", options.json, "The same as one JSON object");
    // Giving both is refused during parsing, so RunReview need not rank the two formats.
    csv->excludes(json);
    command->add_option("--output", options.output, "Write the CSV or JSON to FILE");
    return command;
}

CLI::App* AddScoreCommand(CLI::App& app, ScoreOptions& options) {
    CLI::App* command = app.add_subcommand(
        "score",
        "Score a batch with an answer key: each sheet's total and section scores, and the "
        "item analysis (facility, discrimination, answers chosen, KR-20 or Cronbach's alpha)");
    AddBatchOptions(*command, options.journal, options.batch, options.station);
    command->add_option("--key", options.key, "The answer key (docs/scoring.md)")
        ->required()
        ->check(CLI::ExistingFile);
    auto* csv = command->add_flag("--csv", options.csv, "The sheets' scores as CSV");
    auto* json = command->add_flag("--json", options.json, "Everything as one JSON object");
    csv->excludes(json);
    // The item analysis has its own rows only in the CSV form; needs makes the parser refuse
    // --items without --csv.
    command->add_flag("--items", options.items, "With --csv: the item analysis, one row per answer")
        ->needs(csv);
    command->add_option("--output", options.output, "Write the results to FILE");
    command->add_option("--histogram", options.histogram, "Write a PNG of the totals to FILE");
    return command;
}

int RunReview(const ReviewOptions& options) {
    int status = kExitOk;
    std::optional<OpenedBatch> opened = OpenBatch(options.journal, options.batch, options.station, status);
    if (!opened) return status;
    const std::string who = options.who.empty() ? LoginName() : options.who;
    std::optional<ReviewRules> rules;
    // An unset require leaves the stored rules alone, while "none" sets rules to an empty list and
    // so records that no question is required.
    if (options.require) {
        const std::optional<std::vector<int>> questions = QuestionList(*options.require);
        if (!questions) {
            return Fail("--require '" + *options.require + "': expected questions such as 1-20,25, or none",
                        kExitBadInput);
        }
        rules = ReviewRules{*questions};
    }
    std::vector<Decision> decisions;
    if (std::string error = ReadDecisions(options, who, decisions); !error.empty()) {
        return Fail(error, kExitBadInput);
    }
    if (rules || !decisions.empty()) {
        status = RecordReview(*opened->journal, opened->batch, rules, decisions, who);
        if (status != kExitOk) return status;
        // The batch in memory was loaded before the write and lacks what was just recorded.
        // Loading it again makes the output show the journal's state, the new decisions included.
        std::optional<OpenedBatch> again = OpenBatch(options.journal, options.batch, options.station, status);
        if (!again) return status;
        opened = std::move(again);
    }
    const BatchForReview& batch = opened->batch;
    const ReviewedBatch reviewed = ApplyDecisions(batch.sheets, batch.layout, batch.rules, batch.decisions);
    std::string text;
    if (options.csv) {
        text = ReviewedCsv(reviewed);
    } else if (options.json) {
        text = ReviewedJson(batch.batch.name, reviewed);
    } else {
        text = QueueTable(batch, reviewed, options.all);
    }
    if (!WriteOut(text, options.output)) {
        return Fail("cannot write " + (options.output.empty() ? std::string("standard output") : options.output));
    }
    return kExitOk;
}

// Sets neither decisions nor --require, so RunReview skips its recording branch and this export
// leaves the review as it is. Exactly one of csv and json is set, and an empty station is passed
// on as not given.
int RunReviewedExport(const std::string& journal, const std::string& batch,
                      const std::string& station, bool json, const std::string& output) {
    ReviewOptions options;
    options.journal = journal;
    options.batch = batch;
    if (!station.empty()) options.station = station;
    options.csv = !json;
    options.json = json;
    options.output = output;
    return RunReview(options);
}

int RunScore(const ScoreOptions& options) {
    int status = kExitOk;
    const std::optional<OpenedBatch> opened = OpenBatch(options.journal, options.batch, options.station, status);
    if (!opened) return status;
    const BatchForReview& batch = opened->batch;
    // Scoring needs the batch's layout to read the key and count the totals, so a layout that
    // could not be had ends the command here. RunReview has no such stop.
    if (!batch.layoutError.empty()) return Fail("the batch's " + batch.layoutError, kExitBadInput);
    const KeyResult key = LoadAnswerKey(options.key, batch.layout);
    if (!key.Ok()) return Fail(key.error, kExitBadInput);
    const ReviewedBatch reviewed = ApplyDecisions(batch.sheets, batch.layout, batch.rules, batch.decisions);
    ScoreReport report = ScoreBatch(batch.batch.name, batch.layout, key.key, SheetsToScore(reviewed));
    report.pending = PendingSheets(reviewed);
    if (!report.pending.empty()) {
        // The notice goes to standard error, so CSV or JSON on standard output stays free of it.
        // Waiting sheets do not stop the scoring or change the exit code.
        std::fprintf(stderr,
                     "omr: %zu sheets wait for review (omr review): they are scored as they stand\n",
                     report.pending.size());
    }
    std::string text;
    if (options.csv) {
        text = options.items ? ItemsCsv(report) : ScoresCsv(report);
    } else if (options.json) {
        text = ScoresJson(report);
    } else {
        text = ScoresTable(report);
    }
    if (!WriteOut(text, options.output)) {
        return Fail("cannot write " + (options.output.empty() ? std::string("standard output") : options.output));
    }
    // The picture comes after the text: if it fails, the command reports failure although the
    // scores have already been written.
    if (!options.histogram.empty()) {
        std::vector<double> totals;
        for (const SheetScore& score : report.scores) totals.push_back(score.total);
        // The bins span the range of totals that the layout and key allow, not just the totals
        // reached, so the axis does not depend on how the sheets turned out.
        const std::string error = WriteHistogramPng(HistogramBins(totals, TotalRange(batch.layout, key.key)),
                                                    "batch " + EscapeBytes(batch.batch.name) + ": totals of " +
                                                        std::to_string(totals.size()) + " sheets",
                                                    options.histogram);
        if (!error.empty()) return Fail(error);
    }
    return kExitOk;
}

}  // namespace omr

/*
 * Scores a batch and writes the result as an aligned table, as CSV for sheets or items, or as
 * JSON. ScoreBatch fills a ScoreReport, and the writers only read it. They join its parts by
 * position: analysis.items[q] and a score's questions[q] belong to key.questions[q], and a score's
 * sections[s] to key.sections[s], so none of these may be reordered or filtered alone. Missing
 * statistics stay distinct from zero in each form: a dash in the table, an empty cell in CSV, null
 * in JSON.
 */
#include "score_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "text_output.h"

namespace kesvar::station {
namespace {

// Six decimals are more than any key's points carry: rounding there keeps sums such as
// 0.1 + 0.2 from showing their binary remainders.
double Rounded(double value) {
    const double rounded = std::round(value * 1e6) / 1e6;
    // Negative zero also equals 0, so this returns a plain 0 and no "-0.0" reaches the JSON.
    return rounded == 0 ? 0 : rounded;
}

nlohmann::json Optional(const std::optional<double>& value) {
    return value ? nlohmann::json(Rounded(*value)) : nlohmann::json(nullptr);
}

// Three decimals for facility, discrimination and reliability. No value gives an empty string,
// which ItemsCsv writes as an empty cell and ScoresTable replaces with a dash.
std::string OptionalText(const std::optional<double>& value) {
    if (!value) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

// Pads with spaces, on the left when right is set. Width is counted in bytes, so a name with
// multi-byte characters comes out narrower on screen.
std::string Padded(const std::string& text, std::size_t width, bool right) {
    // Longer text is kept whole rather than cut; the test also keeps the unsigned subtraction
    // below from wrapping around.
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// An answer is right when it earns more than a wrong one, so partial credit counts: with wrong at
// -0.25, a letter worth 0.5 is right and a listed letter worth -0.25 is not.
bool IsRight(const QuestionKey& question, char value) {
    for (const auto& [letter, points] : question.answers) {
        if (letter == value && points > question.wrong) return true;
    }
    return false;
}

// "A 8* B 1 C 0 D 1 - 0 * 0": the count of each answer, right answers starred.
std::string ChoiceSummary(const QuestionKey& question, const ItemStatistics& item) {
    std::string text;
    for (const ChoiceCount& choice : item.choices) {
        // The star takes the place of one of the two spaces, so the summaries of different
        // questions stay aligned while their counts have the same number of digits.
        text += std::string(1, choice.value) + " " + std::to_string(choice.count) +
                (IsRight(question, choice.value) ? "* " : "  ");
    }
    text += std::string(1, item.blanks.value) + " " + std::to_string(item.blanks.count) + "  ";
    text += std::string(1, item.multiMarks.value) + " " + std::to_string(item.multiMarks.count);
    if (item.others.count > 0) text += "  other " + std::to_string(item.others.count);
    return text;
}

std::string TotalsLine(const ScoreReport& report) {
    const TotalStatistics& t = report.analysis.totals;
    const ScoreRange range = TotalRange(report.layout, report.key);
    char line[256];
    // The strings from FormatPoints are temporaries that live until the end of this statement, so
    // their c_str pointers hold for the whole call.
    std::snprintf(line, sizeof line,
                  "%d sheets: mean %s, standard deviation %s, median %s, lowest %s, highest %s "
                  "(a sheet can score %s to %s)\n",
                  t.sheets, FormatPoints(t.mean).c_str(), FormatPoints(t.standardDeviation).c_str(),
                  FormatPoints(t.median).c_str(), FormatPoints(t.lowest).c_str(),
                  FormatPoints(t.highest).c_str(), FormatPoints(range.lowest).c_str(),
                  FormatPoints(range.highest).c_str());
    return line;
}

}  // namespace

// The report keeps its own layout and key, so it can be written after the arguments are gone.
// pending is left empty here; a caller that wants the sheets under review listed fills it in.
ScoreReport ScoreBatch(const std::string& batch, const AnswerLayout& layout, const AnswerKey& key,
                       const std::vector<AnsweredSheet>& sheets) {
    ScoreReport report;
    report.batch = batch;
    report.layout = layout;
    report.key = key;
    report.scores = ScoreSheets(layout, key, sheets);
    // Must follow the scoring, as the analysis reads report.scores.
    report.analysis = AnalyseItems(layout, key, sheets, report.scores);
    return report;
}

// Prints four decimals and strips what is not needed: 2 becomes "2.0000", then "2.", then "2".
// Since there is always a point, stripping zeros stops there and 100 keeps its own.
std::string FormatPoints(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", Rounded(value));
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    // A small negative value survives Rounded but not four decimals: -0.00001 prints as "-0.0000"
    // and is stripped to "-0".
    return out == "-0" ? "0" : out;
}

// Writes three parts: a row per sheet, the summary lines, and a row per question. Sheets still
// pending are added at the end when there are some.
std::string ScoresTable(const ScoreReport& report) {
    const AnswerKey& key = report.key;
    std::string out = "sheet  " + Padded("barcode", 14, false) + Padded("total", 7, true);
    for (const Section& section : key.sections) out += "  " + Padded(section.name, 7, true);
    out += "\n";
    for (const SheetScore& score : report.scores) {
        // The barcode is escaped before it is padded, so the width is that of the text printed.
        out += Padded(std::to_string(score.sheet), 5, true) + "  " +
               Padded(EscapeBytes(score.barcode), 14, false) + Padded(FormatPoints(score.total), 7, true);
        for (std::size_t s = 0; s < key.sections.size(); ++s) {
            // The header pads a section's name to 7 but does not cut it, so a longer name widens
            // its column; the same width is used here to keep points under their heading.
            out += "  " + Padded(FormatPoints(score.sections[s]), std::max<std::size_t>(7, key.sections[s].name.size()), true);
        }
        out += "\n";
    }
    out += "\n" + TotalsLine(report);
    const Reliability& reliability = report.analysis.reliability;
    out += reliability.method + ": " + (reliability.value ? OptionalText(reliability.value) : "-") + "\n\n";
    out += "question  facility  discrimination  answers (right ones starred)\n";
    for (std::size_t q = 0; q < key.questions.size(); ++q) {
        const ItemStatistics& item = report.analysis.items[q];
        // A dropped question shows the word in the facility column and nothing under
        // discrimination, while a dash marks a statistic that could not be computed.
        const std::string facility = item.dropped ? "dropped" : OptionalText(item.facility);
        const std::string discrimination = item.dropped ? "" : OptionalText(item.discrimination);
        out += Padded(std::to_string(item.question), 8, true) + "  " +
               Padded(facility.empty() ? "-" : facility, 8, true) + "  " +
               Padded(discrimination.empty() && !item.dropped ? "-" : discrimination, 14, true) +
               "  " + ChoiceSummary(key.questions[q], item) + "\n";
    }
    if (!report.pending.empty()) {
        out += "\nwaiting for review:";
        for (const int sheet : report.pending) out += " " + std::to_string(sheet);
        out += "\n";
    }
    return out;
}

// The columns are the fixed three, then the sections, then the questions, both in the key's order;
// each row must follow the header exactly.
std::string ScoresCsv(const ScoreReport& report) {
    const AnswerKey& key = report.key;
    std::string out = "sheet,barcode,total";
    for (const Section& section : key.sections) out += "," + CsvField(section.name);
    for (const QuestionKey& question : key.questions) out += ",q" + std::to_string(question.question);
    out += "\n";
    for (const SheetScore& score : report.scores) {
        out += std::to_string(score.sheet) + "," + CsvField(EscapeBytes(score.barcode)) + "," + FormatPoints(score.total);
        for (const double points : score.sections) out += "," + FormatPoints(points);
        for (std::size_t q = 0; q < key.questions.size(); ++q) {
            // A dropped question keeps its column with an empty cell. Its stored 0 would read as a
            // score, and leaving the cell out would shift the later ones.
            out += "," + (key.questions[q].dropped ? std::string() : FormatPoints(score.questions[q]));
        }
        out += "\n";
    }
    return out;
}

// Writes one row per answer, so a question's own columns repeat: with four labels it takes six
// rows, the four and then blank and multi, or seven when other values occurred.
std::string ItemsCsv(const ScoreReport& report) {
    const AnswerKey& key = report.key;
    std::string out = "question,dropped,facility,discrimination,answer,count,share,right\n";
    for (std::size_t q = 0; q < key.questions.size(); ++q) {
        const ItemStatistics& item = report.analysis.items[q];
        // The part shared by all rows of the question, ending in the comma before the answer.
        const std::string head = std::to_string(item.question) + "," + (item.dropped ? "1" : "0") +
                                 "," + OptionalText(item.facility) + "," +
                                 OptionalText(item.discrimination) + ",";
        // Holds out and head by reference, so it may only be used within this pass of the loop.
        auto row = [&](const std::string& answer, const ChoiceCount& count, bool right) {
            out += head + CsvField(answer) + "," + std::to_string(count.count) + "," +
                   FormatPoints(count.share) + "," + (right ? "1" : "0") + "\n";
        };
        for (const ChoiceCount& choice : item.choices) {
            row(std::string(1, choice.value), choice, IsRight(key.questions[q], choice.value));
        }
        // Blank and multi-mark are written as words instead of the layout's own characters, and
        // are never marked right.
        row("blank", item.blanks, false);
        row("multi", item.multiMarks, false);
        if (item.others.count > 0) row("other", item.others, false);
    }
    return out;
}

// Collects the sections, sheets and items as arrays first and then joins them in one object.
// Numbers pass through Rounded but stay numbers, unlike the text of the table and the CSV.
std::string ScoresJson(const ScoreReport& report) {
    const AnswerKey& key = report.key;
    const AnswerLayout& layout = report.layout;
    nlohmann::json sections = nlohmann::json::array();
    // SectionRanges returns its ranges in the order of key.sections, so both are read with the
    // same index.
    const std::vector<ScoreRange> ranges = SectionRanges(layout, key);
    for (std::size_t s = 0; s < key.sections.size(); ++s) {
        sections.push_back({{"name", key.sections[s].name},
                            {"questions", key.sections[s].questions},
                            {"lowest", Rounded(ranges[s].lowest)},
                            {"highest", Rounded(ranges[s].highest)}});
    }
    nlohmann::json sheets = nlohmann::json::array();
    for (const SheetScore& score : report.scores) {
        nlohmann::json bySection = nlohmann::json::object();
        for (std::size_t s = 0; s < key.sections.size(); ++s) {
            // The section's name is the key, so of two sections with the same name only the later
            // one's points would remain.
            bySection[key.sections[s].name] = Rounded(score.sections[s]);
        }
        nlohmann::json byQuestion = nlohmann::json::object();
        for (std::size_t q = 0; q < key.questions.size(); ++q) {
            // Dropped questions are left out of each sheet, but still appear among the items with
            // dropped set to true.
            if (key.questions[q].dropped) continue;
            // JSON keys are strings and this library sorts them as text, so question 10 comes
            // before question 2. A reader must go by the key, not the order.
            byQuestion[std::to_string(key.questions[q].question)] = Rounded(score.questions[q]);
        }
        sheets.push_back({{"sheet", score.sheet},
                          {"barcode", EscapeBytes(score.barcode)},
                          {"total", Rounded(score.total)},
                          {"sections", bySection},
                          {"questions", byQuestion}});
    }
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t q = 0; q < key.questions.size(); ++q) {
        const ItemStatistics& item = report.analysis.items[q];
        nlohmann::json choices = nlohmann::json::object();
        for (const ChoiceCount& choice : item.choices) {
            choices[std::string(1, choice.value)] = {{"count", choice.count},
                                                     {"share", Rounded(choice.share)},
                                                     {"right", IsRight(key.questions[q], choice.value)}};
        }
        // Other is written even when its count is 0, unlike in the table and the CSV, so every
        // item has the same fields.
        items.push_back({{"question", item.question},
                         {"dropped", item.dropped},
                         {"facility", Optional(item.facility)},
                         {"discrimination", Optional(item.discrimination)},
                         {"choices", choices},
                         {"blank", {{"count", item.blanks.count}, {"share", Rounded(item.blanks.share)}}},
                         {"multi", {{"count", item.multiMarks.count}, {"share", Rounded(item.multiMarks.share)}}},
                         {"other", {{"count", item.others.count}, {"share", Rounded(item.others.share)}}}});
    }
    const TotalStatistics& t = report.analysis.totals;
    const ScoreRange range = TotalRange(layout, key);
    nlohmann::json out = {
        {"batch", report.batch},
        {"lowest", Rounded(range.lowest)},
        {"highest", Rounded(range.highest)},
        {"sections", sections},
        {"sheets", sheets},
        {"items", items},
        {"reliability", {{"method", report.analysis.reliability.method},
                         {"value", Optional(report.analysis.reliability.value)}}},
        {"totals", {{"sheets", t.sheets}, {"mean", Rounded(t.mean)},
                    {"standardDeviation", Rounded(t.standardDeviation)}, {"median", Rounded(t.median)},
                    {"lowest", Rounded(t.lowest)}, {"highest", Rounded(t.highest)}}},
        {"pending", report.pending},
    };
    // Indents by two spaces and writes UTF-8 unescaped. Bytes that are not valid UTF-8, such as an
    // odd label or name, become the replacement character; the default handler would throw
    // instead.
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace kesvar::station

/*
 * Judges the sheets of a batch and lists, for each that needs a look, the reasons why. FindReasons
 * first indexes the decoded barcodes of all the sheets, since a shared barcode shows only across
 * the batch, then runs the barcode, answer and reader checks on each sheet in turn. The checks add
 * to one list of findings, and a sheet whose list stays empty is left out of the result. Nothing
 * is kept between calls, so the result depends only on the sheets, layout and rules passed in.
 */
#include "review_rules.h"

#include <algorithm>
#include <map>

#include "scoring/text_output.h"

namespace kesvar::station {
namespace {

// With {3, 7} and "questions" as `many` the text is "questions 3, 7"; with {3} it is `one` and
// "3". Callers pass at least one number.
std::string NumberList(const char* one, const char* many, const std::vector<int>& numbers) {
    std::string text = numbers.size() == 1 ? one : many;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        text += (i == 0 ? " " : ", ") + std::to_string(numbers[i]);
    }
    return text;
}

// The sheets of each decoded barcode.
std::map<std::string, std::vector<int>> SheetsByBarcode(const std::vector<BatchSheet>& sheets) {
    std::map<std::string, std::vector<int>> byBarcode;
    for (const BatchSheet& sheet : sheets) {
        // Barcodes not decoded are left out, or sheets whose text is the same row of dots would be
        // reported as copies of each other.
        if (sheet.outcome == SheetOutcome::Stored && sheet.barcode && sheet.barcodeOk) {
            byBarcode[*sheet.barcode].push_back(sheet.number);
        }
    }
    return byBarcode;
}

void BarcodeFindings(const BatchSheet& sheet,
                     const std::map<std::string, std::vector<int>>& byBarcode,
                     std::vector<Finding>& findings) {
    if (sheet.outcome != SheetOutcome::Stored || !sheet.barcode) return;
    // A barcode that was not decoded gives this one finding and is not compared with others.
    if (!sheet.barcodeOk) {
        findings.push_back({Reason::BarcodeNotDecoded, "barcode not decoded", {}, {}});
        return;
    }
    std::vector<int> others;
    // `at` finds its key: the index was built from the same sheets, and this one has passed the
    // same three tests. The list includes the sheet itself, which is skipped: for sheets 2, 5 and
    // 8 with one barcode, sheet 5 names 2 and 8.
    for (const int number : byBarcode.at(*sheet.barcode)) {
        if (number != sheet.number) others.push_back(number);
    }
    // A second feed is enough by itself, even when no other sheet in the list has the barcode.
    if (others.empty() && sheet.fedAgain.empty()) return;
    std::string detail = "barcode " + EscapeBytes(*sheet.barcode) + " seen twice:";
    if (!others.empty()) detail += NumberList(" also on sheet", " also on sheets", others);
    if (!others.empty() && !sheet.fedAgain.empty()) detail += ";";
    if (sheet.fedAgain.size() == 1) {
        detail += " a sheet with it was fed again";
    } else if (!sheet.fedAgain.empty()) {
        detail += " sheets with it were fed again " + std::to_string(sheet.fedAgain.size()) + " times";
    }
    findings.push_back({Reason::BarcodeSeenTwice, detail, {}, others});
}

void AnswerFindings(const BatchSheet& sheet, const AnswerLayout& layout, const ReviewRules& rules,
                    std::vector<Finding>& findings) {
    if (sheet.outcome != SheetOutcome::Stored) return;
    std::vector<int> multiple, blank;
    for (const AnswerField& field : layout.fields) {
        // Only choice fields are tested for the multi-mark character; in fields of other kinds it
        // raises nothing.
        if (field.kind == FieldKind::Choice && FieldValue(layout, field, sheet.record) == layout.multiMark) {
            multiple.push_back(field.number);
        }
    }
    for (const int question : rules.required) {
        const AnswerField* field = layout.Field(question);
        // A required question that the layout does not have is passed over, so with a layout
        // without fields this check finds nothing.
        if (field != nullptr && FieldValue(layout, *field, sheet.record) == layout.blank) {
            blank.push_back(question);
        }
    }
    // The blanks come in the order of the rules, which may repeat a question: required {7, 3, 7},
    // all blank, is reported as 3, 7.
    std::sort(blank.begin(), blank.end());
    blank.erase(std::unique(blank.begin(), blank.end()), blank.end());
    if (!multiple.empty()) {
        findings.push_back({Reason::MultipleMarks,
                            NumberList("more than one mark: question", "more than one mark: questions", multiple),
                            multiple, {}});
    }
    if (!blank.empty()) {
        findings.push_back({Reason::RequiredBlank,
                            NumberList("required answer blank: question", "required answers blank: questions", blank),
                            blank, {}});
    }
}

// The branches exclude each other, so a sheet gets at most one reader error: a code other than
// "00" hides a wrong record length. The length is compared only when the layout gives a size other
// than 0.
void ReaderFindings(const BatchSheet& sheet, const AnswerLayout& layout, std::vector<Finding>& findings) {
    if (sheet.outcome == SheetOutcome::Failed) {
        findings.push_back({Reason::ReaderError, "reader error " + sheet.readerCode, {}, {}});
    } else if (sheet.outcome == SheetOutcome::Stored && sheet.readerCode != "00") {
        findings.push_back({Reason::ReaderError, "reader error " + sheet.readerCode, {}, {}});
    } else if (sheet.outcome == SheetOutcome::Stored && layout.RecordSize() != 0 &&
               sheet.record.size() != layout.RecordSize()) {
        findings.push_back({Reason::ReaderError,
                            "a record of " + std::to_string(sheet.record.size()) +
                                " bytes where the card format has " +
                                std::to_string(layout.RecordSize()),
                            {}, {}});
    }
    if (sheet.outcome == SheetOutcome::InDoubt) {
        findings.push_back({Reason::InDoubt, "in doubt after a crash: its record was lost", {}, {}});
    }
}

}  // namespace

const char* ReasonName(Reason reason) {
    switch (reason) {
        case Reason::BarcodeNotDecoded:
            return "barcode_not_decoded";
        case Reason::BarcodeSeenTwice:
            return "barcode_seen_twice";
        case Reason::MultipleMarks:
            return "multiple_marks";
        case Reason::RequiredBlank:
            return "required_blank";
        case Reason::ReaderError:
            return "reader_error";
        case Reason::InDoubt:
            return "in_doubt";
    }
    return "unknown";
}

std::vector<SheetFindings> FindReasons(const std::vector<BatchSheet>& sheets,
                                       const AnswerLayout& layout, const ReviewRules& rules) {
    const std::map<std::string, std::vector<int>> byBarcode = SheetsByBarcode(sheets);
    std::vector<SheetFindings> queue;
    for (const BatchSheet& sheet : sheets) {
        SheetFindings entry{sheet.number, {}};
        BarcodeFindings(sheet, byBarcode, entry.findings);
        AnswerFindings(sheet, layout, rules, entry.findings);
        ReaderFindings(sheet, layout, entry.findings);
        // The order is that in which Reason declares its values, so moving a value there changes
        // the order in which people read the reasons.
        std::stable_sort(entry.findings.begin(), entry.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.reason < b.reason; });
        if (!entry.findings.empty()) queue.push_back(std::move(entry));
    }
    // The sheets may come in any order; the result is by number all the same.
    std::sort(queue.begin(), queue.end(),
              [](const SheetFindings& a, const SheetFindings& b) { return a.sheet < b.sheet; });
    return queue;
}

}  // namespace kesvar::station

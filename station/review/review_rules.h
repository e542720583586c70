// The review rules of a batch: which sheets a person must look at before the batch's
// results leave the station, and why. Every sheet appears once, with all its reasons:
//
//   barcode not decoded     the barcode text is all dots
//   barcode seen twice      another sheet of the batch carries the same barcode, or a sheet
//                           with this barcode was fed again (the scan kept the first)
//   multiple marks          a question where one answer is expected holds the multi-mark
//                           character
//   required answer blank   a question the batch's rules require was left blank
//   reader error            the reader refused the sheet, or its record is not as long
//                           as the card format's fields
//   in doubt                the scan ended while the sheet was in the reader and its record
//                           was lost: the sheet was fed again, or must be
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scoring/answer_layout.h"

namespace kesvar::station {

enum class SheetOutcome { Stored, InDoubt, Failed };

// A sheet of a batch as the rules see it.
struct BatchSheet {
    int number = 0;
    SheetOutcome outcome = SheetOutcome::Stored;
    std::string record;                  // without the barcode text; empty unless stored
    std::optional<std::string> barcode;  // none when the format has no barcode field
    bool barcodeOk = false;
    std::string readerCode = "00";  // the reader's code, "00" when it reported none
    std::vector<int> fedAgain;      // intents withdrawn as a second feed of this sheet
};

struct ReviewRules {
    std::vector<int> required;  // questions that must not be blank
};

enum class Reason {
    BarcodeNotDecoded,
    BarcodeSeenTwice,
    MultipleMarks,
    RequiredBlank,
    ReaderError,
    InDoubt,
};

// "barcode_not_decoded", "barcode_seen_twice", "multiple_marks", "required_blank",
// "reader_error", "in_doubt".
const char* ReasonName(Reason reason);

struct Finding {
    Reason reason = Reason::ReaderError;
    std::string detail;          // for a person: "questions 3, 7", "also on sheet 4"
    std::vector<int> questions;  // the questions concerned (multiple marks, blanks)
    std::vector<int> sheets;     // the other sheets concerned (a barcode seen twice)
};

struct SheetFindings {
    int sheet = 0;
    std::vector<Finding> findings;  // in the order of Reason
};

// The reasons of every sheet that has any, by sheet number.
std::vector<SheetFindings> FindReasons(const std::vector<BatchSheet>& sheets,
                                       const AnswerLayout& layout, const ReviewRules& rules);

}  // namespace kesvar::station

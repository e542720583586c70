/*
 * Turns a batch's journal rows into a BatchForReview and writes new decisions and rules back as
 * events. LoadBatchForReview picks the batch by name, fetches its sheets and events and hands them
 * to ReviewFromRows, which reads the card layout first, then the sheets, then the events.
 * Decisions are only collected here, not applied. RecordDecision and RecordRules check their input
 * against the loaded batch, then append one event with the payload keys that ReadDecision and
 * ReadRules look for; the loaded BatchForReview itself is left as it was.
 */
#include "review_journal.h"

#include <nlohmann/json.hpp>

namespace kesvar::station {
namespace {

using nlohmann::json;

// An empty payload counts as {}, so an accept or reject needs none. Text that does not parse, or
// parses to something other than an object, comes back as null rather than as an exception, and
// callers test for that.
json ParsePayload(const std::string& payload) {
    if (payload.empty()) return json::object();
    json value = json::parse(payload, nullptr, false);
    return value.is_object() ? value : json();  // null: not a payload
}

// Writes compact JSON on one line. Bytes that are not valid UTF-8 become the replacement
// character; with the library's default handler they would throw.
std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A missing member and one that is not a string both read as "".
std::string TextOf(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Each state other than InDoubt and Failed becomes Stored, so the caller has to keep Intent rows
// away from here.
BatchSheet ToBatchSheet(const Sheet& stored, const AnswerLayout& layout) {
    BatchSheet sheet;
    sheet.number = stored.number;
    sheet.outcome = stored.state == SheetState::InDoubt  ? SheetOutcome::InDoubt
                    : stored.state == SheetState::Failed ? SheetOutcome::Failed
                                                         : SheetOutcome::Stored;
    sheet.barcode = stored.barcode;
    // A row that does not say whether its barcode was decoded counts as not decoded.
    sheet.barcodeOk = stored.barcodeOk.value_or(false);
    sheet.readerCode = stored.readerCode;
    if (sheet.outcome == SheetOutcome::Stored) {
        // The barcode text is taken out so that the answer fields' offsets fit the record. For
        // sheets in doubt or failed the record stays empty.
        sheet.record = RecordWithoutBarcode(layout, stored.record, stored.barcode.value_or(""));
    }
    return sheet;
}

// A decision event read back; false when the event is no review decision.
std::string ReadDecision(const Event& event, Decision& decision, bool& isDecision) {
    // A correction starts out as CorrectAnswer; the payload decides below whether it is one of the
    // barcode.
    static const std::pair<const char*, DecisionKind> kinds[] = {
        {event::kReviewAccept, DecisionKind::Accept},
        {event::kReviewReject, DecisionKind::Reject},
        {event::kReviewCorrect, DecisionKind::CorrectAnswer},
    };
    isDecision = false;
    for (const auto& [name, kind] : kinds) {
        if (event.kind == name) {
            isDecision = true;
            decision.kind = kind;
        }
    }
    if (!isDecision) return {};
    const json payload = ParsePayload(event.payload);
    // An error here makes ReviewFromRows give up the whole batch, so a decision that cannot be
    // read is not passed over in silence.
    if (!event.sheet || payload.is_null()) return "event " + std::to_string(event.id) + ": a review decision that cannot be read";
    decision.sheet = *event.sheet;
    decision.who = event.who;
    decision.at = event.at;
    decision.note = TextOf(payload, "note");
    if (decision.kind != DecisionKind::CorrectAnswer) return {};
    // The barcode is looked for first: a payload with both a barcode and a question is read as a
    // barcode correction.
    if (payload.contains("barcode") && payload["barcode"].is_string()) {
        decision.kind = DecisionKind::CorrectBarcode;
        decision.value = payload["barcode"].get<std::string>();
    } else if (payload.contains("question") && payload["question"].is_number_integer() &&
               payload.contains("answer") && payload["answer"].is_string()) {
        decision.question = payload["question"].get<int>();
        decision.value = payload["answer"].get<std::string>();
    } else {
        return "event " + std::to_string(event.id) + ": a correction of neither a barcode nor an answer";
    }
    return {};
}

// Here an empty payload is an error, since {} has no "required" list. After an error `rules` may
// be half filled; the caller then drops the review.
std::string ReadRules(const Event& event, ReviewRules& rules) {
    const json payload = ParsePayload(event.payload);
    const auto required = payload.is_object() ? payload.find("required") : payload.end();
    if (payload.is_null() || required == payload.end() || !required->is_array()) {
        return "event " + std::to_string(event.id) + ": review rules that cannot be read";
    }
    // Each rules event replaces the list before it: [1, 2] followed by [3] leaves only question 3
    // required.
    rules.required.clear();
    for (const json& question : *required) {
        if (!question.is_number_integer()) return "event " + std::to_string(event.id) + ": review rules that cannot be read";
        rules.required.push_back(question.get<int>());
    }
    return {};
}

}  // namespace

Result<BatchForReview> ReviewFromRows(Batch batch, const std::vector<Sheet>& sheets,
                                      const std::vector<Event>& events) {
    Result<BatchForReview> result;
    BatchForReview& review = result.value;
    review.batch = std::move(batch);
    // The layout comes before the sheets because ToBatchSheet needs it to cut the barcode out of
    // the records. A format that cannot be read is noted in layoutError and does not stop the
    // load.
    LayoutResult layout = ReadAnswerLayout(review.batch.formatText);
    if (layout.Ok()) {
        review.layout = std::move(layout.layout);
    } else {
        review.layoutError = layout.error;
    }
    for (const Sheet& stored : sheets) {
        if (stored.state == SheetState::Intent) {
            // An intent has no result yet, so only its number is kept. Should there be several,
            // the last one stands.
            review.unsettled = stored.number;
        } else {
            review.sheets.push_back(ToBatchSheet(stored, review.layout));
        }
    }
    for (const Event& event : events) {
        // The sheets must already be loaded here, since a duplicate event is noted on the sheet it
        // names. An event for a number not among them has no effect.
        if (event.kind == event::kDuplicate && event.sheet) {
            const json payload = ParsePayload(event.payload);
            for (BatchSheet& sheet : review.sheets) {
                if (sheet.number != *event.sheet) continue;
                const auto intent = payload.is_object() ? payload.find("intent") : payload.end();
                // An entry is added even when the payload names no intent, with 0 in its place:
                // the barcode rule counts the entries and does not look at their values.
                sheet.fedAgain.push_back(intent != payload.end() && intent->is_number_integer() ? intent->get<int>() : 0);
            }
            continue;
        }
        if (event.kind == event::kBarcodeWaveform && event.sheet) {
            // Later events overwrite earlier ones for the same sheet.
            review.waveforms[*event.sheet] = event.payload;
            continue;
        }
        if (event.kind == event::kReviewRules) {
            if (std::string error = ReadRules(event, review.rules); !error.empty()) return {{}, error};
            continue;
        }
        Decision decision;
        bool isDecision = false;
        if (std::string error = ReadDecision(event, decision, isDecision); !error.empty()) return {{}, error};
        // Kinds that none of the branches know are passed over without an error.
        if (isDecision) review.decisions.push_back(std::move(decision));
    }
    return result;
}

// Without a station, namesakes from all stations are candidates, and more than one is an error
// that names the first two rather than a guess. The list is taken by value so that the match can
// be moved out of it.
Result<Batch> PickNamedBatch(std::vector<Batch> batches, const std::string& name,
                             const std::optional<std::string>& station, const std::string& where) {
    std::vector<Batch> named;
    for (Batch& batch : batches) {
        if (batch.name == name && (!station || batch.station == *station)) named.push_back(std::move(batch));
    }
    if (named.empty()) return {{}, where + " has no batch '" + name + "'" + (station ? " of station '" + *station + "'" : "")};
    if (named.size() > 1) return {{}, "stations '" + named[0].station + "' and '" + named[1].station + "' both have a batch '" + name + "': give --station"};
    return {std::move(named[0]), ""};
}

Result<BatchForReview> LoadBatchForReview(Journal& journal, const std::string& name,
                                          const std::optional<std::string>& station) {
    Result<std::vector<Batch>> batches = journal.ListBatches();
    if (!batches.Ok()) return {{}, batches.error};
    Result<Batch> batch = PickNamedBatch(std::move(batches.value), name, station, "the journal");
    if (!batch.Ok()) return {{}, batch.error};
    Result<std::vector<Sheet>> sheets = journal.Sheets(batch.value.id);
    if (!sheets.Ok()) return {{}, sheets.error};
    Result<std::vector<Event>> events = journal.Events({batch.value.id, 0, 0});
    if (!events.Ok()) return {{}, events.error};
    // The batch is moved only now, after its id has served both queries above.
    return ReviewFromRows(std::move(batch.value), sheets.value, events.value);
}

Status RecordDecision(Journal& journal, const BatchForReview& batch, const Decision& decision) {
    // ApplyDecisions makes the same check and skips what fails it, so a decision refused here
    // would have had no effect if written.
    if (std::string error = CheckDecision(batch.sheets, batch.layout, decision); !error.empty()) {
        return {"sheet " + std::to_string(decision.sheet) + ": " + error};
    }
    // The keys have to match those in ReadDecision. An accept or reject without a note is written
    // as {}, and a missing note reads back as "".
    json payload = json::object();
    const char* kind = event::kReviewAccept;
    switch (decision.kind) {
        case DecisionKind::Accept:
            break;
        case DecisionKind::Reject:
            kind = event::kReviewReject;
            break;
        case DecisionKind::CorrectBarcode:
            kind = event::kReviewCorrect;
            payload["barcode"] = decision.value;
            break;
        case DecisionKind::CorrectAnswer:
            kind = event::kReviewCorrect;
            payload["question"] = decision.question;
            payload["answer"] = decision.value;
            break;
    }
    if (!decision.note.empty()) payload["note"] = decision.note;
    NewEvent event;
    event.batchId = batch.batch.id;
    event.sheet = decision.sheet;
    event.kind = kind;
    event.who = decision.who;
    event.payload = Dump(payload);
    Result<std::int64_t> added = journal.AppendEvent(event);
    // An empty error means the event was written; its id is not passed on.
    return {added.error};
}

Status RecordRules(Journal& journal, const BatchForReview& batch, const ReviewRules& rules,
                   const std::string& who) {
    // All questions are checked before anything is written, so one unknown number leaves the
    // earlier rules in force. An empty list passes and is written as [], which lifts every
    // requirement.
    for (const int question : rules.required) {
        if (batch.layout.Field(question) == nullptr) {
            return {"question " + std::to_string(question) + " is not on the card (its format has " +
                    std::to_string(batch.layout.fields.size()) + " questions)"};
        }
    }
    NewEvent event;
    event.batchId = batch.batch.id;
    event.kind = event::kReviewRules;
    event.who = who;
    event.payload = Dump(json{{"required", rules.required}});
    Result<std::int64_t> added = journal.AppendEvent(event);
    return {added.error};
}

}  // namespace kesvar::station

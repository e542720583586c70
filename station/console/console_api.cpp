/*
 * Answers the console page's JSON requests about batches, their review, scores and scans. The
 * constructor opens either a local journal or the site's server, and the handlers that need a
 * batch get it through Load, which turns both sources into the same BatchForReview. Decisions are
 * then applied to its sheets afresh for each reply, so the reviewed state is worked out and not
 * stored here. One mutex guards the source and the cached summaries, while the scan runner is
 * called outside it. Handlers that change something refuse when the source is the server. The
 * route table at the end ties addresses to handlers and fixes the order of their captures.
 */
#include "console_api.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "journal/batch_lock.h"
#include "journal/sqlite_statement.h"
#include "review/review_journal.h"
#include "scan/trace_waveform.h"
#include "review/reviewed_export.h"
#include "scoring/answer_key.h"
#include "scoring/histogram.h"
#include "scoring/score_report.h"
#include "scoring/text_output.h"

namespace kesvar::station {
namespace {

using nlohmann::json;

// Events handed out by one status call at most; the page asks again from the last.
constexpr int kEventsPerPoll = 200;
// Counted in bytes, so a name made of two-byte UTF-8 letters reaches it after 50 of them.
constexpr std::size_t kLongestBatchName = 100;
// Bounds the numbers taken from a request's body (sheet, question, cards) and the sheet number in
// a waveform's address, so that they fit an int.
constexpr int kMostCards = 100000;
// The 409 answer of Decide, Start and StopScan when the console reads from a server.
constexpr const char* kReadOnly =
    "this console shows the site's server, read only: review decisions and scans belong to the "
    "station's journal (omr serve --journal FILE on the station)";

// Writes compact JSON. The replace handler puts a replacement character where a text is not valid
// UTF-8; the library's default would throw and lose the whole reply.
std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An absent text becomes null, so the member stays in the reply under its name.
json Optional(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// Reads decimal digits that fill the whole text. "12a" stops before its end, an empty text has no
// digits and a number beyond 64 bits is out of range: all three give nullopt, as a negative number
// does.
std::optional<std::int64_t> WholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// A station parameter with an empty value gives an empty text, which is not the same as nullopt
// for a missing parameter.
std::optional<std::string> StationOf(const ApiRequest& request) {
    const auto found = request.query.find("station");
    if (found == request.query.end()) return std::nullopt;
    return found->second;
}

// The names are part of the page's protocol. The switch has no default, so a compiler can warn of
// a new outcome without a name; the last return serves only values outside the enum.
const char* OutcomeName(SheetOutcome outcome) {
    switch (outcome) {
        case SheetOutcome::Stored: return "stored";
        case SheetOutcome::InDoubt: return "in_doubt";
        case SheetOutcome::Failed: return "failed";
    }
    return "stored";
}

// max over an empty table is NULL, which coalesce turns into 0, the same value Status starts from
// when no since is given.
std::int64_t LastEventId(Journal& journal) {
    Statement last(journal.Handle(), "SELECT coalesce(max(id), 0) FROM events");
    return last.Step() ? last.Int(0) : 0;
}

// The fields keep the layout's order, which is also the order of the answers in SheetJson, so the
// two lists can be paired by index.
json LayoutJson(const AnswerLayout& layout) {
    json fields = json::array();
    for (const AnswerField& field : layout.fields) {
        fields.push_back({{"question", field.number},
                          {"labels", EscapeBytes(field.labels)},
                          {"kind", field.kind == FieldKind::Choice ? "choice" : "mark"}});
    }
    return {{"fields", fields},
            {"blank", EscapeBytes(std::string(1, layout.blank))},
            {"multiMark", EscapeBytes(std::string(1, layout.multiMark))}};
}

// A sheet's last waveform event as the page draws it: numbers only, the samples checked to be
// bytes and at most as many as a reply can hold; none without one, or with one that is not so.
std::optional<json> WaveformOf(const BatchForReview& batch, int sheet) {
    const auto kept = batch.waveforms.find(sheet);
    if (kept == batch.waveforms.end()) return std::nullopt;
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
    // fails the next test.
    const json payload = json::parse(kept->second, nullptr, false);
    // contains must come first: reading a missing member of a const object with [] is undefined.
    if (!payload.is_object() || !payload.contains("samples") || !payload["samples"].is_array()) {
        return std::nullopt;
    }
    const json& samples = payload["samples"];
    if (samples.empty() || samples.size() > kMostWaveformSamples) return std::nullopt;
    json checked = json::array();
    for (const json& sample : samples) {
        // The parser marks a whole number without a sign as unsigned, so -1 and 12.0 are refused
        // along with 256. One bad sample drops the whole waveform, since leaving it out would
        // shift those after it.
        if (!sample.is_number_unsigned() || sample.get<std::uint64_t>() > 255) return std::nullopt;
        checked.push_back(sample.get<int>());
    }
    // A missing or odd line number becomes null and does not cost the waveform.
    const auto line = [&payload](const char* name) {
        const auto found = payload.find(name);
        return found != payload.end() && found->is_number_integer() ? json(found->get<std::int64_t>())
                                                                    : json(nullptr);
    };
    return json{{"sheet", sheet}, {"fromLine", line("fromLine")}, {"toLine", line("toLine")},
                {"samples", checked}};
}

// Joins what was read from the sheet with what the review made of it. The waveform is only
// announced by a flag here; its samples are fetched by a request of their own.
json SheetJson(const ReviewedSheet& reviewed, const AnswerLayout& layout, bool waveform) {
    const BatchSheet& sheet = reviewed.sheet;
    json reasons = json::array();
    for (const Finding& finding : reviewed.findings) {
        reasons.push_back({{"reason", ReasonName(finding.reason)},
                           {"detail", EscapeBytes(finding.detail)},
                           {"questions", finding.questions}});
    }
    json answers = json::array();
    // Answers are cut from the record of a stored sheet only. For a sheet in doubt or failed the
    // list stays empty, so its length need not match the layout's fields.
    if (sheet.outcome == SheetOutcome::Stored) {
        for (const AnswerField& field : layout.fields) {
            answers.push_back(EscapeBytes(std::string(1, FieldValue(layout, field, sheet.record))));
        }
    }
    return {{"sheet", sheet.number},
            {"outcome", OutcomeName(sheet.outcome)},
            {"barcode", sheet.barcode ? json(EscapeBytes(*sheet.barcode)) : json(nullptr)},
            {"barcodeOk", sheet.barcodeOk},
            {"record", EscapeBytes(sheet.record)},
            {"readerCode", EscapeBytes(sheet.readerCode)},
            {"review", ReviewStateName(reviewed.state)},
            {"corrected", reviewed.corrected},
            {"reasons", reasons},
            {"answers", answers},
            {"waveform", waveform}};
}

// The request's body as a JSON object, or why it is not one.
std::optional<json> BodyObject(const ApiRequest& request, std::string& error) {
    // An empty body counts as {}, so a scan can be started without sending any options.
    if (request.body.empty()) return json::object();
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        error = "the request's body is not a JSON object";
        return std::nullopt;
    }
    return body;
}

// A text member of the body; false when it is there and not a text.
bool TextMember(const json& body, const char* name, std::string& value) {
    const auto found = body.find(name);
    // A null counts as absent: the result is true and value keeps what it held before.
    if (found == body.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    value = found->get<std::string>();
    return true;
}

// True also when the member is absent, so a caller that needs the number must test value as well.
// A number with a fraction part, even 3.0, is refused.
bool IntMember(const json& body, const char* name, std::optional<int>& value) {
    const auto found = body.find(name);
    if (found == body.end() || found->is_null()) return true;
    if (!found->is_number_integer()) return false;
    const auto number = found->get<std::int64_t>();
    // Tested before the cast, which would turn 4294967297 into 1. An unsigned number too large for
    // 64 signed bits has become negative by now and is refused too.
    if (number < 0 || number > kMostCards) return false;
    value = static_cast<int>(number);
    return true;
}

// The decision the page sends: {"sheet": 3, "decision": "accept" | "reject" | "correct",
// "barcode": TEXT | "question": N, "answer": C, "note": TEXT, "who": TEXT}.
std::string ReadDecision(const json& body, Decision& decision) {
    // Returns an empty text on success, otherwise the reason for the 400 answer. Only the form is
    // checked here; whether the decision suits the sheet is for CheckDecision, which needs the
    // loaded batch.
    std::optional<int> sheet, question;
    std::string kind, barcode, answer;
    // Kept apart from the text, so that an empty barcode can be told from one not given.
    bool hasBarcode = body.contains("barcode") && !body["barcode"].is_null();
    if (!IntMember(body, "sheet", sheet) || !sheet) return "give the sheet's number";
    if (!TextMember(body, "decision", kind)) return "the decision is a text";
    if (!IntMember(body, "question", question) || !TextMember(body, "barcode", barcode) ||
        !TextMember(body, "answer", answer) || !TextMember(body, "note", decision.note) ||
        !TextMember(body, "who", decision.who)) {
        return "question is a number; barcode, answer, note and who are texts";
    }
    decision.sheet = *sheet;
    // A decision is recorded with a name even when the page sends none.
    if (decision.who.empty()) decision.who = "console";
    if (kind == "accept") {
        decision.kind = DecisionKind::Accept;
    } else if (kind == "reject") {
        decision.kind = DecisionKind::Reject;
    } else if (kind == "correct" && hasBarcode) {
        // The barcode is tested before the question, so a body with both corrects the barcode and
        // its question and answer are not used.
        decision.kind = DecisionKind::CorrectBarcode;
        decision.value = barcode;
    } else if (kind == "correct" && question) {
        decision.kind = DecisionKind::CorrectAnswer;
        decision.question = *question;
        decision.value = answer;
    } else {
        // A missing decision ends here too, since kind is then still empty.
        return "the decision is accept, reject, or correct with a barcode or a question and its answer";
    }
    return "";
}

// A file name for a download: the batch's name with only letters, digits, '.', '-', '_'.
std::string FileName(const std::string& batch, const std::string& ending) {
    std::string name;
    // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
    for (const char c : batch.substr(0, kLongestBatchName)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    // Keeps the name from being empty or a hidden file: ".a/b" becomes ".a_b", then "b.a_b",
    // before the ending is added.
    if (name.empty() || name.front() == '.') name.insert(name.begin(), 'b');
    return name + ending;
}

// Checks the name of a batch to be started and returns an empty text when it will do.
std::string NameProblem(const std::string& name) {
    if (name.empty() || name.size() > kLongestBatchName) return "a batch's name has 1 to 100 characters";
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte above 0x7f is negative; without the cast it would
        // count as below 0x20 and be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a batch's name has no control characters";
        if (c == '/') return "a batch's name has no '/': the console's addresses could not name it";
    }
    return "";
}

}  // namespace

// Leaves contentType at the default of ApiReply, as Export does for its JSON.
ApiReply ApiReply::Json(const std::string& text, int status) {
    ApiReply reply;
    reply.status = status;
    reply.body = text;
    return reply;
}

// Every refusal from a handler has this one shape, an object with the member error, whatever the
// content type of the handler's normal reply.
ApiReply ApiReply::Error(int status, const std::string& message) {
    return Json(Dump({{"error", message}}), status);
}

// The runner is built from settings, not from the parameter, which has been moved from by then;
// settings must therefore stay declared before runner.
ConsoleApi::ConsoleApi(ConsoleSettings consoleSettings)
    : settings(std::move(consoleSettings)), runner(settings.journalPath, settings.scan) {
    // Exactly one of site and journal is set when opening succeeds, and the handlers tell the two
    // modes apart by that. After a failure both are empty and openError holds the reason; no
    // request may be handled then, because Load and Batches use site whenever journal is empty.
    if (IsServerUrl(settings.journalPath)) {
        Result<std::unique_ptr<BatchSource>> server = BatchSource::Open(settings.journalPath);
        if (server.Ok()) {
            site = std::move(server.value);
        } else {
            openError = server.error;
        }
        return;
    }
    Result<std::unique_ptr<Journal>> opened = Journal::Open(settings.journalPath, OpenMode::CreateIfMissing);
    if (opened.Ok()) {
        journal = std::move(opened.value);
    } else {
        openError = opened.error;
    }
}

// Holds the mutex for the load alone, so that scoring, drawing and writing the reply do not keep
// other requests waiting.
Result<BatchForReview> ConsoleApi::LoadRequested(const ApiRequest& request) {
    const std::lock_guard<std::mutex> lock(mutex);
    return Load(request.captures.at(0), StationOf(request));
}

// The caller must hold the mutex. The journal has its own loader; from the server the batch is
// picked by name and station out of the full list, then its sheets and events are fetched, and the
// first step that fails gives the error.
Result<BatchForReview> ConsoleApi::Load(const std::string& name, const std::optional<std::string>& station) {
    if (journal) return LoadBatchForReview(*journal, name, station);
    Result<std::vector<Batch>> batches = site->Batches();
    if (!batches.Ok()) return {{}, batches.error};
    Result<Batch> batch = PickNamedBatch(std::move(batches.value), name, station, "the site's server");
    if (!batch.Ok()) return {{}, batch.error};
    Result<std::vector<Sheet>> sheets = site->Sheets(batch.value);
    if (!sheets.Ok()) return {{}, sheets.error};
    Result<std::vector<Event>> events = site->Events(batch.value);
    if (!events.Ok()) return {{}, events.error};
    return ReviewFromRows(std::move(batch.value), sheets.value, events.value);
}

// The caller must hold the mutex.
Result<std::vector<Batch>> ConsoleApi::Batches() { return journal ? journal->ListBatches() : site->Batches(); }

// Counting decoded and waiting sheets needs the whole batch, too much work for every poll, so the
// result is kept per station and name and used again while the batch's counts are unchanged. The
// caller must hold the mutex, since the cache is written here.
ConsoleApi::BatchSummary ConsoleApi::Summary(const Batch& batch) {
    const auto key = std::make_pair(batch.station, batch.name);
    const auto cached = summaries.find(key);
    const BatchCounts& now = batch.counts;
    if (cached != summaries.end()) {
        const BatchCounts& then = cached->second.counts;
        // The events are compared as well because the review is built from sheets and events: a
        // new event can change what is waiting while the sheet counts stay the same.
        if (then.stored == now.stored && then.inDoubt == now.inDoubt && then.failed == now.failed &&
            then.intents == now.intents && then.duplicates == now.duplicates && then.events == now.events) {
            return cached->second;
        }
    }
    BatchSummary summary;
    summary.counts = now;
    Result<BatchForReview> loaded = Load(batch.name, batch.station);
    if (loaded.Ok()) {
        const BatchForReview& review = loaded.value;
        for (const BatchSheet& sheet : review.sheets) summary.decoded += sheet.barcodeOk ? 1 : 0;
        summary.waiting = static_cast<int>(
            ApplyDecisions(review.sheets, review.layout, review.rules, review.decisions).Queue().size());
    }
    summaries[key] = summary;
    return summary;
}

ApiReply ConsoleApi::Status(const ApiRequest& request) {
    // Without since the events are handed out from the first one on.
    std::int64_t since = 0;
    if (const auto found = request.query.find("since"); found != request.query.end()) {
        const std::optional<std::int64_t> number = WholeNumber(found->second);
        if (!number) return ApiReply::Error(400, "since is the id of the last event seen, a whole number");
        since = *number;
    }
    // A unique_lock, because it is released before the end of the function.
    std::unique_lock<std::mutex> lock(mutex);
    Result<std::vector<Batch>> batches = Batches();
    if (!batches.Ok()) return ApiReply::Error(500, batches.error);
    // The site's server keeps each station's own event ids: its events are not handed out.
    Result<std::vector<Event>> events;
    // For a server, events stays a default Result, which passes the next test with no events in
    // it.
    if (journal) events = journal->Events({std::nullopt, since, kEventsPerPoll});
    if (!events.Ok()) return ApiReply::Error(500, events.error);
    json batchList = json::array();
    for (const Batch& batch : batches.value) {
        const BatchSummary summary = Summary(batch);
        const BatchCounts& counts = batch.counts;
        batchList.push_back({{"station", batch.station},
                             {"batch", batch.name},
                             {"state", BatchStateName(batch.state)},
                             {"scanning", journal && batch.state == BatchState::Open &&
                                              BatchLock::Held(settings.journalPath, batch.id)},
                             {"sheets", counts.stored + counts.inDoubt + counts.failed},
                             {"stored", counts.stored},
                             {"decoded", summary.decoded},
                             {"review", summary.waiting},
                             {"inDoubt", counts.inDoubt},
                             {"failed", counts.failed},
                             {"duplicates", counts.duplicates},
                             {"reader", batch.reader},
                             {"startedAt", batch.startedAt},
                             {"endedAt", Optional(batch.endedAt)}});
    }
    json eventList = json::array();
    std::int64_t cursor = since;
    for (const Event& event : events.value) {
        eventList.push_back({{"id", event.id},
                             {"batchId", event.batchId ? json(*event.batchId) : json(nullptr)},
                             {"sheet", event.sheet ? json(*event.sheet) : json(nullptr)},
                             {"kind", EscapeBytes(event.kind)},
                             {"who", EscapeBytes(event.who)},
                             {"at", event.at}});
        // Relies on the events coming in rising order of id, so that the last one handed out is
        // the highest.
        cursor = event.id;
    }
    // A full portion means there may be more: 450 new events take three polls of 200, 200 and 50,
    // and the third says false. After exactly 200 one more, empty poll follows.
    const bool more = static_cast<int>(events.value.size()) == kEventsPerPoll;
    if (!more && journal) cursor = std::max(cursor, LastEventId(*journal));
    // From here on only local copies, the settings and the runner are used. Start and StopScan
    // call the runner without this mutex too, so it gives the runner no protection.
    lock.unlock();

    // Stays null when the runner has no scan to show.
    json scan = nullptr;
    if (const std::optional<ScanState> current = runner.Current()) {
        json lines = json::array();
        for (const std::string& line : current->lines) lines.push_back(EscapeBytes(line));
        scan = {{"batch", current->batch},
                {"running", current->running},
                {"exitStatus", current->exitStatus ? json(*current->exitStatus) : json(nullptr)},
                {"lines", lines}};
    }
    // The page learns from these flags what it can offer: canStart is false for a server without
    // asking the runner, and scoring tells only that a key is set, not where it lies.
    return ApiReply::Json(Dump({{"cursor", cursor},
                                {"more", more},
                                {"canStart", journal && runner.CanStart()},
                                {"readOnly", site != nullptr},
                                {"scoring", !settings.keyPath.empty()},
                                {"batches", batchList},
                                {"events", eventList},
                                {"scan", scan}}));
}

ApiReply ConsoleApi::Review(const ApiRequest& request) {
    // all=0 means the same as leaving it out; any other value, even an empty one, asks for every
    // sheet.
    const bool all = request.query.contains("all") && request.query.at("all") != "0";
    Result<BatchForReview> loaded = LoadRequested(request);
    if (!loaded.Ok()) return ApiReply::Error(404, loaded.error);
    const BatchForReview& batch = loaded.value;
    const ReviewedBatch reviewed = ApplyDecisions(batch.sheets, batch.layout, batch.rules, batch.decisions);
    json sheets = json::array();
    int waiting = 0;
    for (const ReviewedSheet& sheet : reviewed.sheets) {
        const bool pending = sheet.state == ReviewState::Pending;
        // Counted before the filter, so waiting is the same number whether or not all sheets are
        // asked for.
        waiting += pending ? 1 : 0;
        if (all || pending) {
            sheets.push_back(SheetJson(sheet, batch.layout, batch.waveforms.contains(sheet.sheet.number)));
        }
    }
    return ApiReply::Json(Dump({{"batch", batch.batch.name},
                                {"station", batch.batch.station},
                                {"layout", LayoutJson(batch.layout)},
                                {"layoutError", batch.layoutError},
                                {"unsettled", batch.unsettled ? json(*batch.unsettled) : json(nullptr)},
                                {"waiting", waiting},
                                {"required", batch.rules.required},
                                {"sheets", sheets}}));
}

// Checks from the cheapest to the dearest: the mode, the form of the body, the batch, the decision
// against its sheets, and only then the write.
ApiReply ConsoleApi::Decide(const ApiRequest& request) {
    if (site) return ApiReply::Error(409, kReadOnly);
    std::string error;
    const std::optional<json> body = BodyObject(request, error);
    if (!body) return ApiReply::Error(400, error);
    Decision decision;
    if (error = ReadDecision(*body, decision); !error.empty()) return ApiReply::Error(400, error);
    // Held from the load until the decision is recorded, so that two requests to this console
    // cannot both be checked against the same older state. Load is called directly, because
    // LoadRequested would lock this mutex a second time, which a std::mutex does not allow.
    std::unique_lock<std::mutex> lock(mutex);
    Result<BatchForReview> loaded = Load(request.captures.at(0), StationOf(request));
    if (!loaded.Ok()) return ApiReply::Error(404, loaded.error);
    // The review's own check first: a decision it refuses is the request's fault.
    if (error = CheckDecision(loaded.value.sheets, loaded.value.layout, decision); !error.empty()) {
        return ApiReply::Error(422, "sheet " + std::to_string(decision.sheet) + ": " + error);
    }
    // Spelled out in full because inside this class plain Status names the member function.
    if (const kesvar::station::Status done = RecordDecision(*journal, loaded.value, decision); !done.Ok()) {
        return ApiReply::Error(500, done.error);
    }
    return ApiReply::Json(Dump({{"recorded", true}, {"sheet", decision.sheet}}));
}

ApiReply ConsoleApi::Scores(const ApiRequest& request) { return Scored(request, false); }

ApiReply ConsoleApi::Histogram(const ApiRequest& request) { return Scored(request, true); }

// Scores and Histogram share this path up to the finished report, so the picture and the table
// rest on the same sheets and the same key.
ApiReply ConsoleApi::Scored(const ApiRequest& request, bool histogram) {
    if (settings.keyPath.empty()) return ApiReply::Error(404, "this console has no answer key: start it with --key");
    Result<BatchForReview> loaded = LoadRequested(request);
    if (!loaded.Ok()) return ApiReply::Error(404, loaded.error);
    const BatchForReview& batch = loaded.value;
    if (!batch.layoutError.empty()) return ApiReply::Error(422, "the batch's " + batch.layoutError);
    // The key is asked for at each request and matched to this batch's layout, as batches may
    // differ in theirs; a key that does not load gives 422.
    const KeyResult key = LoadAnswerKey(settings.keyPath, batch.layout);
    if (!key.Ok()) return ApiReply::Error(422, key.error);
    const ReviewedBatch reviewed = ApplyDecisions(batch.sheets, batch.layout, batch.rules, batch.decisions);
    ScoreReport report = ScoreBatch(batch.batch.name, batch.layout, key.key, SheetsToScore(reviewed));
    // Set here because ScoreBatch is handed only the sheets to score and cannot know which ones
    // still wait.
    report.pending = PendingSheets(reviewed);
    if (histogram) {
        std::vector<double> totals;
        for (const SheetScore& score : report.scores) totals.push_back(score.total);
        ApiReply reply;
        reply.contentType = "image/png";
        // The range comes from the layout and the key, not from the totals, so it stays the same
        // while more sheets are scored.
        reply.body = HistogramPng(HistogramBins(totals, TotalRange(batch.layout, key.key)),
                                  "batch " + EscapeBytes(batch.batch.name) + ": totals of " +
                                      std::to_string(totals.size()) + " sheets");
        // An empty body is the sign that drawing failed.
        if (reply.body.empty()) return ApiReply::Error(500, "the histogram could not be drawn");
        return reply;
    }
    return ApiReply::Json(ScoresJson(report));
}

ApiReply ConsoleApi::Export(const ApiRequest& request) {
    const auto format = request.query.find("format");
    const std::string kind = format == request.query.end() ? "csv" : format->second;
    // Checked before the batch is loaded, and needed further down, where kind becomes the ending
    // of the file name unchanged.
    if (kind != "csv" && kind != "json") return ApiReply::Error(400, "format is csv or json");
    Result<BatchForReview> loaded = LoadRequested(request);
    if (!loaded.Ok()) return ApiReply::Error(404, loaded.error);
    const BatchForReview& batch = loaded.value;
    const ReviewedBatch reviewed = ApplyDecisions(batch.sheets, batch.layout, batch.rules, batch.decisions);
    ApiReply reply;
    if (kind == "csv") {
        reply.contentType = "text/csv; charset=utf-8";
        reply.body = ReviewedCsv(reviewed);
    } else {
        reply.body = ReviewedJson(batch.batch.name, reviewed);
    }
    // A batch named "room 5" is offered as "room_5-reviewed.csv".
    reply.attachment = FileName(batch.batch.name, "-reviewed." + kind);
    return reply;
}

ApiReply ConsoleApi::Waveform(const ApiRequest& request) {
    const std::optional<std::int64_t> sheet = WholeNumber(request.captures.at(1));
    // The route lets through digits of any length. WholeNumber refuses those beyond 64 bits, and
    // the range test makes the cast to int below lossless.
    if (!sheet || *sheet < 1 || *sheet > kMostCards) return ApiReply::Error(400, "the sheet is a number");
    Result<BatchForReview> loaded = LoadRequested(request);
    if (!loaded.Ok()) return ApiReply::Error(404, loaded.error);
    const std::optional<json> waveform = WaveformOf(loaded.value, static_cast<int>(*sheet));
    if (!waveform) return ApiReply::Error(404, "sheet " + std::to_string(*sheet) + " has no barcode waveform");
    return ApiReply::Json(Dump(*waveform));
}

ApiReply ConsoleApi::Start(const ApiRequest& request) {
    if (site) return ApiReply::Error(409, kReadOnly);
    std::string error;
    const std::optional<json> body = BodyObject(request, error);
    if (!body) return ApiReply::Error(400, error);
    std::optional<int> cards;
    // Absent cards pass on as nullopt. Zero needs its own test here, because IntMember accepts it.
    if (!IntMember(*body, "cards", cards) || (cards && *cards < 1)) {
        return ApiReply::Error(400, "cards is a whole number of sheets, at least 1");
    }
    const std::string& name = request.captures.at(0);
    if (error = NameProblem(name); !error.empty()) return ApiReply::Error(400, error);
    // What the runner refuses is answered with 409, a conflict with the present state, and not as
    // a fault in the request's form.
    if (error = runner.Start(name, cards); !error.empty()) return ApiReply::Error(409, error);
    return ApiReply::Json(Dump({{"started", name}}));
}

// The reply does not say that the scan has ended; the page sees that from running in the scan part
// of Status.
ApiReply ConsoleApi::StopScan(const ApiRequest& request) {
    if (site) return ApiReply::Error(409, kReadOnly);
    if (std::string error = runner.Stop(request.captures.at(0)); !error.empty()) {
        return ApiReply::Error(409, error);
    }
    return ApiReply::Json(Dump({{"stopping", request.captures.at(0)}}));
}

// Captures are handed over in the order of the groups, and the handlers read the batch from the
// first, so a new route must keep it there. A group ends at a '/', which is why NameProblem
// refuses one in a name.
const std::vector<ApiRoute> kConsoleRoutes = {
    {"GET", "/api/status", &ConsoleApi::Status},
    {"GET", "/api/batches/([^/]+)/review", &ConsoleApi::Review},
    {"POST", "/api/batches/([^/]+)/decisions", &ConsoleApi::Decide},
    {"GET", "/api/batches/([^/]+)/scores", &ConsoleApi::Scores},
    {"GET", "/api/batches/([^/]+)/histogram\\.png", &ConsoleApi::Histogram},
    {"GET", "/api/batches/([^/]+)/export", &ConsoleApi::Export},
    {"GET", "/api/batches/([^/]+)/sheets/([0-9]+)/waveform", &ConsoleApi::Waveform},
    {"POST", "/api/batches/([^/]+)/start", &ConsoleApi::Start},
    {"POST", "/api/batches/([^/]+)/stop", &ConsoleApi::StopScan},
};

}  // namespace kesvar::station

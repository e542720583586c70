/*
 * Drives the reader through a stack of sheets and writes what becomes of them to the journal.
 * Prepare looks the batch up and locks it, Begin creates or resumes it, and Run then loops; they
 * must be called in that order, since Begin relies on the exists flag and the batch copy that
 * Prepare leaves. In Run a sheet passes from intent to feed, FetchRecord, StoreOrDuplicate, commit
 * and end of card. The reader keeps its record until the commit is through, and SettleInFlight
 * builds on that after a crash.
 */
#include "scan/batch_scan.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "journal/sha256.h"

namespace kesvar::station {
namespace {

// The card-read command of ReadOneCard, with the library's numbers.
constexpr const char* kCardRead = "r A 0001 0512/";
// Sent when the record in the reader is no longer needed: it is committed, could not be read after
// a feed, or has the same bytes as a sheet stored already.
constexpr const char* kEndCard = "-/";
constexpr const char* kFeed = "R/";
// The reader's "no paper", and the library's codes for a closed link (nothing sent) and for
// an exchange that went wrong on the way (an echo that differed, a reply of neither kind):
// after those nobody knows whether the sheet moved.
constexpr const char* kNoPaper = "16";
constexpr const char* kLinkClosed = "08";
constexpr const char* kEchoDiffered = "10";
constexpr const char* kBadReply = "18";
// Scanning stops after this many failed sheets in a row: the reader is not going to recover.
constexpr int kFailuresInARow = 3;

// The common ending of the messages about a sheet in doubt, appended after the reason.
constexpr const char* kRefeed =
    "put the last sheet of the output tray back on top of the hopper; if it was stored "
    "already, its barcode shows it as a duplicate (sheets without a barcode cannot be told "
    "apart: check those by hand)";

// One line of JSON for a journal event. The replace handler swaps bytes that are not valid UTF-8
// for the replacement character; with the default handler dump would throw, and a reader message
// or an operator's name in another encoding could then break off the scan.
std::string Payload(const nlohmann::json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// What FetchRecord brings back. When ok is false only code and message mean anything; code is
// filled after a good read as well and is stored with the sheet.
struct BatchScan::Reading {
    bool ok = false;
    std::string record;
    RecordBarcode barcode;
    std::optional<Samples> samples;  // of a barcode that was not decoded
    std::string code;  // the error code after the read
    std::string message;
};

// The journal is held by reference and has to outlive the scan; the settings and hooks are moved
// in.
BatchScan::BatchScan(Journal& opened, ReaderCalls calls, ScanSettings given, ScanHooks with)
    : journal(opened), reader(calls), settings(std::move(given)), hooks(std::move(with)) {}

BatchScan::~BatchScan() = default;

// A batch the journal does not know is no error: exists stays false and Begin creates it. The
// members are set only after every check has passed, so a refusal leaves the object as it was.
Status BatchScan::Prepare() {
    Result<std::optional<Batch>> found = journal.FindBatch(settings.station, settings.batch);
    if (!found.Ok()) return {found.error};
    if (!found.value) return {};
    const Batch& known = *found.value;
    const std::string name = "batch " + settings.batch + " of station " + settings.station;
    if (known.state == BatchState::Closed) {
        return {name + " is closed (" + std::to_string(known.counts.stored) +
                " sheets): its hopper was emptied; start a new batch"};
    }
    // The hash covers the exact bytes, so a format whose line ends alone have changed is refused
    // too; FormatDifference has its own text for that case.
    if (known.formatHash != Sha256Hex(settings.formatText)) {
        return {"the card format is not the one " + name + " was started with:\n" +
                FormatDifference(known.formatText, settings.formatText) +
                "give the batch's own format, or start a new batch"};
    }
    Result<std::unique_ptr<BatchLock>> taken = BatchLock::Take(journal.Path(), known.id);
    if (!taken.Ok()) return {name + ": " + taken.error};
    // Kept in a member so that the batch stays locked through Begin and Run, not just for this
    // call.
    lock = std::move(taken.value);
    batch = known;
    exists = true;
    return {};
}

Status BatchScan::Begin() {
    if (!exists) {
        Result<Batch> started =
            journal.StartBatch({settings.station, settings.batch, settings.formatText,
                                settings.reader, settings.barcodeReader, settings.who});
        if (!started.Ok()) return {started.error};
        batch = started.value;
        // The lock is taken by the batch's id, which exists only once StartBatch has returned; for
        // a batch known before, Prepare took it already.
        Result<std::unique_ptr<BatchLock>> taken = BatchLock::Take(journal.Path(), batch.id);
        if (!taken.Ok()) return {taken.error};
        lock = std::move(taken.value);
        return {};
    }
    resumed = true;
    // Open with no process holding it: the last scan ended without closing it.
    const char* after = batch.state == BatchState::Open ? "crash" : "stop";
    // Finish moves the batch from open to closed or interrupted, so one still open was never
    // finished. Opening it again here lets the next resume tell in the same way how this run
    // ended.
    Status reopened = journal.SetBatchState(batch.id, BatchState::Open, settings.who,
                                            Payload({{"after", after}}));
    if (!reopened.Ok()) return reopened;
    Tell("resuming batch " + settings.batch + ": " + std::to_string(batch.counts.stored) +
         " sheets stored so far");
    // An intent neither settled nor withdrawn belongs to a sheet that was announced but not
    // committed. It has to be settled before Run, which starts with no sheet announced and records
    // a new intent.
    Result<std::optional<Sheet>> pending = journal.PendingIntent(batch.id);
    if (!pending.Ok()) return {pending.error};
    if (pending.value) return SettleInFlight(*pending.value);
    return {};
}

// The sheet announced when the last scan ended. The reader holds the record of the sheet it
// fed last: the one in flight, when it was fed, or the batch's last stored sheet, when it was
// not (told apart by the bytes, and for certain only by a decoded barcode).
Status BatchScan::SettleInFlight(const Sheet& pending) {
    const int number = pending.number;
    // Nothing is fed here: the card-read command is sent again for whatever record the reader
    // still holds.
    const Reading reading = FetchRecord();
    if (!reading.ok) {
        Status doubted = journal.MarkInDoubt(
            batch.id, number, settings.who,
            Payload({{"code", reading.code}, {"refeed", "the last sheet in the output tray"}}));
        if (doubted.Ok()) {
            Tell("sheet " + std::to_string(number) +
                 " is in doubt: the last scan ended while it was being read, and the reader "
                 "no longer holds its record: " +
                 kRefeed);
        }
        return doubted;
    }
    Result<std::vector<Sheet>> sheets = journal.Sheets(batch.id);
    if (!sheets.Ok()) return {sheets.error};
    // The loop keeps the last match, so it counts on the journal listing sheets in ascending
    // order. With sheet 5 pending, 3 stored and 4 failed, the record is compared with that of
    // sheet 3.
    const Sheet* last = nullptr;
    for (const Sheet& sheet : sheets.value) {
        if (sheet.state == SheetState::Stored && sheet.number < number) last = &sheet;
    }
    // Equal bytes with a decoded barcode mean the same sheet, so the pending one never left the
    // hopper. Without a decoded barcode two different sheets can carry equal bytes, and the
    // pending one goes in doubt. Either way those bytes are in the journal already, so the card
    // can be ended before anything is written.
    if (last && last->record == reading.record) {
        reader.OmrS(kEndCard);
        if (reading.barcode.decoded) {
            Tell("sheet " + std::to_string(number) +
                 " had not been fed: the reader still holds sheet " + std::to_string(last->number));
            return journal.WithdrawIntent(
                batch.id, number,
                {batch.id, number, event::kRecovered, settings.who, Payload({{"fed", false}})});
        }
        Status doubted = journal.MarkInDoubt(
            batch.id, number, settings.who,
            Payload({{"sameAs", last->number}, {"refeed", "the last sheet in the output tray"}}));
        if (doubted.Ok()) {
            Tell("sheet " + std::to_string(number) + " is in doubt: the reader holds a record " +
                 "like sheet " + std::to_string(last->number) +
                 "'s, and without a barcode the two cannot be told apart: " + kRefeed);
        }
        return doubted;
    }
    // The sheet and the event saying it was recovered are committed together. The card is ended
    // after that, so when the commit fails the record is still in the reader for another resume.
    Journal::Transaction transaction(journal);
    if (!transaction.Begun().Ok()) return transaction.Begun();
    int duplicateOf = 0;
    Status stored = StoreOrDuplicate(number, reading, duplicateOf);
    // A duplicate has been recorded by DropDuplicate already and gets no recovered event.
    if (stored.Ok() && !duplicateOf) {
        stored = {journal
                      .AppendEvent({batch.id, number, event::kRecovered, settings.who,
                                    Payload({{"fed", true}})})
                      .error};
    }
    if (stored.Ok()) stored = transaction.Commit();
    if (!stored.Ok()) return stored;
    reader.OmrS(kEndCard);
    if (duplicateOf) {
        TellDuplicate(reading, duplicateOf);
    } else {
        Tell("sheet " + std::to_string(number) +
             " was in flight: its record was fetched from the reader and stored");
    }
    return {};
}

// Can write more than one entry, so callers run it inside a transaction and commit afterwards. On
// success duplicateOf is 0 for a stored sheet, otherwise the number of the earlier one: if intent
// 9 carries a barcode stored as sheet 4, intent 9 is dropped and duplicateOf is 4. It is set
// before the drop is known to have worked, so check the status first.
Status BatchScan::StoreOrDuplicate(int number, const Reading& reading, int& duplicateOf) {
    duplicateOf = 0;
    const RecordBarcode& barcode = reading.barcode;
    // Only a decoded barcode is looked up. The dots of an unread one say nothing about which sheet
    // it is, and two unread sheets would pass for duplicates of each other.
    if (barcode.text && barcode.decoded) {
        Result<std::optional<Sheet>> found = journal.FindStoredBarcode(batch.id, *barcode.text);
        if (!found.Ok()) return {found.error};
        if (found.value) {
            duplicateOf = found.value->number;
            return journal.DropDuplicate(batch.id, number, duplicateOf, settings.who,
                                         Payload({{"barcode", *barcode.text}, {"intent", number}}));
        }
    }
    SheetRecord sheet;
    sheet.record = reading.record;
    sheet.barcode = barcode.text;
    if (barcode.text) sheet.barcodeOk = barcode.decoded;
    sheet.readerCode = reading.code;
    sheet.serial = settings.serial;
    Status stored = journal.StoreSheet(batch.id, number, sheet);
    // FetchRecord fills samples only for a barcode that was not decoded, so for the other sheets
    // the work ends here.
    if (!stored.Ok() || !reading.samples) return stored;
    return {journal
                .AppendEvent({batch.id, number, event::kBarcodeWaveform, settings.who,
                              Payload({{"samples", *reading.samples},
                                       {"fromLine", settings.barcodeFromLine},
                                       {"toLine", settings.barcodeToLine}})})
                .error};
}

void BatchScan::TellDuplicate(const Reading& reading, int original) const {
    Tell("the sheet with barcode " + reading.barcode.text.value_or("") + " is sheet " +
         std::to_string(original) +
         " of the batch already: recorded as a duplicate, not stored again");
}

// The loop ends through fail, which has Finish record the batch's state, or through Abandoned,
// which records nothing. At the top of a round number is either 0 or a sheet whose intent is
// committed and which has not been fed.
ScanOutcome BatchScan::Run() {
    ScanOutcome outcome;
    int failuresInARow = 0;
    // Counts attempts, refused and doubtful ones included, while outcome.fed counts those that
    // succeeded. With a limit of 3, two sheets fed and one refused end the run with feeds at 3 and
    // fed at 2.
    int feeds = 0;
    const auto fail = [&](ScanEnd end, std::string why) {
        outcome.end = end;
        outcome.why = std::move(why);
        return Finish(outcome);
    };
    const auto journalFailed = [&](const std::string& error) {
        return fail(ScanEnd::JournalError,
                    "the journal failed (" + error + "); nothing more was fed");
    };
    const auto stopAsked = [&] { return hooks.stopRequested && hooks.stopRequested(); };
    // Without a value in cards there is no limit; with 0 the run ends before the first feed.
    const auto limitReached = [&] { return settings.cards && feeds >= *settings.cards; };
    int number = 0;  // the sheet announced, 0 when none is
    for (;;) {
        // Only a stop can overtake an announced sheet. The limit cannot: feeds has not changed
        // since it was checked just before that intent was recorded.
        if (number != 0 && stopAsked()) {
            // The stop came after the next sheet was announced: it is not fed.
            Status withdrawn = journal.WithdrawIntent(batch.id, number);
            if (!withdrawn.Ok()) return journalFailed(withdrawn.error);
            number = 0;
        }
        if (number == 0) {
            if (stopAsked()) return fail(ScanEnd::Stopped, "stopped by the operator");
            if (limitReached()) {
                return fail(ScanEnd::Limit,
                            "stopped after " + std::to_string(feeds) + " feeds (--cards)");
            }
            // Reached for the first sheet and after a failed one; after a stored sheet or a
            // duplicate the next intent was committed along with it.
            Result<int> intent = journal.RecordIntent(batch.id, settings.serial);
            if (!intent.Ok()) return journalFailed(intent.error);
            number = intent.value;
        }
        if (!Step(ScanStep::Intent, number)) return Abandoned(outcome);

        if (reader.OmrS(kFeed) <= 0) {
            const std::string code = ErrorCode();
            const std::string message = ErrorMessage();
            // In both cases no sheet moved, so the intent is withdrawn and the attempt counts
            // neither towards the limit nor as a failure.
            if (code == kNoPaper || code == kLinkClosed) {
                Status withdrawn = journal.WithdrawIntent(batch.id, number);
                if (!withdrawn.Ok()) return journalFailed(withdrawn.error);
                if (code == kNoPaper) return fail(ScanEnd::HopperEmpty, "the hopper is empty");
                return fail(ScanEnd::ReaderLost,
                            "the link to the reader is closed (" + message + ")");
            }
            ++feeds;
            const nlohmann::json details = {{"code", code}, {"message", message}, {"step", "feed"}};
            Status settled;
            // On these codes the sheet may or may not have moved, so it goes in doubt; any other
            // code is taken as the reader's refusal and the sheet as failed.
            if (code == kEchoDiffered || code == kBadReply) {
                settled = journal.MarkInDoubt(batch.id, number, settings.who, Payload(details));
                ++outcome.inDoubt;
                Tell("sheet " + std::to_string(number) + ": the feed went wrong on the link (" +
                     message + "): the sheet is in doubt; " + kRefeed);
            } else {
                settled =
                    journal.MarkFailed(batch.id, number, code, settings.who, Payload(details));
                ++outcome.failed;
                Tell("sheet " + std::to_string(number) +
                     ": the reader refused the feed (reader error " + code +
                     (message.empty() ? "" : ", " + message) + ")");
            }
            if (!settled.Ok()) return journalFailed(settled.error);
            number = 0;
            // Refused, doubtful and unreadable sheets share this count, and a committed sheet or
            // duplicate sets it back to 0. A refusal, an unreadable record and another refusal in
            // a row stop the run at 3.
            if (++failuresInARow == kFailuresInARow) {
                return fail(ScanEnd::Failures, "stopped after " + std::to_string(kFailuresInARow) +
                                                   " failed sheets in a row");
            }
            continue;
        }
        ++feeds;
        ++outcome.fed;
        if (!Step(ScanStep::Fed, number)) return Abandoned(outcome);

        const Reading reading = FetchRecord();
        if (!reading.ok) {
            // There is no record to keep for a resume, so here the card is ended before the
            // journal is written.
            reader.OmrS(kEndCard);
            Status settled = journal.MarkFailed(batch.id, number, reading.code, settings.who,
                                                Payload({{"code", reading.code},
                                                         {"message", reading.message},
                                                         {"step", "read"},
                                                         {"refeed", true}}));
            if (!settled.Ok()) return journalFailed(settled.error);
            ++outcome.failed;
            Tell("sheet " + std::to_string(number) +
                 " was fed but its record could not be read (reader error " + reading.code +
                 "): feed that sheet again");
            number = 0;
            if (++failuresInARow == kFailuresInARow) {
                return fail(ScanEnd::Failures, "stopped after " + std::to_string(kFailuresInARow) +
                                                   " failed sheets in a row");
            }
            continue;
        }
        if (!Step(ScanStep::RecordArrived, number)) return Abandoned(outcome);

        // One commit a sheet: its record with the intent of the next sheet, when there is to
        // be one. The card is not ended before the commit: should it fail, the reader keeps
        // the record for the resume.
        Journal::Transaction transaction(journal);
        int duplicateOf = 0;
        Status stored = transaction.Begun();
        if (stored.Ok()) stored = StoreOrDuplicate(number, reading, duplicateOf);
        // Stays 0 when a stop or the limit is due; the next round then finds no sheet announced
        // and ends the run with the fitting reason. With a limit of 2, feeds is 2 after the second
        // sheet and no third one is announced.
        int next = 0;
        if (stored.Ok() && !stopAsked() && !limitReached()) {
            Result<int> intent = journal.RecordIntent(batch.id, settings.serial);
            stored.error = intent.error;
            next = intent.value;
        }
        if (stored.Ok()) stored = transaction.Commit();
        // The intent stays pending and the card is not ended on purpose: that is what lets
        // SettleInFlight fetch this sheet on resume.
        if (!stored.Ok()) {
            return fail(ScanEnd::JournalError,
                        "the journal failed (" + stored.error + "); sheet " +
                            std::to_string(number) +
                            " was not stored and nothing more was fed: make room, then resume the "
                            "batch, which fetches the sheet from the reader");
        }
        if (duplicateOf) TellDuplicate(reading, duplicateOf);
        // The conditional picks the counter itself, and the increment applies to the one picked.
        ++(duplicateOf ? outcome.duplicates : outcome.stored);
        failuresInARow = 0;
        if (!Step(ScanStep::Committed, number)) return Abandoned(outcome);
        // If the process dies just before this with a next sheet announced, the reader still holds
        // the committed record. SettleInFlight then finds it equal to the last stored sheet and
        // does not store it a second time.
        reader.OmrS(kEndCard);
        number = next;
    }
}

// Only an empty hopper closes the batch; any other end leaves it interrupted, which Prepare lets
// through for a resume. When the state cannot be written, the reason for the end stands and the
// error is added to its text.
ScanOutcome BatchScan::Finish(ScanOutcome outcome) {
    const BatchState state =
        outcome.end == ScanEnd::HopperEmpty ? BatchState::Closed : BatchState::Interrupted;
    const Status ended =
        journal.SetBatchState(batch.id, state, settings.who, Payload({{"why", outcome.why}}));
    if (!ended.Ok()) outcome.why += "; the batch's state was not recorded (" + ended.error + ")";
    // Refreshes the copy behind CurrentBatch, so that its counts include this run; if the lookup
    // fails, the older copy stays.
    if (Result<Batch> now = journal.GetBatch(batch.id); now.Ok()) batch = now.value;
    return outcome;
}

// Leaves journal and reader alone, so the batch stays open and Begin later takes the run for a
// crash.
ScanOutcome BatchScan::Abandoned(ScanOutcome outcome) {
    outcome.end = ScanEnd::Abandoned;
    outcome.why = "abandoned at a step, as if the process had died there";
    return outcome;
}

// Without a step hook the scan simply goes on.
bool BatchScan::Step(ScanStep step, int sheet) {
    if (hooks.step && !hooks.step(step, sheet)) return false;
    return true;
}

// Reads the card and gathers what belongs to it. The buffer is at least 143 bytes longer than a
// record: with no barcode length set, 127 for the text and 16 to spare.
BatchScan::Reading BatchScan::FetchRecord() {
    Reading reading;
    // Room for the record, the barcode text and the closing zero, as the library needs.
    std::vector<char> buffer(
        KESVAR_RECORD_SIZE + static_cast<std::size_t>(std::max(settings.barcodeLength, 127)) + 16,
        '\0');
    std::int32_t received = 0;
    // If the command itself fails, received stays 0 and takes the same way out as a fetch that
    // brought nothing.
    if (reader.OmrS(kCardRead) > 0) received = reader.OmrG(buffer.data());
    reading.code = ErrorCode();
    // Asked even when the read failed. A hook that reports what arrived since its last call, as
    // TraceWaveforms::Latest does, could otherwise pass off an earlier sheet's samples as this
    // one's.
    std::optional<Samples> samples = hooks.barcodeSamples ? hooks.barcodeSamples() : std::nullopt;
    if (received <= 0) {
        reading.message = ErrorMessage();
        return reading;
    }
    reading.ok = true;
    // Copied by length, so zero bytes inside the record survive, and held to the buffer's size in
    // case the count is larger.
    reading.record.assign(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(received),
                                                               buffer.size() - 1));
    if (hooks.barcodeOf) reading.barcode = hooks.barcodeOf(reading.record);
    if (reading.barcode.text && !reading.barcode.decoded) reading.samples = std::move(samples);
    return reading;
}

// The buffer starts zeroed and its last byte is set to zero again after the call, so turning it
// into a string cannot run past the end.
std::string BatchScan::ErrorCode() const {
    char code[KESVAR_ERROR_CODE_SIZE] = {};
    reader.OmrGetError(code);
    code[KESVAR_ERROR_CODE_SIZE - 1] = '\0';
    return code;
}

std::string BatchScan::ErrorMessage() const {
    char text[KESVAR_ERROR_TEXT_SIZE] = {};
    reader.OmrGetErrorStr(text);
    text[KESVAR_ERROR_TEXT_SIZE - 1] = '\0';
    return hooks.messageText ? hooks.messageText(text) : std::string(text);
}

void BatchScan::Tell(const std::string& line) const {
    if (hooks.tell) hooks.tell(line);
}

// Compares line by line and keeps the longest run of common lines in order, so that one inserted
// line does not mark all lines after it as changed.
std::string FormatDifference(const std::string& before, const std::string& after) {
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            std::string line = text.substr(start, stop - start);
            // Dropping the carriage return makes a file with CRLF ends equal, line for line, to
            // one with LF ends. A final newline adds no empty line either.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(std::move(line));
            start = stop + 1;
        }
        return out;
    };
    const std::vector<std::string> a = lines(before), b = lines(after);
    // The longest common subsequence of lines, from the ends.
    std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // common[i][j] is the number of lines that a from i and b from j can share. It is filled from
    // the back because each cell needs its neighbours at i + 1 and j + 1; the extra row and column
    // of zeros stand for a text that is used up.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::string out;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            out += "- " + a[i++] + "\n";
        } else {
            out += "+ " + b[j++] + "\n";
        }
    }
    // Reached when the texts match line for line, for instance when only carriage returns or the
    // final newline differ.
    if (out.empty()) out = "(the same lines, other bytes: line ends or blanks)\n";
    return out;
}

}  // namespace kesvar::station

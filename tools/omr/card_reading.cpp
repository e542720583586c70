// omr demo and omr read: bring the reader on line, download the card format, read the cards
// one by one until the hopper is empty, and report the records with their barcodes as they
// arrive.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "card_format.h"
#include "commands.h"
#include "format_file.h"
#include "kesvar.h"
#include "kesvar_library.h"
#include "locations.h"
#include "progress.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "text.h"

namespace omr {
namespace {

// The reader answers "16" (no paper) when a card is to be fed from an empty hopper.
constexpr const char* kNoPaper = "16";
// Reading stops after this many failed cards in a row: the reader is not going to recover.
constexpr int kFailuresInARow = 3;

// Describe builds one of these for a successful feed. While barcode is unset, marks equals record,
// because nothing was split off.
struct CardRead {
    int number = 0;      // the card feed, from 1, counting failed ones
    std::string record;  // as the library returned it, barcode text merged in
    std::string marks;   // the record without the barcode text
    // Unset when the format has no barcode field or the record came without barcode text. An
    // undecoded barcode is still set, with barcodeOk false.
    std::optional<std::string> barcode;
    bool barcodeOk = false;
};

struct Failure {
    int attempt = 0;  // the card feed, from 1, counting failed ones
    // The library's error code as text. FailureText gives "00" no reader error number.
    std::string code;
    std::string message;
};

// read counts the records whose barcode text was split off, decoded those of them that
// SplitBarcode reported as decoded, so decoded is at most read.
struct Tally {
    int read = 0;
    int decoded = 0;
};

// One report runs through all the batches of a run: cards, failures and tallies add up, while
// hopperEmpty and limit are set afresh by each ReadAll. A non-empty stopped ends both the feeding
// loop and the batch loop.
struct ReadReport {
    std::vector<CardRead> cards;
    std::vector<Failure> failures;
    std::map<std::string, Tally> barcodes;  // per barcode type
    int withoutBarcodeText = 0;  // records of a format with a barcode field that carry none
    std::optional<std::uint64_t> wireTimeUs;
    bool hopperEmpty = false;
    std::optional<int> limit;  // the --cards that ended reading, when it did
    std::string stopped;       // why reading stopped early, "" when it did not
};

// Code "00" yields the bare message. Code "40" with the message "x" becomes "reader error 40 (x)",
// and without a message just "reader error 40".
std::string FailureText(const Failure& failure) {
    if (failure.code == "00") return failure.message;
    return "reader error " + failure.code +
           (failure.message.empty() ? "" : " (" + failure.message + ")");
}

// Gives marks, not record, as "record", so the barcode text appears once, under its own key.
// "bytes" is still the size of the whole record, which can exceed the length of the marks.
nlohmann::json CardJson(const CardRead& card) {
    nlohmann::json entry = {
        {"card", card.number}, {"bytes", card.record.size()}, {"record", EscapeBytes(card.marks)}};
    if (card.barcode) {
        entry["barcode"] = EscapeBytes(*card.barcode);
        entry["barcodeOk"] = card.barcodeOk;
    } else {
        // The key stays with a null value, so a consumer finds "barcode" in every card object;
        // barcodeOk is left out then.
        entry["barcode"] = nullptr;
    }
    return entry;
}

nlohmann::json FailureJson(const Failure& failure) {
    return {{"attempt", failure.attempt}, {"code", failure.code}, {"message", failure.message}};
}

// Shared by the Json and JsonLines endings. wireTimeUs and stopped appear only when they hold
// something, so a missing "stopped" means that reading was not cut short.
nlohmann::json SummaryJson(const ReadReport& report) {
    nlohmann::json barcodes = nlohmann::json::object();
    for (const auto& [type, tally] : report.barcodes)
        barcodes[type] = {{"read", tally.read}, {"decoded", tally.decoded}};
    nlohmann::json summary = {{"cards", report.cards.size()},
                              {"barcodes", barcodes},
                              {"recordsWithoutBarcodeText", report.withoutBarcodeText},
                              {"failures", report.failures.size()}};
    if (report.wireTimeUs) summary["wireTimeUs"] = *report.wireTimeUs;
    if (!report.stopped.empty()) summary["stopped"] = report.stopped;
    return summary;
}

// Indent -1 keeps the value on one line, which JSON Lines needs. The replace handler puts a
// substitute character for invalid UTF-8, where the default handler would throw in the middle of a
// reading.
std::string Dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Summary(const ReadReport& report) {
    std::string out = std::to_string(report.cards.size()) + " cards read";
    // The order decides when several reasons hold: an early stop outranks an empty hopper, and an
    // empty hopper outranks the limit. If the limit took the last card of an emulated deck, the
    // text says that the hopper is empty.
    if (!report.stopped.empty()) {
        out += "; " + report.stopped + "\n";
    } else if (report.hopperEmpty) {
        out += "; the hopper is empty\n";
    } else {
        out += "; stopped at --cards " + std::to_string(report.limit.value_or(0)) + "\n";
    }
    out += "barcodes:";
    if (report.barcodes.empty()) out += " none";
    // The first type follows the colon after a space, later ones after a comma: "barcodes: a 9 of
    // 10 decoded, b 3 of 3 decoded".
    const char* separator = " ";
    for (const auto& [type, tally] : report.barcodes) {
        out += separator + type + " " + std::to_string(tally.decoded) + " of " +
               std::to_string(tally.read) + " decoded";
        separator = ", ";
    }
    if (report.withoutBarcodeText > 0) {
        out += " (" + std::to_string(report.withoutBarcodeText) +
               " records came without barcode text: this library decodes no barcodes)";
    }
    out +=
        "\nfailures: " +
        (report.failures.empty() ? std::string("none") : std::to_string(report.failures.size())) +
        "\n";
    for (const Failure& failure : report.failures)
        out +=
            "  card feed " + std::to_string(failure.attempt) + ": " + FailureText(failure) + "\n";
    // Set on the emulated reader only. Microseconds become milliseconds with one decimal: 12345 is
    // shown as 12.3 ms.
    if (report.wireTimeUs) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "wire time: %.1f ms (virtual time of the emulated reader)\n",
                      static_cast<double>(*report.wireTimeUs) / 1000.0);
        out += line;
    }
    return out;
}

// The records as they arrive: every card and every failed feed is written and flushed at
// once, so that what was read is kept whatever ends the program. The file is opened, and its
// head written, before the first feed: an output that cannot be written is found out then.
class RecordWriter {
public:
    // The barcode column is at least 7 wide, the length of its heading "barcode". A widest field
    // of 12 makes it 12. The width is fixed here because rows are written before later barcodes
    // are known.
    RecordWriter(OutputKind outputKind, std::string outputPath, std::string format,
                 std::size_t widestBarcode)
        : kind(outputKind),
          path(std::move(outputPath)),
          formatPath(std::move(format)),
          barcodeWidth(std::max<std::size_t>(widestBarcode, 7)) {}
    // Covers the returns that do not reach Close. Standard output is not this object's to close,
    // and Close leaves file null, so the file is not closed twice.
    ~RecordWriter() {
        if (file && file != OmrOut()) std::fclose(file);
    }
    // A copy would share the FILE pointer, and both destructors would close it.
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // "" or why the output cannot be written.
    std::string Open() {
        // Must succeed before Card, Failed or Close is called, since they write to file unchecked.
        // Mode "wb" empties an existing file.
        file = path.empty() ? OmrOut() : std::fopen(path.c_str(), "wb");
        if (!file) return WriteError(errno);
        switch (kind) {
            case OutputKind::Table:
                Put("card  " + Padded("barcode") + "  record\n");
                break;
            case OutputKind::Csv:
                Put("card,barcode,barcode_ok,record,code,error\n");
                break;
            case OutputKind::JsonLines:
                Put(Dump({{"format", formatPath}}) + "\n");
                break;
            case OutputKind::Json:
                // Opens an object and its cards array by hand, so that cards can be appended one
                // at a time. Close writes the matching brackets.
                Put("{\"format\":" + Dump(formatPath) + ",\"cards\":[");
                break;
        }
        // Flushing the head brings out a write error now, before a card is fed.
        return Flush();
    }

    std::string Card(const CardRead& card) {
        // The dash stands for a missing barcode in the table only; the Csv branch tests
        // card.barcode again and leaves its field empty.
        const std::string barcode = card.barcode ? EscapeBytes(*card.barcode) : "-";
        switch (kind) {
            case OutputKind::Table:
                Put(Number(card.number) + Padded(barcode) + "  " + EscapeBytes(card.marks) + "\n");
                break;
            case OutputKind::Csv:
                // Both forms fill the six columns of the head: "3,ABC,1,REC,," with a barcode and
                // "3,,,REC,," without one. The last two columns belong to failed feeds.
                Put(std::to_string(card.number) + "," +
                    (card.barcode ? CsvField(barcode) + "," + (card.barcodeOk ? "1" : "0") : ",") +
                    "," + CsvField(EscapeBytes(card.marks)) + ",,\n");
                break;
            case OutputKind::JsonLines:
                Put(Dump(CardJson(card)) + "\n");
                break;
            case OutputKind::Json:
                // The comma goes before each card but the first, so the array is valid whichever
                // card turns out to be the last. Line breaks are put in for a file, while standard
                // output gets one line.
                Put(std::string(cardsWritten++ ? "," : "") + (path.empty() ? "" : "\n  ") +
                    Dump(CardJson(card)));
                break;
        }
        return Flush();
    }

    std::string Failed(const Failure& failure) {
        switch (kind) {
            case OutputKind::Table:
                Put(Number(failure.attempt) + Padded("-") + "  " + FailureText(failure) + "\n");
                break;
            case OutputKind::Csv:
                // Four commas skip barcode, barcode_ok and record, so the code lands in the fifth
                // column: "5,,,,40,x".
                Put(std::to_string(failure.attempt) + ",,,," + failure.code + "," +
                    CsvField(failure.message) + "\n");
                break;
            case OutputKind::JsonLines:
                // Numbered as the cards are, so that every line has its "card".
                Put(Dump({{"card", failure.attempt},
                          {"code", failure.code},
                          {"message", failure.message}}) +
                    "\n");
                break;
            case OutputKind::Json:
                break;  // in the list of failures at the end
        }
        return Flush();
    }

    // Writes what can be known only at the end, then flushes and closes. Call it once: for a file
    // it leaves file null, and the other methods need it open.
    std::string Close(const ReadReport& report) {
        switch (kind) {
            case OutputKind::Table:
                Put("\n" + Summary(report));
                break;
            case OutputKind::Csv:
                break;
            case OutputKind::JsonLines:
                Put(Dump({{"summary", SummaryJson(report)}}) + "\n");
                break;
            case OutputKind::Json: {
                // Failures were held back while the cards array was open, so they are gathered
                // here from the report.
                nlohmann::json failures = nlohmann::json::array();
                for (const Failure& failure : report.failures)
                    failures.push_back(FailureJson(failure));
                Put(std::string(path.empty() ? "" : "\n") + "],\"failures\":" + Dump(failures) +
                    ",\"summary\":" + Dump(SummaryJson(report)) + "}\n");
                break;
            }
        }
        std::string error = Flush();
        if (file != OmrOut()) {
            // fclose can fail even after a good flush. An earlier error is kept, as it is nearer
            // the cause.
            if (std::fclose(file) != 0 && error.empty()) error = WriteError(errno);
            file = nullptr;
        }
        return error;
    }

private:
    static std::string Number(int number) {
        char text[16];
        // Six characters, the width of the heading "card  ", so 7 becomes "   7  ". A number above
        // 9999 widens its row but still fits the buffer.
        std::snprintf(text, sizeof text, "%4d  ", number);
        return text;
    }
    std::string Padded(std::string text) const {
        // Pads and never cuts: a barcode longer than the column, as escaping can make it, pushes
        // its row to the right.
        text.resize(std::max(text.size(), barcodeWidth), ' ');
        return text;
    }
    // Remembers an error instead of returning it, so callers can put text in pieces and ask once,
    // through Flush.
    void Put(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size() && !writeErrno)
            writeErrno = errno;
    }
    std::string Flush() {
        if (std::fflush(file) != 0 && !writeErrno) writeErrno = errno;
        // writeErrno is not cleared, so after the first failed write each later Flush reports that
        // same error, and so does Close.
        return writeErrno ? WriteError(writeErrno) : "";
    }
    std::string WriteError(int error) const {
        return "cannot write " + (path.empty() ? std::string("standard output") : path) + ": " +
               std::strerror(error);
    }

    OutputKind kind;
    std::string path;
    std::string formatPath;
    std::size_t barcodeWidth;
    std::FILE* file = nullptr;
    // The errno of the first failed write, 0 while there was none.
    int writeErrno = 0;
    int cardsWritten = 0;
};

class CardReader {
public:
    // Keeps references, so the library, format and writer must outlive the reader. RunRead makes a
    // temporary one for each batch.
    CardReader(KesvarLibrary& opened, const CardFormat& downloaded, RecordWriter& records)
        : library(opened), format(downloaded), writer(records) {}

    // Reads cards into the report, which may hold the cards of earlier batches: at most
    // `limit` more, or until the hopper is empty, a stop signal or failures in a row.
    void ReadAll(std::optional<int> limit, ReadReport& report) {
        // Earlier batches have left cards in the report. Counting from here makes limit apply to
        // this batch alone.
        const std::size_t before = report.cards.size();
        const auto readHere = [&report, before] { return report.cards.size() - before; };
        // The total is for the progress bar only and stays 0 when neither a limit nor the emulator
        // gives one.
        std::size_t total = limit ? static_cast<std::size_t>(*limit) : 0;
        if (EmulatorControl* emulator = library.Emulator()) {
            const std::size_t left = emulator->CardsLeft();
            // With a limit of 10 and 4 cards left, the bar counts to 4.
            total = limit ? std::min(total, left) : left;
        }
        ProgressBar progress("reading cards", total);
        // Continues the feed numbers of earlier batches: after 4 cards and 1 failure the next feed
        // is 6. The feed that found the hopper empty was recorded in neither list, so its number
        // is used again.
        int attempt = static_cast<int>(report.cards.size() + report.failures.size());
        int failuresInARow = 0;
        // How the previous batch ended must not show in the summary of this one.
        report.hopperEmpty = false;
        report.limit.reset();
        while (report.stopped.empty()) {
            // Checked before a feed, so a limit of 0 feeds nothing. Only cards that were read
            // count: a limit of 5 with 2 failed feeds takes 7 feeds.
            if (limit && static_cast<int>(readHere()) >= *limit) {
                report.limit = limit;
                break;
            }
            // Looked at between feeds, so a card already under way is read and written before
            // reading stops.
            if (StopSignal() != 0) {
                report.stopped = std::string("stopped by ") +
                                 (StopSignal() == SIGINT ? "SIGINT (Ctrl-C)" : "SIGTERM");
                break;
            }
            progress.Show(readHere());
            ++attempt;
            std::optional<std::string> record = ReadOne();
            if (record) {
                report.cards.push_back(Describe(attempt, std::move(*record), report));
                // The card is in the report before it is written. If writing fails, Written sets
                // stopped and the loop ends at its next test.
                Written(writer.Card(report.cards.back()), report);
                failuresInARow = 0;
                continue;
            }
            // Asked for straight after the failed read, before another library call is made.
            const std::string code = library.ErrorCode();
            // An empty hopper is the normal end, so it is not recorded as a failure and does not
            // make the exit status a failed one.
            if (code == kNoPaper) {
                report.hopperEmpty = true;
                break;
            }
            report.failures.push_back({attempt, code, library.ErrorMessage()});
            Written(writer.Failed(report.failures.back()), report);
            // A card read in between resets the count: fail, read, fail, fail, fail stops at the
            // fifth feed. The test of stopped keeps a write error from being replaced by this
            // reason.
            if (++failuresInARow == kFailuresInARow && report.stopped.empty()) {
                report.stopped =
                    "stopped after " + std::to_string(kFailuresInARow) + " failed cards in a row";
            }
        }
        progress.Show(readHere());
        progress.Clear();
        if (EmulatorControl* emulator = library.Emulator()) {
            // Replaces the value of the previous batch instead of adding to it.
            report.wireTimeUs = emulator->WireTimeUs();
            // A limit can end the loop on the very last card, before a feed meets the empty
            // hopper; the emulator's count shows it.
            if (emulator->CardsLeft() == 0) report.hopperEmpty = true;
        }
    }

private:
    static void Written(const std::string& error, ReadReport& report) {
        // The first reason stands; a later write error does not overwrite it.
        if (!error.empty() && report.stopped.empty()) report.stopped = "stopped: " + error;
    }

    // Feeds one card. Empty means that no record came, and ReadAll then asks the library for the
    // reason.
    std::optional<std::string> ReadOne() {
        // A format may lack a barcode field, and a negative length counts as 0.
        const int barcodeRoom = format.barcode ? std::max(format.barcode->length, 0) : 0;
        // Leaves room for the record plus its barcode text, at least 127 characters of it: a field
        // of 20 reserves 127, one of 200 reserves 200, each with 16 to spare.
        std::vector<char> buffer(
            KESVAR_RECORD_SIZE + static_cast<std::size_t>(std::max(barcodeRoom, 127)) + 16, '\0');
        const int32_t result = library.Api().ReadOneCard(1, 512, buffer.data());
        if (result <= 0) return std::nullopt;
        // The result is taken as the record's length but held to one less than the buffer, so the
        // copy cannot read past its end.
        const auto length =
            std::min<std::size_t>(static_cast<std::size_t>(result), buffer.size() - 1);
        // Built with an explicit length, so a zero byte inside the record does not cut it short.
        return std::string(buffer.data(), length);
    }

    CardRead Describe(int number, std::string record, ReadReport& report) {
        CardRead card;
        card.number = number;
        card.record = std::move(record);
        // The default for both early returns; a successful split replaces it below.
        card.marks = card.record;
        if (!format.barcode) return card;
        // Comes before the split, which would otherwise take marks for barcode text. Such a record
        // is counted apart and stays out of the tallies.
        if (BarcodeNotMerged(card.record)) {
            ++report.withoutBarcodeText;
            return card;
        }
        SplitRecord split = SplitBarcode(format, card.record);
        card.barcode = std::move(split.barcode);
        card.marks = std::move(split.marks);
        card.barcodeOk = split.decoded;
        Tally& tally = report.barcodes[BarcodeTypeName(format.barcode->type)];
        ++tally.read;
        if (card.barcodeOk) ++tally.decoded;
        return card;
    }

    // On the emulated reader the card's own record is known: a record returned as it was
    // printed carries no barcode text (a library without barcode decoding).
    bool BarcodeNotMerged(const std::string& record) {
        EmulatorControl* emulator = library.Emulator();
        if (!emulator) return false;
        const std::optional<std::string> printed = emulator->CurrentRecord();
        // A field of length 0 adds no text, so an unchanged record is then to be expected and
        // proves nothing.
        return printed && *printed == record && format.barcode->length > 0;
    }

    KesvarLibrary& library;
    const CardFormat& format;
    RecordWriter& writer;
};

// Brings the emulated reader into the state the options ask for.
std::string PrepareEmulator(EmulatorControl& emulator, const ReadOptions& options) {
    // Checked first, since a deck is of no use to a reader that is not attached.
    if (!emulator.Attached()) {
        return "the emulated reader is not attached: correct the KESVAR_EMU_* setting reported "
               "above";
    }
    if (options.demo) emulator.LoadDemoDeck();
    // The result is "" on success, otherwise the reason, which RunRead reports as bad input.
    if (!options.deck.empty()) return emulator.LoadDeckFile(options.deck);
    return "";
}

}  // namespace

// Checks what can be checked without a reader first: options, formats, then the output. Only then
// does it open the library, bring the reader on line and run the batches into one report and one
// writer.
int RunRead(const ReadOptions& options) {
    if (options.session.device && !options.deck.empty()) {
        return Fail("--deck needs the emulated reader: leave out --device", kExitBadInput);
    }
    // One format for all cards, or the demo's batches, each with its format.
    const std::vector<Batch> batches = options.batches.empty()
                                           ? std::vector<Batch>{{options.format, options.cards}}
                                           : options.batches;
    // Runs parallel to batches: formats[i] belongs to batches[i]. It is filled completely before a
    // CardReader takes a reference into it, as growth would invalidate that reference.
    std::vector<CardFormat> formats;
    std::size_t barcodeWidth = 0;
    for (const Batch& batch : batches) {
        const std::optional<std::string> formatText = ReadFile(batch.format);
        if (!formatText) return Fail("cannot read the card format " + batch.format, kExitBadInput);
        formats.push_back(ReadCardFormat(*formatText));
        // The table has one heading for all batches, so its barcode column takes the widest field
        // among their formats.
        if (const auto& field = formats.back().barcode)
            barcodeWidth =
                std::max(barcodeWidth, static_cast<std::size_t>(std::max(field->length, 0)));
    }
    // The output first: one that cannot be written is refused before any sheet is fed.
    KeepLibraryOffStandardOutput();
    RecordWriter records(options.kind, options.output, options.format, barcodeWidth);
    if (std::string why = records.Open(); !why.empty()) return Fail(why, kExitBadInput);
    // Set before the library is opened below, so the setting is in the environment from the
    // library's start.
    if (!options.session.reader.empty())
        setenv("KESVAR_BARCODE_READER", options.session.reader.c_str(), 1);

    KesvarLibrary library(options.session.device ? Driver::System : Driver::Emulated);
    if (!library.Ok()) return Fail(library.Error());
    if (EmulatorControl* emulator = library.Emulator()) {
        if (std::string why = PrepareEmulator(*emulator, options); !why.empty())
            return Fail(why, kExitBadInput);
    }
    // From here on a stop signal is noticed by ReadAll before its next feed, so the output can
    // still be completed by Close.
    CatchStopSignals();
    const Exports& api = library.Api();
    ProgressBar starting("bringing the reader on line, then downloading the card format", 0);
    starting.ShowLabel();
    // The reader must be on line before a format can be downloaded to it.
    if (api.OmrInit(0) != KESVAR_OK) {
        starting.Clear();
        return Fail(options.session.device ? "no reader on line: is it connected and switched on?"
                                           : "the emulated reader did not come on line");
    }
    ReadReport report;
    // Only a non-empty stopped ends the batches early. An empty hopper does not: the next format
    // is still downloaded, and its first feed finds out whether there are cards.
    for (std::size_t i = 0; i < batches.size() && report.stopped.empty(); ++i) {
        // The label for the first batch is already showing since before OmrInit.
        if (i > 0) starting.ShowLabel();
        const FormatFile file(batches[i].format);
        const int32_t downloaded = api.DownLoadFormatFile(file.Path().c_str());
        // Cleared on both outcomes, so that neither the error message nor the bar of ReadAll
        // shares its line.
        starting.Clear();
        if (downloaded != KESVAR_OK) {
            return Fail("the reader did not take the card format " + batches[i].format + ": " +
                        library.DescribeError());
        }
        CardReader(library, formats[i], records).ReadAll(batches[i].cards, report);
    }
    // Completes the output before the summary is printed. An error is held back until the summary
    // is out.
    const std::string closed = records.Close(report);
    // The table needs no second summary, since Close has put it below the rows.
    if (options.kind != OutputKind::Table) {
        // The summary goes where it does not mix with the machine-readable output.
        std::FILE* summary = options.output.empty() ? stderr : OmrOut();
        std::fputs(Summary(report).c_str(), summary);
        std::fflush(summary);
    }
    // A write error comes first, then the status of a stop signal. Otherwise a single failed feed
    // is enough for kExitFailed, even if the reading went on to the end of the hopper.
    if (!closed.empty()) return Fail(closed);
    if (StopSignal() != 0) return StopStatus();
    return report.failures.empty() && report.stopped.empty() ? kExitOk : kExitFailed;
}

}  // namespace omr

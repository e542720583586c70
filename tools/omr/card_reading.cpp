// omr demo and omr read: bring the reader on line, download the card format, read the cards
// one by one until the hopper is empty, and report the records with their barcodes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "card_format.h"
#include "commands.h"
#include "format_check.h"
#include "devices.h"
#include "kesvar.h"
#include "kesvar_library.h"
#include "locations.h"
#include "progress.h"
#include "reader_messages.h"
#include "text.h"

namespace omr {
namespace {

// The reader answers "16" (no paper) when a card is to be fed from an empty hopper.
constexpr const char* kNoPaper = "16";
// Reading stops after this many failed cards in a row: the reader is not going to recover.
constexpr int kFailuresInARow = 3;

struct CardRead {
    int number = 0;      // among the cards read, from 1
    std::string record;  // as the library returned it, barcode text merged in
    std::string marks;   // the record without the barcode text
    std::optional<std::string> barcode;
    bool barcodeOk = false;
};

struct Failure {
    int attempt = 0;  // the card feed, from 1, counting failed ones
    std::string code;
    std::string message;
};

struct Tally {
    int read = 0;
    int decoded = 0;
};

struct ReadReport {
    std::vector<CardRead> cards;
    std::vector<Failure> failures;
    std::map<std::string, Tally> barcodes;  // per barcode type
    int withoutBarcodeText = 0;  // records of a format with a barcode field that carry none
    std::optional<std::uint64_t> wireTimeUs;
    std::string stopped;  // why reading stopped early, "" when the hopper was emptied
};

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The library takes a text for a file name only when its fourth character from the end is
// ".": any other path is given to it as a copy named format.txt.
class FormatFile {
public:
    explicit FormatFile(const std::string& given) : path(given) {
        if (given.size() >= 4 && given[given.size() - 4] == '.') return;
        char folder[] = "/tmp/omr-format-XXXXXX";
        if (!mkdtemp(folder)) return;
        copyFolder = folder;
        const std::filesystem::path copy = copyFolder / "format.txt";
        std::error_code error;
        std::filesystem::copy_file(given, copy, error);
        this->path = copy.string();
    }
    ~FormatFile() {
        std::error_code error;
        if (!copyFolder.empty()) std::filesystem::remove_all(copyFolder, error);
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
    std::filesystem::path copyFolder;
};

class CardReader {
public:
    CardReader(KesvarLibrary& opened, const CardFormat& downloaded)
        : library(opened), format(downloaded) {}

    // Reads cards into the report, which may hold the cards of earlier batches: at most
    // `limit` more, or until the hopper is empty.
    void ReadAll(std::optional<int> limit, ReadReport& report) {
        const std::size_t before = report.cards.size();
        const auto readHere = [&report, before] { return report.cards.size() - before; };
        std::size_t total = limit ? static_cast<std::size_t>(*limit) : 0;
        if (EmulatorControl* emulator = library.Emulator()) {
            const std::size_t left = emulator->CardsLeft();
            total = limit ? std::min(total, left) : left;
        }
        ProgressBar progress("reading cards", total);
        int attempt = static_cast<int>(report.cards.size() + report.failures.size());
        int failuresInARow = 0;
        while (!limit || static_cast<int>(readHere()) < *limit) {
            progress.Show(readHere());
            ++attempt;
            std::optional<std::string> record = ReadOne();
            if (record) {
                report.cards.push_back(Describe(std::move(*record), report));
                failuresInARow = 0;
                continue;
            }
            const std::string code = library.ErrorCode();
            if (code == kNoPaper) break;
            report.failures.push_back({attempt, code, library.ErrorMessage()});
            if (++failuresInARow == kFailuresInARow) {
                report.stopped =
                    "stopped after " + std::to_string(kFailuresInARow) + " failed cards in a row";
                break;
            }
        }
        progress.Show(readHere());
        progress.Clear();
        if (EmulatorControl* emulator = library.Emulator())
            report.wireTimeUs = emulator->WireTimeUs();
    }

private:
    std::optional<std::string> ReadOne() {
        const int barcodeRoom = format.barcode ? std::max(format.barcode->length, 0) : 0;
        std::vector<char> buffer(
            KESVAR_RECORD_SIZE + static_cast<std::size_t>(std::max(barcodeRoom, 127)) + 16, '\0');
        const int32_t result = library.Api().ReadOneCard(1, 512, buffer.data());
        if (result <= 0) return std::nullopt;
        const auto length =
            std::min<std::size_t>(static_cast<std::size_t>(result), buffer.size() - 1);
        return std::string(buffer.data(), length);
    }

    CardRead Describe(std::string record, ReadReport& report) {
        CardRead card;
        card.number = static_cast<int>(report.cards.size()) + 1;
        card.record = std::move(record);
        card.marks = card.record;
        if (!format.barcode) return card;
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
        return printed && *printed == record && format.barcode->length > 0;
    }

    KesvarLibrary& library;
    const CardFormat& format;
};

nlohmann::json ToJson(const ReadReport& report, const std::string& formatPath) {
    nlohmann::json cards = nlohmann::json::array();
    for (const CardRead& card : report.cards) {
        nlohmann::json entry = {{"card", card.number},
                                {"bytes", card.record.size()},
                                {"record", EscapeBytes(card.marks)}};
        if (card.barcode) {
            entry["barcode"] = EscapeBytes(*card.barcode);
            entry["barcodeOk"] = card.barcodeOk;
        } else {
            entry["barcode"] = nullptr;
        }
        cards.push_back(entry);
    }
    nlohmann::json failures = nlohmann::json::array();
    for (const Failure& failure : report.failures) {
        failures.push_back(
            {{"attempt", failure.attempt}, {"code", failure.code}, {"message", failure.message}});
    }
    nlohmann::json barcodes = nlohmann::json::object();
    for (const auto& [type, tally] : report.barcodes)
        barcodes[type] = {{"read", tally.read}, {"decoded", tally.decoded}};
    nlohmann::json summary = {{"cards", report.cards.size()},
                              {"barcodes", barcodes},
                              {"recordsWithoutBarcodeText", report.withoutBarcodeText},
                              {"failures", report.failures.size()}};
    if (report.wireTimeUs) summary["wireTimeUs"] = *report.wireTimeUs;
    if (!report.stopped.empty()) summary["stopped"] = report.stopped;
    return {{"format", formatPath}, {"cards", cards}, {"failures", failures}, {"summary", summary}};
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string ToCsv(const ReadReport& report) {
    std::string out = "card,barcode,barcode_ok,record\n";
    for (const CardRead& card : report.cards) {
        out += std::to_string(card.number) + ",";
        out += card.barcode
                   ? CsvField(EscapeBytes(*card.barcode)) + "," + (card.barcodeOk ? "1" : "0")
                   : ",";
        out += "," + CsvField(EscapeBytes(card.marks)) + "\n";
    }
    return out;
}

std::string Summary(const ReadReport& report) {
    std::string out = std::to_string(report.cards.size()) + " cards read";
    out += report.stopped.empty() ? "; the hopper is empty\n" : "; " + report.stopped + "\n";
    out += "barcodes:";
    if (report.barcodes.empty()) out += " none";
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
    for (const Failure& failure : report.failures) {
        out += "  card feed " + std::to_string(failure.attempt) + ": ";
        if (failure.code == "00") {
            out += failure.message + "\n";
        } else {
            out += DescribeReaderError(failure.code, failure.message) + "\n";
        }
    }
    if (report.wireTimeUs) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "wire time: %.1f ms (virtual time of the emulated reader)\n",
                      static_cast<double>(*report.wireTimeUs) / 1000.0);
        out += line;
    }
    return out;
}

std::string ToTable(const ReadReport& report) {
    std::size_t barcodeWidth = 7;
    for (const CardRead& card : report.cards) {
        if (card.barcode) barcodeWidth = std::max(barcodeWidth, EscapeBytes(*card.barcode).size());
    }
    const auto padded = [](std::string text, std::size_t width) {
        text.resize(std::max(text.size(), width), ' ');
        return text;
    };
    std::string out = "card  " + padded("barcode", barcodeWidth) + "  record\n";
    for (const CardRead& card : report.cards) {
        char number[16];
        std::snprintf(number, sizeof number, "%4d  ", card.number);
        out += number + padded(card.barcode ? EscapeBytes(*card.barcode) : "-", barcodeWidth) +
               "  " + EscapeBytes(card.marks) + "\n";
    }
    return out + "\n" + Summary(report);
}

bool WriteOutput(const std::string& path, const std::string& text) {
    if (path.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// Brings the emulated reader into the state the options ask for.
std::string PrepareEmulator(EmulatorControl& emulator, const ReadOptions& options) {
    if (!emulator.Attached()) {
        return "the emulated reader is not attached: correct the KESVAR_EMU_* setting reported "
               "above";
    }
    if (options.demo) emulator.LoadDemoDeck();
    if (!options.deck.empty()) return emulator.LoadDeckFile(options.deck);
    return "";
}

}  // namespace

int RunRead(const ReadOptions& options) {
    if (options.session.device && !options.deck.empty()) {
        return Fail("--deck needs the emulated reader: leave out --device", kExitBadInput);
    }
    // One format for all cards, or the demo's batches, each with its format.
    const std::vector<Batch> batches = options.batches.empty()
                                           ? std::vector<Batch>{{options.format, options.cards}}
                                           : options.batches;
    std::vector<CardFormat> formats;
    for (const Batch& batch : batches) {
        const std::optional<std::string> formatText = ReadFile(batch.format);
        if (!formatText) return Fail("cannot read the card format " + batch.format, kExitBadInput);
        if (const int status = RefuseFaultyFormat(batch.format, *formatText)) return status;
        formats.push_back(ReadCardFormat(*formatText));
    }
    if (!options.session.reader.empty())
        setenv("KESVAR_BARCODE_READER", options.session.reader.c_str(), 1);

    KesvarLibrary library(options.session);
    if (!library.Ok()) return Fail(library.Error());
    if (EmulatorControl* emulator = library.Emulator()) {
        if (std::string why = PrepareEmulator(*emulator, options); !why.empty())
            return Fail(why, kExitBadInput);
    }
    const Exports& api = library.Api();
    ProgressBar starting("bringing the reader on line, then downloading the card format", 0);
    starting.ShowLabel();
    if (api.OmrInit(0) != KESVAR_OK) {
        starting.Clear();
        return Fail(WhyNotOnLine(library));
    }
    ReadReport report;
    for (std::size_t i = 0; i < batches.size() && report.stopped.empty(); ++i) {
        if (i > 0) starting.ShowLabel();
        const FormatFile file(batches[i].format);
        const int32_t downloaded = api.DownLoadFormatFile(file.Path().c_str());
        starting.Clear();
        if (downloaded != KESVAR_OK) {
            return Fail("the reader did not take the card format " + batches[i].format + ": " +
                        library.DescribeError());
        }
        CardReader(library, formats[i]).ReadAll(batches[i].cards, report);
    }

    std::string text;
    switch (options.kind) {
        case OutputKind::Table:
            text = ToTable(report);
            break;
        case OutputKind::Csv:
            text = ToCsv(report);
            break;
        case OutputKind::Json:
            // One line on standard output, so that it is the last line whatever the library
            // printed before it; indented in a file.
            text = ToJson(report, options.format)
                       .dump(options.output.empty() ? -1 : 2, ' ', false,
                             nlohmann::json::error_handler_t::replace) +
                   "\n";
            break;
    }
    if (!WriteOutput(options.output, text)) return Fail("cannot write " + options.output);
    if (options.kind != OutputKind::Table) {
        // The summary goes where it does not mix with the machine-readable output.
        std::fputs(Summary(report).c_str(), options.output.empty() ? stderr : stdout);
    }
    return report.failures.empty() && report.stopped.empty() ? kExitOk : kExitFailed;
}

}  // namespace omr

// A batch scanned into the journal, exactly once per sheet: before each feed the journal
// records the intent (sheet k is about to be fed), and the sheet's record is committed before
// the next feed is sent, in one transaction with the next sheet's intent. A scan that resumes a
// batch settles the sheet a crash left in flight: it fetches the record from the reader when the
// reader still holds it, and otherwise puts the sheet in doubt and asks for it to be fed again. A
// re-fed sheet whose barcode the batch holds already is a duplicate event, never a second sheet.
//
// The scan reaches the reader only through the library's exports, which the caller resolved
// (kesvar.h), with the reader on line and the card format downloaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "journal/batch_lock.h"
#include "journal/journal.h"
#include "kesvar.h"
#include "scan/trace_waveform.h"

namespace kesvar::station {

struct ReaderCalls {
    decltype(&::OmrS) OmrS = nullptr;
    decltype(&::OmrG) OmrG = nullptr;
    decltype(&::OmrGetError) OmrGetError = nullptr;
    decltype(&::OmrGetErrorStr) OmrGetErrorStr = nullptr;
};

// The barcode a record carries, as the card format places it.
struct RecordBarcode {
    std::optional<std::string> text;  // none without a barcode field
    bool decoded = false;             // false for the dots of a barcode not read
};

struct ScanSettings {
    std::string station;
    std::string batch;
    std::string formatText;  // the card format as downloaded
    std::string formatPath;  // for the start event
    std::string reader;      // "emulated" or the device's serial number
    std::string serial;      // the device's serial number, for each sheet
    std::string barcodeReader;
    std::string who;           // the operator
    int barcodeLength = 0;     // of the format's barcode field, for the record buffer
    int barcodeFromLine = 0;   // the lines the barcode field spans, for its waveform
    int barcodeToLine = 0;
    std::optional<int> cards;  // feed at most this many sheets in this run
};

// The points of a sheet's exchange, for progress and for tests that stop there.
enum class ScanStep {
    Intent,         // the intent is committed; the feed is sent next
    Fed,            // the reader has fed the sheet
    RecordArrived,  // the record is in hand, not yet committed
    Committed,      // the sheet is settled in the journal
};

struct ScanHooks {
    // The barcode of a record; none when the format has no barcode field.
    std::function<RecordBarcode(const std::string& record)> barcodeOf;
    // The library's message text (GBK) as the operator reads it.
    std::function<std::string(const std::string&)> messageText;
    // The barcode samples behind the record just fetched, when they are known; asked after
    // every read, and kept as a waveform event for a sheet whose barcode was not decoded.
    std::function<std::optional<Samples>()> barcodeSamples;
    // A line for the operator.
    std::function<void(const std::string&)> tell;
    // Asked before each feed: the operator wants the scan to end.
    std::function<bool()> stopRequested;
    // After each point of a sheet's exchange. A test returns false to abandon the scan at
    // once, as a process that dies there would: nothing more is written or sent.
    std::function<bool(ScanStep, int sheet)> step;
};

enum class ScanEnd {
    HopperEmpty,   // the batch is closed
    Limit,         // --cards reached; the batch is interrupted
    Stopped,       // the operator's stop
    Failures,      // reader errors in a row
    ReaderLost,    // the link to the reader is closed
    JournalError,  // a commit failed (a full disk): nothing more was fed
    Abandoned,     // a step hook said so (tests)
};

struct ScanOutcome {
    ScanEnd end = ScanEnd::HopperEmpty;
    std::string why;  // in words
    int fed = 0;      // feeds answered by the reader in this run
    int stored = 0;
    int duplicates = 0;
    int failed = 0;
    int inDoubt = 0;
};

class BatchScan {
public:
    BatchScan(Journal& journal, ReaderCalls reader, ScanSettings settings, ScanHooks hooks);
    ~BatchScan();
    BatchScan(const BatchScan&) = delete;
    BatchScan& operator=(const BatchScan&) = delete;

    // The checks before the reader is touched, with nothing changed when one fails: a
    // closed batch, a card format that differs from the batch's (the difference shown), a
    // batch that another process is scanning.
    Status Prepare();
    // With the reader on line and the format downloaded: starts the batch or resumes it,
    // settling a sheet left in flight.
    Status Begin();
    // Feeds sheet after sheet until the hopper is empty, the limit, a stop, reader errors in
    // a row or a failed commit; sets the batch's state accordingly.
    ScanOutcome Run();

    const Batch& CurrentBatch() const { return batch; }
    bool Resumed() const { return resumed; }

private:
    struct Reading;
    Status SettleInFlight(const Sheet& pending);
    // Stores the sheet, or records it as a duplicate of the stored sheet duplicateOf.
    Status StoreOrDuplicate(int number, const Reading& reading, int& duplicateOf);
    void TellDuplicate(const Reading& reading, int original) const;
    bool Step(ScanStep step, int sheet);
    Reading FetchRecord();
    std::string ErrorCode() const;
    std::string ErrorMessage() const;
    void Tell(const std::string& line) const;
    ScanOutcome Finish(ScanOutcome outcome);
    static ScanOutcome Abandoned(ScanOutcome outcome);

    Journal& journal;
    ReaderCalls reader;
    ScanSettings settings;
    ScanHooks hooks;
    Batch batch;
    bool exists = false;
    bool resumed = false;
    std::unique_ptr<BatchLock> lock;
};

// What changed between two card formats, line by line: "- old line" and "+ new line".
std::string FormatDifference(const std::string& before, const std::string& after);

}  // namespace kesvar::station

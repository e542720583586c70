// omr's commands, each run from its options; the result is the program's exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kesvar_emulator/sensor_model.h"

namespace omr {

// Exit statuses of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // the reader or the decoding failed
constexpr int kExitBadInput = 2;  // the command line or an input file is wrong

// Tells what went wrong on standard error and gives the exit status.
int Fail(const std::string& message, int status = kExitFailed);

struct Session {
    bool device = false;     // the system's D2XX driver instead of the emulated reader
    std::string deviceSpec;  // --device SPEC: the converter to open (KESVAR_DEVICE); "" the first
    std::string reader;      // barcode reader: "", "spec" or "robust"
};

enum class OutputKind { Table, Json, Csv, JsonLines };

// Cards read with one card format: at most `cards` of them, or until the hopper is empty.
struct Batch {
    std::string format;  // card-format file
    std::optional<int> cards;
};

struct ReadOptions {
    Session session;
    std::string format;  // card-format file
    std::optional<int> cards;
    // The demo: batch after batch, each with its format; format and cards are then unused.
    std::vector<Batch> batches;
    std::string output;  // "" standard output
    OutputKind kind = OutputKind::Table;
    std::string deck;  // emulated reader only
    bool demo = false;
};

struct DecodeOptions {
    std::string type;
    int length = 0;
    std::optional<int> fromLine, toLine;
    bool json = false;
    std::string plot;
    std::string input = "-";
    std::string reader = "spec";
};

struct SynthOptions {
    std::string type;
    std::string text;
    double wideRatio = 3.0;
    kesvar::emu::SensorSettings sensor;
    std::string direction = "forward";
    std::string output;
};

struct SensorOptions {
    Session session;
    std::optional<std::string> area;  // "a b c d": lines a to c, columns b to d
    bool headA = false;               // the area of sensor A only ("I 2")
    std::string plot;
};

// omr sync: a journal copied to the site's server.
struct SyncOptions {
    std::string journal;
    std::string to;     // "" for KESVAR_SYNC_URL
    bool full = false;  // compare every row, not only those after the server's position
};

// omr scan: a batch into the station's journal.
struct ScanOptions {
    Session session;
    std::string journal;
    std::string batch;
    std::string format;
    std::string station;  // "" the host name
    std::optional<int> cards;
    std::string deck;  // emulated reader only
    std::string sync;  // the site server's URL; "" for KESVAR_SYNC_URL (no copy when unset)
};

// omr batches and omr export: what a journal holds.
struct JournalOptions {
    std::string journal;
    std::string batch;
    std::string station;  // "" any station, when one has the batch
    OutputKind kind = OutputKind::Table;
    std::string output;  // "" standard output
};

// omr serve: the station console in the browser.
struct ServeOptions {
    Session session;
    std::string journal;
    std::string listen = "127.0.0.1:8080";
    std::string key;     // the answer key for the page's scores
    std::string format;  // the card format of the batches started from the page
    std::string station;
    std::string deck;  // emulated reader only
};

int RunRead(const ReadOptions& options);
int RunServe(const ServeOptions& options);
int RunScan(const ScanOptions& options);
int RunBatches(const JournalOptions& options);
int RunExport(const JournalOptions& options);
int RunSync(const SyncOptions& options);
int RunDecode(const DecodeOptions& options);
int RunSynth(const SynthOptions& options);
int RunSensor(const SensorOptions& options);
int RunVersion(const Session& session, const std::optional<std::string>& write);
// Off a terminal the download needs `yes`; on one, omr asks first.
int RunFirmware(const Session& session, const std::string& file, bool yes);
int RunErrors();
// Names each fault of a card-format file with its line; 2 when it has any.
int RunFormatCheck(const std::string& file);

// Lists the converters of the emulated driver, or of the system's (systemDriver).
int RunDevices(bool systemDriver);

// Barcode type from "1", "2", "3", "code128", "i2of5", "code39"; 0 when it is none.
int ParseBarcodeType(const std::string& text);

}  // namespace omr

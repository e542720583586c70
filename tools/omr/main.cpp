// omr: reads answer sheets with the Kesvar mark reader, on the emulated reader by default or
// on real hardware (--device), through the library's exports.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "barcode/recognition.h"
#include "commands.h"
#include "devices.h"
#include "locations.h"
#include "review_commands.h"
#include "sync/secret_text.h"

// Returns status unchanged, so that a caller can report and leave in one statement: return
// Fail(message, kExitBadInput). The "omr: " in front and the newline are added here, so message
// needs neither.
int omr::Fail(const std::string& message, int status) {
    std::fprintf(stderr, "omr: %s\n", message.c_str());
    return status;
}

namespace {

using namespace omr;

// The callback holds a reference to session and runs during the parse, so the Session must live at
// least that long. Without --device it does not run and session stays as it was.
void AddSession(CLI::App& command, Session& session) {
    command
        .add_option_function<std::string>(
            "--device",
            [&session](const std::string& spec) {
                // Kept apart from the SPEC because --device may stand alone: "--device i:0" fills
                // both fields, while a bare --device leaves deviceSpec empty and still asks for
                // the system's driver.
                session.device = true;
                session.deviceSpec = spec;
            },
            "Use the reader on the USB port (the system's D2XX driver) instead of the emulated "
            "reader; SPEC chooses one of several: s:SERIAL, i:INDEX or d:DESCRIPTION (as "
            "KESVAR_DEVICE; omr devices lists them)")
        ->expected(0, 1)
        ->type_name("[SPEC]")
        ->check(
            [](const std::string& spec) {
                // To CLI11 an empty string from a check means accepted, and any other text is the
                // message to show. The empty spec is let through first because a bare --device
                // gives just that.
                return spec.empty() || IsDeviceSpec(spec)
                           ? std::string()
                           : "'" + spec + "' is no device: the forms are " + kDeviceForms;
            },
            "SPEC");
}

// Stores the word as it was typed: the check uses the converted mode only as a yes or no and then
// drops it.
void AddBarcodeReader(CLI::App& command, std::string& reader) {
    command
        .add_option("--reader", reader,
                    "Barcode reader: spec (as the reader it replaces) or robust")
        ->check(
            [](const std::string& text) {
                // The library's own reading of KESVAR_BARCODE_READER decides what is a mode.
                return kesvar::BarcodeReaderModeFromText(text.c_str())
                           ? std::string()
                           : "'" + text + "' is no barcode reader: spec or robust";
            },
            "spec|robust");
}

// cards stays empty unless the option is given, so no limit can be told from a number. The help
// comes from the caller because the count differs: cards read for read, sheets fed in one run for
// scan.
void AddCards(CLI::App& command, std::optional<int>& cards, const char* help) {
    command.add_option("--cards", cards, help)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                int n = 0;
                // The cast comes first because n is worth comparing only when it succeeded. "abc"
                // and a number too large for an int fail there; "0" converts and is refused by n <
                // 1.
                if (!CLI::detail::lexical_cast(value, n) || n < 1)
                    return "give a whole number of cards, at least 1, not " + value;
                return "";
            },
            "N >= 1"));
}

// What omr batches and omr export read: a journal, or every station's on the site's server.
void AddJournalOrServer(CLI::App& command, std::string& where) {
    command.add_option("--journal", where, "Journal file, or the site's server: postgresql://...")
        ->required();
}

void AddReadOutput(CLI::App& command, ReadOptions& options) {
    AddCards(command, options.cards, "Read at most N cards");
    command.add_option("--output", options.output,
                       "Write the records to FILE instead of standard output");
    // Each of the three flags stores its own value in options.kind; with none of them kind keeps
    // the value it had before the parse.
    auto* json = command.add_flag_callback(
        "--json", [&options] { options.kind = OutputKind::Json; }, "Records as one JSON object");
    auto* csv = command.add_flag_callback(
        "--csv", [&options] { options.kind = OutputKind::Csv; }, "Records as CSV, a row per card");
    auto* lines = command.add_flag_callback(
        "--jsonl", [&options] { options.kind = OutputKind::JsonLines; },
        "Records as JSON Lines, an object per card");
    // Two of these flags together would leave the choice to whichever callback ran last. In CLI11
    // excludes works in both directions, so three calls cover the three pairs.
    json->excludes(csv);
    json->excludes(lines);
    csv->excludes(lines);
}

// capture_default_str copies the value a field has at this moment into the help, so the defaults
// must be in options before this runs. The options bind to the fields themselves, so options must
// outlive the parse.
void AddSensorSettings(CLI::App& command, SynthOptions& options) {
    kesvar::emu::SensorSettings& s = options.sensor;
    command
        .add_option("--samples-per-module", s.samplesPerModule,
                    "Samples per module (above 0, at most 100)")
        ->capture_default_str();
    command.add_option("--blur", s.blur, "Optical blur (sigma) in modules, 0 to 10")
        ->capture_default_str();
    command.add_option("--ink-spread", s.inkSpread, "Bar widening in modules, -0.9 to 0.9")
        ->capture_default_str();
    command.add_option("--noise", s.noise, "Noise sigma in sample units, 0 to 100")
        ->capture_default_str();
    command.add_option("--bits", s.bits, "Quantisation bits, 1 to 8")->capture_default_str();
    command
        .add_option("--quiet-zone", s.quietZone, "Paper before and after the symbol, in modules")
        ->capture_default_str();
    command.add_option("--paper", s.paperLevel, "Reflectance of the paper, 0 to 255")
        ->capture_default_str();
    command.add_option("--bar", s.barLevel, "Reflectance of a bar, 0 to 255")
        ->capture_default_str();
    command
        .add_option("--phase", s.phase, "Where the first sample starts, in pitches, from 0 up to 1")
        ->capture_default_str();
    // This goes into options itself, not into the sensor settings. IsMember compares the exact
    // text: "reverse" passes, "Reverse" is refused.
    command.add_option("--direction", options.direction, "Scan direction")
        ->check(CLI::IsMember({"forward", "reverse"}))
        ->capture_default_str();
    command.add_option("--seed", s.seed, "Noise seed")->capture_default_str();
}

}  // namespace

// Declares the subcommands, parses the command line once, then runs the one subcommand that was
// given. CLI11 holds references to the local option structs and the parse writes straight into
// them, so none may move to an inner scope that ends before app.parse. A new command needs both a
// declaration before the parse and a branch after it.
int main(int argc, char** argv) {
    CLI::App app{
        "omr: reads answer sheets with the Kesvar optical mark reader. Without --device "
        "every command runs on the emulated reader, which needs no hardware.",
        "omr"};
    app.set_version_flag("--version", std::string("omr ") + OMR_VERSION);
    // Exactly one subcommand is accepted and with none the parse fails, so the branches after the
    // parse do not compete and their order is free.
    app.require_subcommand(1);

    ReadOptions demo;
    // Set in code because no option does it: RunRead serves both demo and read, and this tells it
    // which one runs. The demo takes no --format; its formats are filled in after the parse.
    demo.demo = true;
    CLI::App* demoCommand = app.add_subcommand(
        "demo",
        "Read the built-in demo deck on the emulated reader: its three batches of sheets, "
        "each with its demo card format (Code 128, Interleaved 2 of 5, Code 39 barcodes)");
    AddBarcodeReader(*demoCommand, demo.session.reader);

    ReadOptions read;
    CLI::App* readCommand = app.add_subcommand("read", "Read cards with a card format of your own");
    readCommand->add_option("--format", read.format, "Card-format file")
        ->required()
        ->check(CLI::ExistingFile);
    AddReadOutput(*readCommand, read);
    readCommand->add_option("--deck", read.deck, "Card deck file for the emulated reader")
        ->check(CLI::ExistingFile);
    AddBarcodeReader(*readCommand, read.session.reader);
    AddSession(*readCommand, read.session);

    DecodeOptions decode;
    CLI::App* decodeCommand = app.add_subcommand(
        "decode",
        "Decode a captured barcode waveform (the samples after \"PR/\") without a reader. "
        "The last line of standard output is the text as the card record carries it. "
        "Exit status: 0 decoded, 1 not decoded, 2 bad input");
    decodeCommand
        ->add_option("--type", decode.type, "Barcode type: 1, 2, 3, code128, i2of5 or code39")
        ->required();
    decodeCommand->add_option("--length", decode.length, "Characters of the barcode field")
        ->required();
    auto* from = decodeCommand->add_option(
        "--from-line", decode.fromLine, "First line of the barcode field, as in the card format");
    auto* to =
        decodeCommand->add_option("--to-line", decode.toLine, "Last line of the barcode field");
    from->needs(to);
    to->needs(from);
    decodeCommand->add_flag("--json", decode.json, "One JSON object with text and ok");
    decodeCommand->add_option("--plot", decode.plot, "Write a PNG of the waveform to FILE");
    AddBarcodeReader(*decodeCommand, decode.reader);
    decodeCommand
        ->add_option("FILE", decode.input,
                     "Samples: decimal numbers 0 to 255; - for standard input")
        ->capture_default_str();

    SynthOptions synth;
    CLI::App* synthCommand = app.add_subcommand(
        "synth", "Write the waveform the emulated reader's sensor records over a printed barcode");
    synthCommand
        ->add_option("--type", synth.type, "Barcode type: 1, 2, 3, code128, i2of5 or code39")
        ->required();
    synthCommand->add_option("--text", synth.text, "Content of the barcode")->required();
    // Range includes both ends: 2.0 and 3.0 are accepted, 1.9 and 3.1 are refused during the
    // parse.
    synthCommand
        ->add_option("--wide-ratio", synth.wideRatio, "Wide to narrow ratio (i2of5, code39)")
        ->check(CLI::Range(2.0, 3.0))
        ->capture_default_str();
    AddSensorSettings(*synthCommand, synth);
    synthCommand->add_option("--output", synth.output,
                             "Write the samples to FILE instead of standard output");

    SensorOptions sensor;
    // Holds the numbers until the parse is done, when they are joined into the text that
    // sensor.area takes. Because of expected(4) it ends up with either no numbers or four.
    std::vector<int> area;
    CLI::App* sensorCommand = app.add_subcommand(
        "sensor",
        "Fetch sensor samples for calibration: the white level of every channel (\"I 4\"), "
        "or the cells of an area (\"I 1\", \"I 2\")");
    sensorCommand->add_option("--area", area, "Lines A to C, columns B to D: A B C D")->expected(4);
    sensorCommand->add_flag("--sensor-a", sensor.headA, "With --area: sensor A only (\"I 2\")");
    sensorCommand->add_option("--plot", sensor.plot, "Write a PNG of the samples to FILE");
    AddSession(*sensorCommand, sensor.session);

    Session versionSession;
    // Optional, so that RunVersion can tell a missing --write, which only shows the record, from a
    // text to be written.
    std::optional<std::string> versionText;
    CLI::App* versionCommand = app.add_subcommand("version", "Show the reader's version record");
    versionCommand->add_option("--write", versionText,
                               "Write TEXT as the version record first (at most 28 characters)");
    AddSession(*versionCommand, versionSession);

    Session firmwareSession;
    std::string firmwareFile;
    CLI::App* firmwareCommand =
        app.add_subcommand("firmware", "Download a firmware file into the reader");
    firmwareCommand->add_option("FILE", firmwareFile, "Firmware file, sent as it is")->required();
    bool firmwareYes = false;
    firmwareCommand->add_flag("--yes", firmwareYes,
                              "Download without asking (needed when standard input is no "
                              "terminal): the file replaces the reader's program");
    AddSession(*firmwareCommand, firmwareSession);

    std::string checkedFormat;
    CLI::App* formatCommand = app.add_subcommand("format", "Card-format files");
    // "omr format" alone is refused, so the dispatch tests formatCheckCommand and not
    // formatCommand. A second subcommand here would need its own branch there.
    formatCommand->require_subcommand(1);
    CLI::App* formatCheckCommand = formatCommand->add_subcommand(
        "check",
        "Check a card-format file as the library and the reader will read it, naming each "
        "fault with its line (read runs the same check). Exit status: 0 sound, 2 faults");
    formatCheckCommand->add_option("FILE", checkedFormat, "Card-format file")->required();
    // A plain switch instead of AddSession: the list covers a driver's converters, so there is no
    // SPEC to choose one by.
    bool devicesOnUsb = false;
    CLI::App* devicesCommand = app.add_subcommand(
        "devices",
        "List the attached converters: index, serial number, description, whether another "
        "process holds one (busy), and with the tty driver its tty and /dev/serial/by-id link");
    devicesCommand->add_flag("--device", devicesOnUsb,
                             "The converters of the system's D2XX driver instead of the "
                             "emulated driver's");
    ScanOptions scan;
    CLI::App* scanCommand = app.add_subcommand(
        "scan",
        "Scan a batch into the station's journal, every sheet committed before the next is "
        "fed; the same --batch again resumes it, after a stop or a crash");
    // Not checked with ExistingFile, unlike the format: the first scan into a journal creates it,
    // so a missing file is a normal case.
    scanCommand->add_option("--journal", scan.journal, "Journal file (created when missing)")
        ->required();
    scanCommand->add_option("--batch", scan.batch, "Name of the batch")->required();
    scanCommand->add_option("--format", scan.format, "Card-format file")
        ->required()
        ->check(CLI::ExistingFile);
    scanCommand->add_option("--station", scan.station, "Name of the station (the host name)");
    AddCards(*scanCommand, scan.cards, "Feed at most N sheets in this run");
    scanCommand->add_option("--deck", scan.deck, "Card deck file for the emulated reader")
        ->check(CLI::ExistingFile);
    scanCommand->add_option("--sync", scan.sync,
                            "Copy to the site's server while scanning: postgresql://... "
                            "(default KESVAR_SYNC_URL, when set)");
    AddBarcodeReader(*scanCommand, scan.session.reader);
    AddSession(*scanCommand, scan.session);

    JournalOptions batches;
    CLI::App* batchesCommand =
        app.add_subcommand("batches", "List the batches of a journal with their counts and state");
    AddJournalOrServer(*batchesCommand, batches.journal);
    batchesCommand->add_flag_callback(
        "--json", [&batches] { batches.kind = OutputKind::Json; }, "As JSON");

    JournalOptions exported;
    CLI::App* exportCommand =
        app.add_subcommand("export", "Write a batch's sheets (CSV) or sheets and events (JSON)");
    AddJournalOrServer(*exportCommand, exported.journal);
    exportCommand->add_option("--batch", exported.batch, "Name of the batch")->required();
    exportCommand->add_option("--station", exported.station,
                              "Station of the batch, when several have one of that name");
    // Giving neither flag is no parse error; the dispatch catches it after the parse.
    auto* exportJson = exportCommand->add_flag_callback(
        "--json", [&exported] { exported.kind = OutputKind::Json; }, "Sheets and events as JSON");
    auto* exportCsv = exportCommand->add_flag_callback(
        "--csv", [&exported] { exported.kind = OutputKind::Csv; }, "Sheets as CSV");
    exportJson->excludes(exportCsv);
    exportCommand->add_option("--output", exported.output,
                              "Write to FILE instead of standard output");
    // Kept outside exported because it selects another function, RunReviewedExport, and is no
    // setting of RunExport.
    bool exportReviewed = false;
    exportCommand->add_flag("--reviewed", exportReviewed,
                            "The reviewed batch instead: every sheet not rejected, with the "
                            "review's corrections (omr review --csv or --json)");

    SyncOptions sync;
    CLI::App* syncCommand = app.add_subcommand(
        "sync",
        "Copy a journal's batches, sheets and events to the site's PostgreSQL server. A sheet "
        "sent twice is stored once; a row that differs from the server's is reported as a "
        "conflict and not written. Exit status: 0 copied, 1 a conflict or the server failed, "
        "2 bad input");
    // The file must already exist here: sync copies from a station's own journal, so neither a new
    // file nor a server's URL makes sense as the source.
    syncCommand->add_option("--journal", sync.journal, "The station's journal")
        ->required()
        ->check(CLI::ExistingFile);
    syncCommand->add_option("--to", sync.to,
                            "The server: postgresql://[user@]host[:port]/database (default "
                            "KESVAR_SYNC_URL); keep the password in PGPASSFILE");
    syncCommand->add_flag("--full", sync.full,
                          "Compare every row with the server's, not only those after the "
                          "server's position");

    CLI::App* errorsCommand =
        app.add_subcommand("errors", "List the reader's error codes and the library's messages");

    ReviewOptions review;
    // Same pattern with the declaration kept elsewhere: review has to outlive the parse, and the
    // returned pointer is what the dispatch tests.
    CLI::App* reviewCommand = AddReviewCommand(app, review);
    ScoreOptions score;
    CLI::App* scoreCommand = AddScoreCommand(app, score);

    ServeOptions serve;
    CLI::App* serveCommand = app.add_subcommand(
        "serve",
        "Serve the station console, a web page over the journal: the batches and their "
        "progress, the review queue and its decisions, scores, exports, and starting and "
        "stopping a scan. Loopback only unless KESVAR_CONSOLE_TOKEN is set (docs/console.md)");
    // Neither a missing file nor a URL is refused here, as both are allowed values.
    serveCommand
        ->add_option("--journal", serve.journal,
                     "Journal file (created when missing), or the site's server: "
                     "postgresql://... (read only)")
        ->required();
    serveCommand
        ->add_option("--listen", serve.listen,
                     "Address to listen on, HOST:PORT (port 0: any free one)")
        ->capture_default_str();
    serveCommand->add_option("--key", serve.key, "Answer key for the scores (docs/scoring.md)")
        ->check(CLI::ExistingFile);
    serveCommand
        ->add_option("--format", serve.format,
                     "Card-format file of the batches started from the page (without it "
                     "the page cannot start scans)")
        ->check(CLI::ExistingFile);
    serveCommand->add_option("--station", serve.station,
                             "Name of the station for those batches (the host name)");
    serveCommand->add_option("--deck", serve.deck, "Card deck file for the emulated reader")
        ->check(CLI::ExistingFile);
    AddBarcodeReader(*serveCommand, serve.session.reader);
    AddSession(*serveCommand, serve.session);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version arrive here too, since CLI11 throws for them as well. app.exit
        // prints the help, the version or the error, and returns 0 for the first two.
        const int status = app.exit(error);
        // CLI11 has codes of its own, such as 105 for a value that a check refused. They are
        // folded into one status, so that a script sees only omr's own.
        return status == 0 ? kExitOk : kExitBadInput;
    }
    // A password given in a URL is not left in the process list.
    kesvar::station::HidePasswordInArguments(argc, argv);

    // A CLI::App converts to true once it was given on the command line; the branches below rely
    // on this.
    if (*demoCommand) {
        // Looked up only for this command, so the others run even where the demo files are not
        // installed.
        demo.format = Locate(Part::DemoFormat);
        if (demo.format.empty()) {
            std::fprintf(stderr,
                         "omr: the demo card format demo_format.txt was not found: install omr\n");
            return kExitFailed;
        }
        // The demo deck's batches; their formats lie beside demo_format.txt.
        const std::filesystem::path folder = std::filesystem::path(demo.format).parent_path();
        // Only demo_format.txt is found through Locate. The other two paths are formed from its
        // folder, so the three files must be kept together.
        demo.batches = {{demo.format, 6},
                        {(folder / "demo_format_i2of5.txt").string(), 3},
                        {(folder / "demo_format_code39.txt").string(), 3}};
        return RunRead(demo);
    }
    if (*readCommand) return RunRead(read);
    if (*scanCommand) return RunScan(scan);
    if (*serveCommand) return RunServe(serve);
    if (*batchesCommand) return RunBatches(batches);
    if (*exportCommand) {
        // Neither flag stores Table, so finding it means that no format was chosen. This test must
        // come before the reviewed branch, which passes on only whether the kind is Json and would
        // treat Table as CSV.
        if (exported.kind == OutputKind::Table)
            return Fail("omr export: give --csv or --json", kExitBadInput);
        if (exportReviewed) {
            return RunReviewedExport(exported.journal, exported.batch, exported.station,
                                     exported.kind == OutputKind::Json, exported.output);
        }
        return RunExport(exported);
    }
    if (*decodeCommand) return RunDecode(decode);
    if (*synthCommand) return RunSynth(synth);
    if (*sensorCommand) {
        if (!area.empty()) {
            sensor.area = std::to_string(area[0]) + " " + std::to_string(area[1]) + " " +
                          std::to_string(area[2]) + " " + std::to_string(area[3]);
        }
        return RunSensor(sensor);
    }
    if (*versionCommand) return RunVersion(versionSession, versionText);
    if (*firmwareCommand) return RunFirmware(firmwareSession, firmwareFile, firmwareYes);
    if (*syncCommand) return RunSync(sync);
    if (*errorsCommand) return RunErrors();
    if (*formatCheckCommand) return RunFormatCheck(checkedFormat);
    if (*devicesCommand) return RunDevices(devicesOnUsb);
    if (*reviewCommand) return RunReview(review);
    if (*scoreCommand) return RunScore(score);
    // Each subcommand declared above has its branch, so this is reached only when one is added
    // without a branch.
    return kExitBadInput;
}

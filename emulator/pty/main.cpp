// kesvar-emulator: the emulated reader as a process of its own.
//
//   kesvar-emulator --pty [--report FILE] [--idle-ms N]
//
// Opens a pseudo-terminal, prints its slave side's path on stdout and serves the reader over
// it until SIGTERM, SIGINT or SIGHUP, or until stdin closes when it is a pipe. The reader is
// made from the emulated driver's settings (KESVAR_EMU_DECK, KESVAR_EMU_FAULTS, ...);
// KESVAR_EMU_TRACE traces the bytes each way. --report writes, when the reader ends, what it
// received: every command, the last card format and firmware image, the cards fed (their
// count, then one line each: its number in the deck and its barcode's content, "-" for none).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "kesvar_emulator/config.h"
#include "kesvar_emulator/mark_reader.h"
#include "pty_reader.h"
#include "text_fields.h"

namespace {

using kesvar::emu::Escaped;
using kesvar::emu::MarkReader;
namespace text = kesvar::emu::text;

constexpr const char* kUsage =
    "usage: kesvar-emulator --pty [--report FILE] [--idle-ms N]\n"
    "  --pty          serve the emulated reader on a new pseudo-terminal; its path is printed\n"
    "  --report FILE  at the end, write the commands, card format and firmware received\n"
    "  --idle-ms N    a pause of the host this long ends a firmware download (default 200)\n"
    "The reader's settings are the emulated driver's: KESVAR_EMU_DECK, KESVAR_EMU_FAULTS,\n"
    "KESVAR_EMU_SEED, KESVAR_EMU_PROCESSING_US, KESVAR_EMU_CARD_FEED_MS, KESVAR_EMU_VERSION,\n"
    "KESVAR_EMU_TRACE.\n";

struct Arguments {
    bool pty = false;
    std::string report;
    unsigned long idleMs = 200;
};

bool Parse(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--pty") {
            arguments.pty = true;
        } else if (argument == "--report" && hasValue) {
            arguments.report = argv[++i];
        } else if (argument == "--idle-ms" && hasValue) {
            std::uint64_t value = 0;
            if (!text::ParseUnsigned(argv[++i], value) || value == 0 || value > 60'000) {
                return false;
            }
            arguments.idleMs = static_cast<unsigned long>(value);
        } else {
            return false;
        }
    }
    return arguments.pty;
}

// One line a fact: its name, a blank and its value.
void WriteReport(const std::string& path, const MarkReader& reader) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& command : reader.Commands()) out << "command " << Escaped(command) << '\n';
    for (const auto& command : reader.Format()) out << "format " << Escaped(command) << '\n';
    out << "firmware " << Escaped(reader.Firmware()) << '\n';
    out << "cards-fed " << reader.CardsFed() << '\n';
    for (const auto& card : reader.FedCards()) {
        out << "fed " << card.number << ' '
            << (card.barcode ? Escaped(card.barcode->content) : std::string("-")) << '\n';
    }
    if (!out) std::fprintf(stderr, "kesvar-emulator: cannot write %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!Parse(argc, argv, arguments)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const kesvar::emu::EmulatorConfig config =
        kesvar::emu::ReadConfig([](const char* name) { return std::getenv(name); });
    if (!config.Ok()) {
        std::fprintf(stderr, "kesvar-emulator: %s\n", config.error.c_str());
        return 2;
    }
    MarkReader reader(config.reader);
    reader.LoadDeck(config.deck);
    for (const auto& fault : config.faults) reader.AddFault(fault);

    kesvar::emu::PtyReader pty;
    if (!pty.Ok()) {
        std::fprintf(stderr, "kesvar-emulator: %s\n", pty.Error().c_str());
        return 1;
    }
    kesvar::emu::PtyReader::Options options;
    options.idleGap = std::chrono::milliseconds(arguments.idleMs);
    if (config.trace == "-") {
        options.trace = stderr;
    } else if (!config.trace.empty()) {
        options.trace = std::fopen(config.trace.c_str(), "w");
        if (!options.trace) {
            std::fprintf(stderr, "kesvar-emulator: KESVAR_EMU_TRACE: cannot write %s\n",
                         config.trace.c_str());
        }
    }

    std::printf("%s\n", pty.Path().c_str());
    std::fflush(stdout);
    pty.Serve(reader, options);

    if (options.trace && options.trace != stderr) std::fclose(options.trace);
    if (!arguments.report.empty()) WriteReport(arguments.report, reader);
    return 0;
}

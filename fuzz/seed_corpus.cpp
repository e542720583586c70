// Writes the seed corpora of the fuzz targets into a folder (fuzz/corpus): for the hostile
// reader, the emulated reader's own answers to the session recorded in the chunk form, with
// and without faults; card formats; waveforms of the three symbologies from the emulator's
// encoders and sensor model; command texts.
//   kesvar_seed_corpus fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "kesvar_emulator/card_deck.h"
#include "reader_session.h"

namespace {

using namespace kesvar;
namespace fs = std::filesystem;

// Passes everything to a MarkReader and writes down its answers as a byte script.
class RecordingReader : public emu::ReaderModel {
public:
    explicit RecordingReader(std::shared_ptr<emu::MarkReader> inner) : inner(std::move(inner)) {}
    // Each write yields one chunk, an empty one when the reader stays silent, because on replay
    // each write takes the next chunk. Skipping the silent ones would shift the later answers by
    // one exchange.
    void Receive(std::string_view fromHost, std::string& toHost) override {
        std::string out;
        inner->Receive(fromHost, out);
        // A matching echo is stored as a flag, so on replay it repeats whatever the host then
        // writes. A garbled echo fails this test and is stored byte for byte, fault included.
        const bool echoed = !fromHost.empty() && out.starts_with(fromHost);
        script += echoed ? fuzz::EncodeChunk(fuzz::kEchoChunk,
                                             std::string_view(out).substr(fromHost.size()))
                         : fuzz::EncodeChunk(0, out);
        toHost += out;
    }
    void Idle(std::string& toHost) override {
        std::string out;
        inner->Idle(out);
        // Silence on an idle line needs no chunk: on replay an idle wait takes nothing while the
        // next chunk lacks kIdleChunk.
        if (out.empty()) return;
        script += fuzz::EncodeChunk(fuzz::kIdleChunk, out);
        toHost += out;
    }
    std::uint64_t TakeBusyUs() override { return inner->TakeBusyUs(); }
    std::string script;

private:
    std::shared_ptr<emu::MarkReader> inner;
};

// Truncation lets a second run replace a seed of the same name; other files in the folder stay.
void Write(const fs::path& folder, const std::string& name, std::string_view bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Records one session per fault set. The hostile-reader target replays through the same
// RunReaderSession, so the chunks line up with its exchanges; after a change to that session the
// seeds must be written again to match.
void ReaderSeeds(const fs::path& folder) {
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"session", ""},
        {"session_refused_feed", "refuse command=R nth=1 code=03"},
        {"session_garbled", "garbled-reply rate=0.1; garbled-echo rate=0.05"},
        {"session_short_record", "short-record command=r; bad-count command=PR count=\\x20\\x2012"},
    };
    for (const auto& [name, faults] : runs) {
        emu::Emulator& emulator = fuzz::FreshEmulator();
        auto reader = std::make_shared<emu::MarkReader>();
        reader->LoadDeck(emu::DemoDeck());
        for (const emu::Fault& fault : emu::ParseFaults(faults).faults) reader->AddFault(fault);
        auto recorder = std::make_shared<RecordingReader>(reader);
        emulator.SetReader(recorder);
        fuzz::RunReaderSession(fuzz::SessionFilesOnce());
        Write(folder, name, recorder->script);
    }
}

// None of these texts has a "." fourth from the end, so the target tries each one as a format text
// as well as a file.
void FormatSeeds(const fs::path& folder) {
    Write(folder, "session", fuzz::kSessionFormatText);
    Write(folder, "demo",
          "; the demo quiz sheet\nL 040/\nF 001 020 01 04 ABCD/\n; Code 128, 12 digits\n"
          "f 1 030 005 02 12/\n");
    Write(folder, "after_first", "T/ L 012/ f 2 001 004 03 10/\r\n\"F 1/\"");
    Write(folder, "code39", "f 3 5 9 1 6/ ; comment\n F 001 002 03 04 AB/");
}

// Writes twelve seeds: three codes, each in both scan directions and both reader modes.
void WaveSeeds(const fs::path& folder) {
    const std::vector<std::tuple<std::string, emu::Symbology, std::string, int>> codes = {
        {"code128", emu::Symbology::Code128, "202400000017", 1},
        {"i2of5", emu::Symbology::Interleaved2of5, "12345670", 2},
        {"code39", emu::Symbology::Code39, "AB-12", 3},
    };
    for (const auto& [name, symbology, content, type] : codes) {
        for (const bool reverse : {false, true}) {
            emu::Card card;
            card.number = 1;
            card.record = "1";
            card.barcode = emu::PrintedBarcode{.symbology = symbology, .content = content};
            card.sensor.reverse = reverse;
            const std::string samples = emu::CardBarcodeSamples(card, 1);
            // The type byte as it stands reads with the reader's chain, plus 5 robust first.
            for (const int mode : {0, 5}) {
                std::string seed;
                // The target takes the type as this byte modulo 5 and the mode from the quotient:
                // 2 is Interleaved 2 of 5 with the reader's own chain, 7 the same type with the
                // robust reader first.
                seed += static_cast<char>(type + mode);
                // The target reads the length as a signed byte, so a content must stay within 127
                // characters.
                seed += static_cast<char>(content.size());
                seed += samples;
                Write(folder, name + (reverse ? "_reverse" : "") + (mode ? "_robust" : ""), seed);
            }
        }
    }
}

// No "S" or "W" command is listed, since the target returns before sending those.
void CommandSeeds(const fs::path& folder) {
    const std::vector<std::string> commands = {
        "R/",           "r/",           "r A 0001 0512/", "-/",    "H/",          "I 0 010 05/",
        "I 1 1 1 2 4/", "I 2 1 1 2 4/", "I 3/",           "I 4/",  "I 5 010 05/", "I 6 3/",
        "I 9/",         "I/",           "J 010 02/",      "MO 3/", "V EMU/",      "v/",
        "  Q/ trailer", "12 34/"};
    // Numbers start at 1 and follow the list, so "R/" is command1 and "12 34/" is command20; an
    // insertion in the middle renames the later seeds.
    int i = 0;
    for (const std::string& command : commands)
        Write(folder, "command" + std::to_string(++i), command);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kesvar_seed_corpus <corpus folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    // Each target has its own input layout, so a seed has its intended meaning only in the folder
    // of that target.
    ReaderSeeds(root / "hostile_reader_fuzz");
    FormatSeeds(root / "card_format_fuzz");
    WaveSeeds(root / "recognition_fuzz");
    CommandSeeds(root / "command_fuzz");
    return 0;
}

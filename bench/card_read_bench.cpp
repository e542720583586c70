// The host's CPU time for one card read with a barcode, against the time the same exchange
// takes on the wire: ReadOneCard through the exports against the emulated reader, a deck of
// cards with a printed barcode of each type and the card format that names it.
//
// - Wire time: the emulator's virtual clock over the call. The reader answers at once (no
//   processing or card-feed time) and the library's own waits (100 ms after "R/") are taken
//   off the clock, so the clock holds only the bytes' bit times at 115200 baud 8E1.
// - Host time: the calling thread's CPU clock over the call, less the emulator's own work
//   (the emulated driver runs on the same thread: it makes the card's samples and keeps the
//   record of calls). That work is measured apart by replaying every card's recorded driver
//   calls, the same writes and reads of the same sizes, straight against a fresh emulator
//   with the same deck; the replay's CPU time per card is subtracted.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "kesvar_emulator/card_deck.h"
#include "kesvar_emulator/emulator.h"
#include "kesvar_emulator/mark_reader.h"
#include "link/d2xx.h"
#include "platform/platform.h"

// The emulated driver's functions, called directly by the replay.
extern "C" {
kesvar::d2xx::Status FT_Read(kesvar::d2xx::Handle handle, void* buffer, kesvar::d2xx::Dword length,
                             kesvar::d2xx::Dword* received);
kesvar::d2xx::Status FT_Write(kesvar::d2xx::Handle handle, void* buffer, kesvar::d2xx::Dword length,
                              kesvar::d2xx::Dword* written);
}

namespace {

namespace emu = kesvar::emu;

double ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct CardType {
    const char* name;
    const char* formatLine;  // the card format's barcode field
    const char* barcode;     // the deck's barcode line of every card
};

// Indexed by the benchmark's argument: the demo sheet's Code 128 student number, and barcodes
// of the other two types of about the same size.
constexpr CardType kCardTypes[] = {
    {"code128", "f 1 030 005 02 12/", "barcode: code128 202400000017"},
    {"i2of5", "f 2 030 005 02 08/", "barcode: i2of5 00987654"},
    {"code39", "f 3 030 005 02 06/", "barcode: code39 CODE39"},
};

// A deck of cards with the demo sheet's record (the sheet type and 20 answers), each with the
// barcode; the sensor at its nominal setting.
emu::CardDeck Deck(const CardType& type, int cards) {
    std::string text = "seed: 2024\n";
    for (int i = 0; i < cards; ++i) {
        text += "card: 1ABCDABCDABCDABCDABCD\n";
        text += std::string(type.barcode) + "\n";
    }
    return emu::ParseCardDeck(text).deck;
}

void UseDeck(const emu::CardDeck& deck) {
    emu::Emulator& emulator = emu::Emulator::Instance();
    emulator.Reset();
    auto reader = std::make_shared<emu::MarkReader>();
    reader->LoadDeck(deck);
    emulator.SetReader(reader);
}

// The driver calls of one card that make the emulator work.
struct Transfer {
    bool write;
    std::string data;  // written, or as many bytes as were asked for
};

std::vector<Transfer> Transfers(const std::vector<emu::DriverCall>& calls) {
    std::vector<Transfer> out;
    for (const emu::DriverCall& call : calls) {
        if (call.function == "FT_Write") out.push_back({true, call.data});
        if (call.function == "FT_Read") {
            // The arguments are the length asked for.
            out.push_back({false, std::string(std::stoul(call.arguments), '\0')});
        }
    }
    return out;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2.0;
}

double Replay(void* handle, std::vector<Transfer>& transfers) {
    const double start = ThreadCpuUs();
    for (Transfer& transfer : transfers) {
        kesvar::d2xx::Dword done = 0;
        const auto size = static_cast<kesvar::d2xx::Dword>(transfer.data.size());
        if (transfer.write) {
            FT_Write(handle, transfer.data.data(), size, &done);
        } else {
            FT_Read(handle, transfer.data.data(), size, &done);
        }
    }
    return ThreadCpuUs() - start;
}

void CardRead(benchmark::State& state) {
    const CardType& type = kCardTypes[state.range(0)];
    const int cards = static_cast<int>(state.max_iterations);
    const emu::CardDeck deck = Deck(type, cards);
    // The library's waits neither sleep nor count: they are not wire time.
    kesvar::platform::SetHooks(
        {.wait = [](std::uint32_t) {}, .showMessage = [](std::string_view) {}});
    kesvar::ReloadReaderState();  // a library state of its own, as after a load
    UseDeck(deck);
    emu::Emulator& emulator = emu::Emulator::Instance();
    if (OmrInit(0) != KESVAR_OK) {
        state.SkipWithError("OmrInit failed");
        return;
    }
    const std::string format =
        std::string("L 040/\nF 001 020 01 04 ABCD/\n") + type.formatLine + "\n";
    if (DownLoadFormatFile(format.c_str()) != KESVAR_OK) {
        state.SkipWithError("the format download failed");
        return;
    }

    std::vector<std::vector<Transfer>> perCard;
    std::vector<double> totalUs;  // library and emulator, per card
    double wireUs = 0.0;
    std::size_t wireBytes = 0;
    int withBarcode = 0;
    std::vector<char> record(KESVAR_RECORD_SIZE + 256);
    for (auto _ : state) {
        emulator.ClearCalls();
        const std::uint64_t wireStart = emulator.NowNs();
        const double start = ThreadCpuUs();
        const int32_t size = ReadOneCard(1, 512, record.data());
        totalUs.push_back(ThreadCpuUs() - start);
        wireUs += static_cast<double>(emulator.NowNs() - wireStart) / 1e3;
        if (size <= 0) {
            state.SkipWithError("ReadOneCard failed");
            return;
        }
        const std::string_view barcodeLine = type.barcode;
        const std::string_view content = barcodeLine.substr(barcodeLine.rfind(' ') + 1);
        withBarcode +=
            std::string_view(record.data(), static_cast<std::size_t>(size)).find(content) !=
            std::string_view::npos;
        perCard.push_back(Transfers(emulator.Calls()));
        for (const emu::DriverCall& call : emulator.Calls()) {
            if (call.function == "FT_Write" || call.function == "FT_Read") {
                wireBytes += call.data.size();
            }
        }
    }

    // The emulator's own work: the same transfers against the same deck, without the library,
    // three times; the least time of each card counts (so the host's share is, if anything,
    // overstated).
    std::vector<double> emulatorUs(perCard.size(), 1e300);
    for (int round = 0; round < 3; ++round) {
        UseDeck(deck);
        emu::Device& device = emulator.Primary();
        device.baudRate = 115200;
        device.wordLength = 8;
        device.parity = 2;
        device.readTimeoutMs = 3000;
        device.writeTimeoutMs = 3000;
        void* handle = emulator.OpenDevice(0);
        for (std::size_t i = 0; i < perCard.size(); ++i) {
            emulatorUs[i] = std::min(emulatorUs[i], Replay(handle, perCard[i]));
        }
        emulator.CloseHandle(handle);
    }

    std::vector<double> hostUs;
    for (std::size_t i = 0; i < perCard.size(); ++i) hostUs.push_back(totalUs[i] - emulatorUs[i]);
    const double n = static_cast<double>(perCard.size());
    const double wirePerCard = wireUs / n;
    state.counters["host_us"] = Median(hostUs);
    state.counters["with_emulator_us"] = Median(totalUs);
    state.counters["emulator_us"] = Median(emulatorUs);
    state.counters["wire_us"] = wirePerCard;
    state.counters["wire_bytes"] = static_cast<double>(wireBytes) / n;
    state.counters["host_per_wire_pct"] = 100.0 * Median(hostUs) / wirePerCard;
    state.counters["barcode_in_record"] = static_cast<double>(withBarcode) / n;
    state.SetLabel(type.name);
}
BENCHMARK(CardRead)->DenseRange(0, 2)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

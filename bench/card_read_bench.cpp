// The host's CPU time for one card read with a barcode, against the time the same exchange
// takes on the wire: ReadOneCard through the exports against the emulated reader, a deck of
// cards with a printed barcode of each type and the card format that names it.
//
// - Wire time: the emulator's virtual clock over the call. The reader answers at once (no
//   processing or card-feed time) and the library's own waits (100 ms after "R/") are taken
//   off the clock, so the clock holds only the bytes' bit times at 115200 baud 8E1.
// - Host time: the calling thread's CPU clock over the call, without the emulator's own work
//   (the emulated driver runs on the same thread, and its sensor model costs more than the
//   library). The cards are first read against the emulated reader untimed, recording the
//   reader's answer to every write; then they are read again, timed, against a scripted
//   reader that hands back those answers byte for byte, so the emulator only copies bytes and
//   records calls. That remainder is measured too, by replaying the same writes and reads
//   straight against the scripted reader, and subtracted.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "d2xx.h"
#include "kesvar.h"
#include "kesvar_emulator/card_deck.h"
#include "kesvar_emulator/emulator.h"
#include "kesvar_emulator/mark_reader.h"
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

// The reader's answer to each write of the host: what the host read until its next write.
std::vector<std::string> Answers(const std::vector<emu::DriverCall>& calls) {
    std::vector<std::string> out;
    for (const emu::DriverCall& call : calls) {
        if (call.function == "FT_Write") out.emplace_back();
        if (call.function == "FT_Read" && !out.empty()) out.back() += call.data;
    }
    return out;
}

struct RecordedCard {
    std::vector<std::string> answers;
    std::vector<Transfer> transfers;
    std::string record;
    double wireUs = 0.0;
    std::size_t wireBytes = 0;
};

// The answers of the recorded cards in order, one per write.
class Answering {
public:
    explicit Answering(const std::vector<RecordedCard>& cards) {
        for (const RecordedCard& card : cards) {
            answers.insert(answers.end(), card.answers.begin(), card.answers.end());
        }
    }
    void Restart() { next = 0; }
    std::string Answer() { return next < answers.size() ? answers[next++] : std::string(); }

private:
    std::vector<std::string> answers;
    std::size_t next = 0;
};

void CardRead(benchmark::State& state) {
    const CardType& type = kCardTypes[state.range(0)];
    const int cards = static_cast<int>(state.max_iterations);
    // The library's waits neither sleep nor count: they are not wire time.
    kesvar::platform::SetHooks(
        {.wait = [](std::uint32_t) {}, .showMessage = [](std::string_view) {}});
    kesvar::ReloadReaderState();  // a library state of its own, as after a load
    UseDeck(Deck(type, cards));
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

    // Every card read once against the emulated reader, its answers recorded.
    std::vector<RecordedCard> recorded;
    std::vector<char> record(KESVAR_RECORD_SIZE + 256);
    int withBarcode = 0;
    const std::string_view barcodeLine = type.barcode;
    const std::string_view content = barcodeLine.substr(barcodeLine.rfind(' ') + 1);
    for (int i = 0; i < cards; ++i) {
        emulator.ClearCalls();
        const std::uint64_t wireStart = emulator.NowNs();
        const int32_t size = ReadOneCard(1, 512, record.data());
        if (size <= 0) {
            state.SkipWithError("ReadOneCard failed");
            return;
        }
        RecordedCard card;
        card.wireUs = static_cast<double>(emulator.NowNs() - wireStart) / 1e3;
        card.answers = Answers(emulator.Calls());
        card.transfers = Transfers(emulator.Calls());
        card.record.assign(record.data(), static_cast<std::size_t>(size));
        for (const emu::DriverCall& call : emulator.Calls()) {
            if (call.function == "FT_Write" || call.function == "FT_Read") {
                card.wireBytes += call.data.size();
            }
        }
        withBarcode += card.record.find(content) != std::string::npos;
        recorded.push_back(std::move(card));
    }

    // The same cards again, timed, against the recorded answers.
    auto answering = std::make_shared<Answering>(recorded);
    emulator.UseScript([answering](std::string_view) { return answering->Answer(); });
    std::vector<double> totalUs;
    int same = 0;
    for (auto _ : state) {
        const std::size_t i = totalUs.size();
        const double start = ThreadCpuUs();
        const int32_t size = ReadOneCard(1, 512, record.data());
        totalUs.push_back(ThreadCpuUs() - start);
        same += size > 0 && std::string_view(record.data(), static_cast<std::size_t>(size)) ==
                                recorded[i].record;
    }
    if (same != cards) {
        state.SkipWithError("the replayed cards did not read as recorded");
        return;
    }

    // What the scripted reader and the driver cost: the same transfers without the library.
    std::vector<double> emulatorUs(recorded.size(), 1e300);
    void* handle = emulator.OpenDevice(0);
    for (int round = 0; round < 3; ++round) {
        answering->Restart();
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            emulatorUs[i] = std::min(emulatorUs[i], Replay(handle, recorded[i].transfers));
        }
    }
    emulator.CloseHandle(handle);

    std::vector<double> hostUs;
    double wireUs = 0.0;
    double wireBytes = 0.0;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        hostUs.push_back(totalUs[i] - emulatorUs[i]);
        wireUs += recorded[i].wireUs;
        wireBytes += static_cast<double>(recorded[i].wireBytes);
    }
    const double n = static_cast<double>(recorded.size());
    state.counters["host_us"] = Median(hostUs);
    state.counters["scripted_reader_us"] = Median(emulatorUs);
    state.counters["wire_us"] = wireUs / n;
    state.counters["wire_bytes"] = wireBytes / n;
    state.counters["host_per_wire_pct"] = 100.0 * Median(hostUs) / (wireUs / n);
    state.counters["barcode_in_record"] = static_cast<double>(withBarcode) / n;
    state.SetLabel(type.name);
}
BENCHMARK(CardRead)->DenseRange(0, 2)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

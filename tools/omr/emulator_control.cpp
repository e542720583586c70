// omr's view of the emulated reader, over the emulated driver's control API.
#include "emulator_control.h"

#include "kesvar_emulator/barcode.h"
#include "kesvar_emulator/card_deck.h"
#include "kesvar_emulator/emulator.h"
#include "kesvar_emulator/faults.h"

namespace omr {
namespace {

namespace emu = kesvar::emu;

class DriverEmulatorControl : public EmulatorControl {
public:
    bool Attached() override { return Reader() != nullptr; }

    // The deck goes into the hopper of every attached reader: it is loaded before the
    // program connects, when which reader it opens is not known yet.
    std::string LoadDeckFile(const std::string& path) override {
        const emu::DeckResult result = emu::LoadCardDeck(path);
        if (!result.Ok()) return result.error;
        LoadEverywhere(result.deck);
        return "";
    }

    void LoadDemoDeck() override { LoadEverywhere(emu::DemoDeck()); }

    std::size_t CardsLeft() override {
        emu::MarkReader* reader = Reader();
        return reader ? reader->CardsLeft() : 0;
    }

    std::optional<std::string> CurrentRecord() override {
        emu::MarkReader* reader = Reader();
        if (!reader || !reader->CurrentCard()) return std::nullopt;
        return reader->CurrentCard()->record;
    }

    std::uint64_t WireTimeUs() override { return emu::Emulator::Instance().NowUs(); }

    void RefuseNext(const std::string& prefix, const std::string& code) override {
        emu::MarkReader* reader = Reader();
        if (!reader) return;
        emu::Fault fault;
        fault.kind = emu::FaultKind::Refuse;
        fault.command = prefix;
        fault.nth = 1;
        fault.code = code;
        reader->ClearFaults();
        reader->AddFault(fault);
    }

    SynthResult Synthesize(int type, const std::string& content, double wideRatio,
                           const emu::SensorSettings& sensor) override {
        if (type < 1 || type > 3) return {"", "the barcode type is 1, 2 or 3"};
        if (std::string why = sensor.Check(); !why.empty()) return {"", why};
        const emu::BarcodeElements symbol =
            emu::Encode(static_cast<emu::Symbology>(type), content, wideRatio);
        if (!symbol.Ok()) return {"", symbol.error};
        return {emu::SampleBarcode(symbol.widths, sensor), ""};
    }

private:
    // The reader that the program opened (with several attached, the one it chose), else
    // the first.
    static emu::MarkReader* Reader() { return emu::Emulator::Instance().OpenReader(); }

    static void LoadEverywhere(const emu::CardDeck& deck) {
        for (emu::Device& device : emu::Emulator::Instance().Devices()) {
            if (auto* reader = dynamic_cast<emu::MarkReader*>(device.reader.get())) {
                reader->LoadDeck(deck);
            }
        }
    }
};

}  // namespace
}  // namespace omr

extern "C" __attribute__((visibility("default"))) omr::EmulatorControl* OmrEmulatorControl() {
    static omr::DriverEmulatorControl control;
    return &control;
}

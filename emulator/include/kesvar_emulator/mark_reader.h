// The behavioural model of the mark reader: it speaks every exchange of the command protocol,
// feeds cards from a deck, receives card formats and firmware, keeps a version record,
// answers the test commands with synthesised sensor samples, and injects faults.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kesvar_emulator/card_deck.h"
#include "kesvar_emulator/faults.h"
#include "kesvar_emulator/reader_model.h"

namespace kesvar::emu {

struct Reply;

struct KESVAR_EMULATOR_API ReaderSettings {
    std::uint64_t seed = 1;              // sensor noise and random faults
    std::uint64_t processingUs = 0;      // reader time per command before its answer is ready
    std::uint64_t cardFeedUs = 0;        // further time of a command that moves a card
    std::uint32_t endOfImageGapMs = 20;  // an idle line this long ends a firmware download
    int channels = 48;                   // channels of each of the two sensors, A and B
    double sensorNoise = 1.5;            // sigma of the noise of the test-command samples
    std::string versionRecord = "EMU-1.00    ";  // 12 bytes
};

class KESVAR_EMULATOR_API MarkReader : public ReaderModel {
public:
    enum class Mode { Normal, Format, Firmware };

    MarkReader();
    explicit MarkReader(ReaderSettings settings);

    void Receive(std::string_view fromHost, std::string& toHost) override;
    void Idle(std::string& toHost) override;
    std::uint64_t TakeBusyUs() override;

    // The hopper. A deck replaces the cards waiting in it and adds the deck's faults; its
    // seed, when it has one, becomes the reader's.
    void LoadDeck(const CardDeck& deck);
    void AddCard(Card card);
    std::size_t CardsLeft() const { return state.hopper.size(); }
    int CardsFed() const { return state.cardsFed; }
    // Every card fed, in the order it was fed: the reader's own record of what went through.
    const std::vector<Card>& FedCards() const { return state.fed; }
    // The card fed last: its record is what a card-read command fetches, its barcode what
    // "PR/" samples. Null before the first feed and after a feed that found no card.
    const Card* CurrentCard() const { return state.current ? &*state.current : nullptr; }
    const std::string& BarcodeSamples() const { return state.samples; }

    void AddFault(Fault fault);
    void ClearFaults();  // also the faults of the current card
    // Refuses every command that begins with the prefix with the code: meant for the
    // commands of a card format ("f ", "L ").
    void RefuseFormatCommand(std::string prefix, std::string code);

    Mode CurrentMode() const { return state.mode; }
    // The commands of the last card format received completely (up to its "EN/").
    const std::vector<std::string>& Format() const { return state.format; }
    // The commands accepted since the last "S" command, complete or not.
    const std::vector<std::string>& FormatReceived() const { return state.formatReceived; }
    // The last firmware image received completely, and the bytes of the current download.
    const std::string& Firmware() const { return state.firmware; }
    const std::string& FirmwareReceived() const { return state.firmwareReceived; }
    const std::string& VersionRecord() const { return state.version; }
    void SetVersionRecord(std::string_view text);  // cut or padded with blanks to 12 bytes
    std::array<int, 2> TestValues() const { return state.testValues; }    // of "I 0"
    std::array<int, 2> CurveValues() const { return state.curveValues; }  // of "I 5"
    std::array<int, 2> ReadArguments() const { return state.readArgs; }   // of "r A a b/"
    // Every command received, in order (the bytes of a firmware download excepted).
    const std::vector<std::string>& Commands() const { return commands; }

    ReaderSettings& Settings() { return settings; }

protected:
    // Carries out one command (its "/" included) and appends the answer, faults applied.
    virtual void HandleCommand(const std::string& command, std::string& toHost);

private:
    struct State {
        Mode mode = Mode::Normal;
        std::deque<Card> hopper;
        std::optional<Card> current;
        std::string samples;  // of the current card's barcode
        int cardsFed = 0;
        std::vector<Card> fed;
        std::vector<ArmedFault> cardFaults;
        std::vector<std::string> format, formatReceived;
        std::string firmware, firmwareReceived;
        std::optional<char> firmwarePairStart;
        std::string version;
        std::array<int, 2> testValues{}, curveValues{}, readArgs{};
        std::uint64_t blockReadings = 0;
    };

    void NormalByte(char c, std::string& toHost);
    void FirmwareByte(char c, std::string& toHost);
    ArmedFault* PickFault(const std::string& command);
    void Answer(const std::string& command, Reply& reply);
    void AnswerFormatMode(const std::string& command, Reply& reply);
    void AnswerOnline(Reply& reply);
    void AnswerFeed(Reply& reply);
    void AnswerCardRead(const std::string& command, Reply& reply);
    void AnswerWaveform(Reply& reply);
    void AnswerTestCommand(const std::string& command, Reply& reply);
    void AnswerArea(int sub, const std::vector<int>& numbers, Reply& reply);
    void AnswerCurve(int channel, Reply& reply);
    void AnswerGrayLevels(Reply& reply);
    void AnswerWriteVersion(const std::string& command, Reply& reply);
    void AnswerReadVersion(Reply& reply);
    void AnswerStartFormat(Reply& reply);
    void AnswerStartFirmware(Reply& reply);
    void FinishFirmware(std::string& toHost);
    bool FeedCard();
    std::uint64_t NextRandom();
    std::uint64_t BlockSeed();

    ReaderSettings settings;
    State state;
    std::vector<ArmedFault> faults;
    std::vector<std::string> commands;
    std::string pending;  // bytes of a command whose "/" has not arrived yet
    std::uint64_t busyUs = 0;
    std::uint64_t faultDraws = 0;  // random numbers drawn for faults with a rate
};

}  // namespace kesvar::emu

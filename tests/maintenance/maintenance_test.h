// The fixture of the maintenance suites: an on-line reader, a temporary directory of its own
// for format and firmware files, and small reader models that record what they received.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/omr_info.h"
#include "support/reader_test.h"

namespace kesvar::testing {

// A reader in format-download mode: "S a.txt/" opens a format, every command after it is
// kept, "EN/" closes it and the commands become the format the reader holds. Every command is
// echoed; the replies can be changed per command.
class FormatReader : public emu::ReaderModel {
public:
    void Receive(std::string_view fromHost, std::string& toHost) override;

    // Reply to a command instead of "EN" (a two-digit code, or anything).
    std::map<std::string, std::string> replies;
    // The echo of a command instead of the command itself.
    std::map<std::string, std::string> echoes;

    std::vector<std::string> receiving;            // commands of the format being received
    std::optional<std::vector<std::string>> held;  // the last format closed with "EN/"
    bool inFormat = false;

private:
    std::string pending;
};

// A reader in firmware mode: "A a.hex/" is answered "RD", then every two-byte send unit is
// kept in the image and echoed; after expectedSize bytes it answers doneReply.
class FlashReader : public emu::ReaderModel {
public:
    void Receive(std::string_view fromHost, std::string& toHost) override;

    std::size_t expectedSize = 0;
    std::string readyReply = "RD";
    std::string doneReply = "EN\r";
    // The echo of the unit that carries the byte at this position instead of the unit.
    std::map<std::size_t, std::string> echoes;

    std::string image;  // the bytes received in firmware mode
    bool receiving = false;

private:
    std::string pending;
};

class MaintenanceTest : public ReaderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the test's directory and returns its absolute path.
    std::string WriteFile(const std::string& name, std::string_view content) const;
    // Runs the test from its directory, so that names without "/" find its files.
    void EnterDirectory();

    // A block's bytes (count field and samples), or "absent".
    static std::string BlockBytes(const std::optional<SampleBlock>& block);
    // n sample bytes counting up from first (modulo 256).
    static std::string Samples(int n, int first = 0);

    std::shared_ptr<FormatReader> UseFormatReader();
    std::shared_ptr<FlashReader> UseFlashReader(std::size_t expectedSize);

    OmrInfo& reader = TheOmrInfo();
    std::filesystem::path directory;

private:
    std::optional<std::filesystem::path> previousDirectory;
};

}  // namespace kesvar::testing

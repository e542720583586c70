/*
 * Plays the reader's side of the downloads and prepares the files they read. Both models take the
 * host's bytes in Receive, append their answer to toHost and record what arrived, so a test can
 * script a wrong answer beforehand and inspect the result afterwards. The fixture goes on line
 * first; a test then installs a model and may enter its directory, which TearDown leaves and
 * removes.
 */
#include "maintenance_test.h"

#include <unistd.h>

#include <fstream>

namespace kesvar::testing {

void FormatReader::Receive(std::string_view fromHost, std::string& toHost) {
    for (const char c : fromHost) {
        pending += c;
        if (c != '/') continue;
        // A command may arrive over several calls, so its beginning waits in pending. The clear
        // after the move gives the string a defined empty state again.
        const std::string command = std::move(pending);
        pending.clear();

        const auto echo = echoes.find(command);
        toHost += echo == echoes.end() ? command : echo->second;
        const auto reply = replies.find(command);
        // Any entry counts as a refusal, even one that says "EN": the command is then not kept.
        const bool refused = reply != replies.end();
        toHost += refused ? reply->second : "EN";

        if (command == "S a.txt/" && !refused) {
            inFormat = true;
            receiving.clear();
        } else if (command == "EN/" && inFormat) {
            inFormat = false;
            held = receiving;
        } else if (inFormat && !refused) {
            receiving.push_back(command);
        }
    }
}

void FlashReader::Receive(std::string_view fromHost, std::string& toHost) {
    // In firmware mode "/" can be a data byte, so units are taken per write and not split at
    // slashes. image.size() is still the position of this byte when the echo is looked up.
    if (receiving) {
        // One send unit per write: the byte, then "/".
        const auto echo = echoes.find(image.size());
        toHost += echo == echoes.end() ? std::string(fromHost) : echo->second;
        image += fromHost.substr(0, 1);
        if (image.size() == expectedSize) {
            receiving = false;
            toHost += doneReply;
        }
        return;
    }
    for (const char c : fromHost) {
        pending += c;
        if (c != '/') continue;
        const std::string command = std::move(pending);
        pending.clear();
        toHost += command;
        if (command != "A a.hex/") {
            toHost += "EN";
            continue;
        }
        toHost += readyReply;
        if (readyReply != "RD") continue;
        // With no bytes expected, no unit would ever trigger the final reply, so it is sent at
        // once.
        receiving = expectedSize > 0;
        if (!receiving) toHost += doneReply;
    }
}

void MaintenanceTest::SetUp() {
    ReaderTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory = std::filesystem::temp_directory_path() /
                ("kesvar-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
    // A crashed run with the same process id may have left files behind.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    BringOnline();
}

void MaintenanceTest::TearDown() {
    // The working directory must be left before it is deleted.
    if (previousDirectory) std::filesystem::current_path(*previousDirectory);
    std::filesystem::remove_all(directory);
    ReaderTest::TearDown();
}

std::string MaintenanceTest::WriteFile(const std::string& name, std::string_view content) const {
    const std::filesystem::path path = directory / name;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line ends and 0x00 unchanged. The temporary stream closes at the end of
    // the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return path.string();
}

void MaintenanceTest::EnterDirectory() {
    // Call this once per test: a second call would store the test's own directory as the one to
    // return to.
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(directory);
}

std::string MaintenanceTest::BlockBytes(const std::optional<SampleBlock>& block) {
    if (!block) return "absent";
    return std::string(block->bytes.begin(), block->bytes.end());
}

std::string MaintenanceTest::Samples(int n, int first) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((first + i) & 0xFF);
    return out;
}

std::shared_ptr<FormatReader> MaintenanceTest::UseFormatReader() {
    auto model = std::make_shared<FormatReader>();
    emu.SetReader(model);
    return model;
}

std::shared_ptr<FlashReader> MaintenanceTest::UseFlashReader(std::size_t expectedSize) {
    auto model = std::make_shared<FlashReader>();
    model->expectedSize = expectedSize;
    emu.SetReader(model);
    return model;
}

}  // namespace kesvar::testing

/*
 * Gives a firmware image a size and checksum line, keeps its bytes in a temporary folder that
 * lives as long as an object, and asks a yes-or-no question on the terminal. The checksum works
 * byte by byte from a table built at compile time.
 */
#include "firmware_file.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace omr {
namespace {

// The reflected polynomial of CRC-32.
constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Entry n is byte n after eight shifts, low bit first: 0x80 shifts down to 1 in seven steps, and
// the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? kPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

// Empty input gives 0, as the start value and the final inversion cancel out.
std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string DescribeFirmware(std::string_view image) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(image)));
    return std::to_string(image.size()) + " bytes, CRC-32 " + crc;
}

PrivateCopy::PrivateCopy(std::string_view bytes) {
    char pattern[] = "/tmp/omr-firmware-XXXXXX";
    if (!mkdtemp(pattern)) return;  // a folder of mode 0700
    // Kept before the file is written, so the destructor also removes a partial copy.
    folder = pattern;
    const std::string file = folder + "/firmware.hex";
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The path is set only once the bytes are flushed, so an empty path means failure.
    if (out.flush()) path = file;
}

PrivateCopy::~PrivateCopy() {
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
}

bool Confirmed(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input counts as a no.
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace omr

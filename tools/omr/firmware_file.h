// What omr tells about a firmware file before it replaces the reader's program with it, and
// the confirmation it asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace omr {

// CRC-32 (IEEE 802.3, the CRC of zlib's crc32 and of "cksum -a crc32b"): tells two firmware
// files apart.
std::uint32_t Crc32(std::string_view bytes);

// "4096 bytes, CRC-32 1a2b3c4d".
std::string DescribeFirmware(std::string_view image);

// A private copy of the bytes, in a folder of its own that goes with the object: the library
// is handed exactly the bytes the user confirmed, whatever happens to the file meanwhile.
class PrivateCopy {
public:
    explicit PrivateCopy(std::string_view bytes);
    ~PrivateCopy();
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    // Empty when the copy could not be written.
    const std::string& Path() const { return path; }

private:
    std::string folder;
    std::string path;
};

// Asks the question on the terminal and reads the answer from standard input: true for "y"
// or "yes".
bool Confirmed(const std::string& question);

}  // namespace omr

// The reader's two download modes and its version record.
//
// Card format: "S name/" opens the mode; every command until "EN/" is a format command,
// answered with its echo and "EN" and kept; "EN/" closes the mode and the commands become
// the reader's format.
//
// Firmware: "A name/" is answered with its echo and "RD"; then every file byte comes with a
// "/" and is echoed with it. A pause of the line (the host waiting for the end) closes the
// download: the reader sends "EN" and one byte, the sum of the image bytes modulo 256, and
// keeps the image. Two bytes that are not a file byte and its "/" end the mode without an
// image; they are read as the start of an ordinary command.
#include "kesvar_emulator/mark_reader.h"
#include "reader/reply.h"

namespace kesvar::emu {

namespace {

constexpr std::size_t kVersionBytes = 12;

}  // namespace

void MarkReader::AnswerStartFormat(Reply& reply) {
    state.mode = Mode::Format;
    state.formatReceived.clear();
    reply.Add(Reply::Kind::Ack, "EN");
}

void MarkReader::AnswerFormatMode(const std::string& command, Reply& reply) {
    if (command == "EN/") {
        state.format = state.formatReceived;
        state.mode = Mode::Normal;
    } else if (command.starts_with("ONLINE")) {
        return AnswerOnline(reply);
    } else {
        state.formatReceived.push_back(command);
    }
    reply.Add(Reply::Kind::Ack, "EN");
}

void MarkReader::AnswerStartFirmware(Reply& reply) {
    state.mode = Mode::Firmware;
    state.firmwareReceived.clear();
    state.firmwarePairStart.reset();
    reply.Add(Reply::Kind::Ack, "RD");
}

void MarkReader::FirmwareByte(char c, std::string& toHost) {
    if (!state.firmwarePairStart) {
        state.firmwarePairStart = c;
        return;
    }
    const char first = *state.firmwarePairStart;
    state.firmwarePairStart.reset();
    if (c == '/') {
        state.firmwareReceived += first;
        toHost += first;
        toHost += '/';
        return;
    }
    state.mode = Mode::Normal;  // the host has left the download
    NormalByte(first, toHost);
    NormalByte(c, toHost);
}

void MarkReader::FinishFirmware(std::string& toHost) {
    busyUs += std::uint64_t{settings.endOfImageGapMs} * 1000;
    unsigned sum = 0;
    for (unsigned char byte : state.firmwareReceived) sum += byte;
    toHost += "EN";
    toHost += static_cast<char>(sum & 0xFF);
    state.firmware = state.firmwareReceived;
    state.firmwarePairStart.reset();
    state.mode = Mode::Normal;
}

// "V text/": the text, cut or padded with blanks to 12 bytes, is the new version record.
void MarkReader::AnswerWriteVersion(const std::string& command, Reply& reply) {
    std::string_view text = command;
    text.remove_prefix(text.find('V') + 1);
    if (text.starts_with(" ")) text.remove_prefix(1);
    text.remove_suffix(1);  // the "/"
    SetVersionRecord(text);
    reply.Add(Reply::Kind::Ack, "EN");
}

void MarkReader::AnswerReadVersion(Reply& reply) {
    reply.Add(Reply::Kind::Ack, "EN");
    reply.Add(Reply::Kind::Data, state.version);
    reply.Add(Reply::Kind::Ack, "EN");
}

void MarkReader::SetVersionRecord(std::string_view text) {
    state.version = std::string(text.substr(0, kVersionBytes));
    state.version.resize(kVersionBytes, ' ');
}

}  // namespace kesvar::emu

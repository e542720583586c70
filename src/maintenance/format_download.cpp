// Card-format download: a format text from a file or from the caller, cut into commands and
// sent between "S a.txt/" and "EN/".
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "maintenance/format_download.h"
#include "platform/platform.h"
#include "protocol/command_text.h"
#include "protocol/messages.h"
#include "protocol/text.h"

namespace kesvar {

namespace {

constexpr std::string_view kOpenFormat = "S a.txt/";
constexpr std::string_view kTerminator = "EN/";
constexpr std::size_t kLongestCommand = KESVAR_MAX_COMMAND;  // the "/" included
// In a format file, an "F" command shorter than this is not for the reader.
constexpr std::size_t kShortestFileFCommand = 21;

// Bytes skipped between commands: blank, line feed, carriage return, double quote, 0xFF.
bool SkippedBetweenCommands(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '"' || static_cast<unsigned char>(c) == 0xFF;
}

// The position of the line feed that ends the line holding position i, or the text's end.
std::size_t EndOfLine(std::string_view text, std::size_t i) {
    const std::size_t lineFeed = text.find('\n', i);
    return lineFeed == std::string_view::npos ? text.size() : lineFeed;
}

std::string CannotOpenMessage(const char* path) {
    // The path takes the place of "%s"; it is not handed to a formatter, so a "%" in it is
    // shown as it stands.
    std::string message = messages::kCannotOpenFormatFile;
    message.replace(message.find("%s"), 2, path);
    return message;
}

std::string CommandFailedMessage(std::string_view command) {
    std::string message = messages::kFormatCommandPrefix;
    message += '"';
    message += command;
    message += '"';
    message += messages::kFormatCommandSuffix;
    return message;
}

// Rewrites an "f" command so that the reader receives its two positions in ascending order,
// after storing its numbers in the barcode fields.
void TakeBarcodeField(CardFormat& format, std::string& command) {
    // Numbers the command does not carry keep the values of an earlier format.
    std::array<int, 5> field = {format.barcodeType, format.barcodeFromLine, format.barcodeToLine,
                                format.barcodeColumn, format.barcodeLength};
    ExtractNumbers(command, field.data(), 5, 5);
    format.barcodeType = field[0];
    format.barcodeFromLine = field[1];
    format.barcodeToLine = field[2];
    format.barcodeColumn = field[3];
    format.barcodeLength = field[4];
    if (format.barcodeFromLine < format.barcodeToLine) return;  // already ascending: as written

    char ascending[kCommandBufferSize];
    std::snprintf(ascending, sizeof ascending, "f %d %03d %03d %02d %02d/", format.barcodeType,
                  format.barcodeToLine, format.barcodeFromLine, format.barcodeColumn,
                  format.barcodeLength);
    command = ascending;
}

enum class FormatCommandOutcome { Sent, SkipLine, Failed };

// In a format file, an "F" command shorter than 21 characters is not sent, and neither is the
// rest of its line.
bool SkippedFCommand(std::string_view command, bool fromFile) {
    return fromFile && command[0] == 'F' && command.size() < kShortestFileFCommand;
}

// The reader leaves format mode on "EN/", and on a command that starts with "ONLINE" (it
// comes on line afresh): inside a format, such a command would end the download early and
// let the commands after it act as ordinary ones.
bool EndsFormatMode(std::string_view command) {
    return command == kTerminator || command.starts_with("ONLINE");
}

// One command of a card-format text, dispatched by its letter and sent. The file path has the
// "F" rule and keeps barcodeEnabled for other letters; the text path clears it for them.
FormatCommandOutcome SendFormatCommand(Framing& framing, CardFormat& format, std::string& command,
                                       bool fromFile) {
    const auto failed = [&format, &command] {
        format.barcodeEnabled = false;
        platform::ShowMessage(CommandFailedMessage(command));
        return FormatCommandOutcome::Failed;
    };
    // A command that does not fit the command buffer is refused whole rather than sent cut:
    // a cut command could mean something else to the reader.
    if (command.size() > kLongestCommand) return failed();

    switch (command[0]) {
        case 'T':
            format.barcodeAfterFirst = true;
            break;
        case 'L':
            // The three characters after the letter and one separator.
            format.syncCount = DecimalValue(std::string_view(command).substr(2, 3));
            break;
        case 'f':
            format.barcodeEnabled = true;
            TakeBarcodeField(format, command);
            break;
        case 'F':
            if (SkippedFCommand(command, fromFile)) return FormatCommandOutcome::SkipLine;
            if (fromFile) break;
            [[fallthrough]];  // in a text, "F" is a letter like any other
        default:
            if (!fromFile) format.barcodeEnabled = false;
            break;
    }
    if (framing.Exchange(command) > 0) return FormatCommandOutcome::Sent;
    return failed();
}

// Cuts a card-format text into its commands and hands each to `take`, which tells whether
// the scan goes on (Sent), skips the rest of the command's line (SkipLine) or stops (Failed);
// false when it stopped.
template <typename Take>
bool ScanFormatCommands(std::string_view text, Take take) {
    std::string command;
    bool betweenCommands = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (betweenCommands && SkippedBetweenCommands(c)) continue;
        betweenCommands = false;

        if (c == ';') {
            // A comment runs to the end of its line. A command it interrupts is not emptied:
            // it goes on after the next line's leading bytes.
            i = EndOfLine(text, i);
            betweenCommands = true;
            continue;
        }

        command += c;
        if (c != '/') continue;

        switch (take(command)) {
            case FormatCommandOutcome::Failed:
                return false;
            case FormatCommandOutcome::SkipLine:
                i = EndOfLine(text, i);  // the rest of the line goes with the skipped command
                break;
            case FormatCommandOutcome::Sent:
                break;
        }
        command.clear();
        betweenCommands = true;
    }
    return true;  // a command without its "/" at the end of the text is dropped
}

// The commands of a card-format text, each sent in turn; false when one of them failed (its
// message has been shown).
bool SendFormatCommands(Framing& framing, CardFormat& format, std::string_view text,
                        bool fromFile) {
    return ScanFormatCommands(text, [&](std::string& command) {
        return SendFormatCommand(framing, format, command, fromFile);
    });
}

// A format that holds a command ending the reader's format mode is refused before anything
// is sent, with that command's message: the reader keeps the format it holds, and the
// library its values. True when the format was refused.
bool RefusedForAnEarlyEnd(std::string_view text, bool fromFile) {
    std::string early;
    const bool scanned = ScanFormatCommands(text, [&](const std::string& command) {
        if (SkippedFCommand(command, fromFile)) return FormatCommandOutcome::SkipLine;
        if (!EndsFormatMode(command)) return FormatCommandOutcome::Sent;
        early = command;
        return FormatCommandOutcome::Failed;
    });
    if (scanned) return false;
    platform::ShowMessage(CommandFailedMessage(early));
    return true;
}

// "EN/" echoed, then "EN": 255, anything else 0. The error state is not touched.
int FinishFormatDownload(FtdiLink& link) {
    link.WriteBytes(kTerminator.data(), static_cast<int>(kTerminator.size()));
    // Both replies are read, so that a wrong echo does not leave the acknowledgement behind.
    const bool echoed = link.ReadsExactly(kTerminator);
    const bool accepted = link.ReadsExactly(Framing::kAccepted);
    return echoed && accepted ? KESVAR_OK : KESVAR_FAILED;
}

// "S a.txt/", the commands of the format, then the terminator: it goes out after a failed
// command too, since only the terminator takes the reader out of format mode. 255 when every
// command and the terminator were accepted; a failed command's code stays for OmrGetError.
int DownLoadFormat(Framing& framing, CardFormat& format, std::string_view text, bool fromFile) {
    if (framing.Exchange(kOpenFormat) != KESVAR_OK) return 0;
    const bool allSent = SendFormatCommands(framing, format, text, fromFile);
    const int finished = FinishFormatDownload(framing.link);
    return allSent ? finished : 0;
}

}  // namespace

int DownLoadFormatFromFile(Framing& framing, CardFormat& format, const char* path) {
    // The file is read whole before anything is sent: a file that cannot be read leaves the
    // reader with the format it holds, and the card-format values with it. Its memory goes
    // with this scope on every path.
    const std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text) {
        platform::ShowMessage(CannotOpenMessage(path));
        return 0;
    }
    if (RefusedForAnEarlyEnd(*text, /*fromFile=*/true)) return 0;

    format.barcodeEnabled = false;
    format.barcodeAfterFirst = false;
    return DownLoadFormat(framing, format, *text, /*fromFile=*/true);
}

int DownLoadFormatText(Framing& framing, CardFormat& format, const char* text) {
    // The text is copied before anything is sent, as a file's is read.
    const std::string copy(text);
    if (RefusedForAnEarlyEnd(copy, /*fromFile=*/false)) return 0;
    format.barcodeAfterFirst = false;
    return DownLoadFormat(framing, format, copy, /*fromFile=*/false);
}

}  // namespace kesvar

/*
 * Recovers the samples of a barcode from the text trace of the exchanges with the reader.
 * TraceWaveforms::Prepare settles which file the trace goes to and sets the environment variable
 * when nobody has, so it must run before the trace's writer looks at that variable. Latest then
 * reads what the file has gained since the call before, cuts it into lines and hands them to Line,
 * which parses the exchanges that matter. The read position and any unfinished line are carried
 * over between calls.
 */
#include "scan/trace_waveform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kesvar::station {
namespace {

constexpr const char* kVariable = "KESVAR_TRACE";
constexpr std::string_view kExchange = "sent \"PR/\"; received ";
// An exchange line of the most samples, each at its widest: far below this.
constexpr std::size_t kLongestLine = 64 * 1024;
// The reads of a "PR/" exchange: the echo, two bytes, the count, the samples.
constexpr std::size_t kReads = 4;
constexpr std::size_t kCountDigits = 4;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// What follows the line's time stamp ("[   2.752341] "), or none without one.
std::optional<std::string_view> AfterStamp(std::string_view line) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find("] ");
    if (close == std::string_view::npos) return std::nullopt;
    return line.substr(close + 2);
}

// Reads the bytes of one read at `at`: quoted runs ("..." with \" and \\) and two-digit hex
// bytes, separated by single blanks. Stops after the read; false when it is malformed or
// grows beyond `most` bytes.
bool ReadBytes(std::string_view text, std::size_t& at, std::string& bytes, std::size_t most) {
    // For the text "AB" 0D followed by a comma, the quoted run gives two bytes and the hex pair a
    // third, and `at` is left on the comma for Reads to judge.
    for (bool first = true;; first = false) {
        if (!first) {
            if (at >= text.size() || text[at] != ' ') return true;  // the read ends here
            // `at` stays on the blank before the note. Reads finds neither the end of the text nor
            // a comma there and rejects the line, which is how a read that came short is kept out.
            if (at + 1 < text.size() && text[at + 1] == '(') return true;  // a shortfall note
            ++at;
        }
        if (at >= text.size()) return false;
        if (text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) return false;
                char c = text[at++];
                if (c == '"') break;
                if (c == '\\') {
                    if (at >= text.size()) return false;
                    c = text[at++];
                    if (c != '"' && c != '\\') return false;
                }
                // Checked before the byte is added, so a read of exactly `most` bytes still
                // passes.
                if (bytes.size() == most) return false;
                bytes += c;
            }
        } else {
            if (at + 1 >= text.size()) return false;
            const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
            if (high < 0 || low < 0) return false;
            if (bytes.size() == most) return false;
            bytes += static_cast<char>(high * 16 + low);
            at += 2;
        }
    }
}

// The reads of an exchange line's "received" part, in order; none when it is malformed or
// a read came short ("(1 of 2 bytes: timed out)", "nothing").
std::optional<std::vector<std::string>> Reads(std::string_view text) {
    std::vector<std::string> reads;
    std::size_t at = 0;
    for (;;) {
        // A line with exactly the expected reads has returned below by now, so getting here means
        // that a further one follows.
        if (reads.size() == kReads) return std::nullopt;  // more reads than an exchange has
        std::string bytes;
        if (!ReadBytes(text, at, bytes, kMostWaveformSamples)) return std::nullopt;
        reads.push_back(std::move(bytes));
        if (at == text.size()) return reads;
        if (text.substr(at, 2) != ", ") return std::nullopt;
        at += 2;
    }
}

// Takes exactly four decimal digits: "0120" gives 120, while "120" is refused. The fixed width
// also keeps the sum at 9999 or less, so it cannot overflow.
std::optional<std::size_t> Count(const std::string& digits) {
    if (digits.size() != kCountDigits) return std::nullopt;
    std::size_t count = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return count;
}

}  // namespace

// Compares just the part up to the closing quote of the command, ten characters, so an exchange
// with a broken or missing answer is recognised too. Line needs that to tell it from an unrelated
// line.
bool IsWaveformExchange(std::string_view line) {
    const std::optional<std::string_view> rest = AfterStamp(line);
    return rest && rest->substr(0, 10) == kExchange.substr(0, 10);
}

std::optional<Samples> WaveformOfTraceLine(std::string_view line) {
    if (line.size() > kLongestLine) return std::nullopt;
    const std::optional<std::string_view> rest = AfterStamp(line);
    if (!rest || rest->substr(0, kExchange.size()) != kExchange) return std::nullopt;
    const std::optional<std::vector<std::string>> reads = Reads(rest->substr(kExchange.size()));
    // A received part of "PR/", 41 42, "0003", 10 20 30 passes: the echo matches, two bytes
    // follow, and the count of 3 equals the number of samples. Had one sample been lost, 3 against
    // 2 would give none.
    if (!reads || reads->size() != kReads || (*reads)[0] != "PR/" || (*reads)[1].size() != 2)
        return std::nullopt;
    const std::optional<std::size_t> count = Count((*reads)[2]);
    const std::string& samples = (*reads)[3];
    if (!count || *count == 0 || *count > kMostWaveformSamples || samples.size() != *count)
        return std::nullopt;
    return Samples(samples.begin(), samples.end());
}

TraceWaveforms::TraceWaveforms(std::string file, std::string ownFolder)
    : path(std::move(file)), folder(std::move(ownFolder)) {
    struct stat status {};
    // Starts at the present end of the file, so lines from earlier runs are not taken for this
    // one's.
    if (::stat(path.c_str(), &status) == 0) offset = static_cast<std::uint64_t>(status.st_size);
}

// With the trace on stderr, or without a folder for it, the object has no path: Latest then
// returns none, and note says why.
TraceWaveforms TraceWaveforms::Prepare() {
    const char* setting = std::getenv(kVariable);
    if (setting && std::string_view(setting) == "stderr") {
        TraceWaveforms none;
        none.note = "KESVAR_TRACE=stderr: the barcode samples of failed sheets are not kept";
        return none;
    }
    // A file named by the user is read but not owned: folder stays empty and the destructor leaves
    // the file alone.
    if (setting && *setting) return TraceWaveforms(setting);
    const char* temp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so after the call pattern holds the real name of the
    // folder.
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/omr-trace-XXXXXX";
    // mkdtemp makes the folder with mode 0700: the trace is this process's alone.
    if (!::mkdtemp(pattern.data())) {
        TraceWaveforms none;
        none.note = "no private folder for the trace: the barcode samples of failed sheets are "
                    "not kept";
        return none;
    }
    const std::string file = pattern + "/trace.txt";
    ::setenv(kVariable, file.c_str(), 1);
    return TraceWaveforms(file, pattern);
}

// The folder is emptied in the source explicitly, since a moved-from string need not be empty;
// otherwise the source's destructor could delete the trace still in use here.
TraceWaveforms::TraceWaveforms(TraceWaveforms&& other) noexcept
    : path(std::move(other.path)),
      folder(std::exchange(other.folder, std::string())),
      note(std::move(other.note)),
      offset(other.offset),
      partial(std::move(other.partial)),
      skipping(other.skipping) {}

TraceWaveforms::~TraceWaveforms() {
    // A folder is set only when Prepare made it. The file has to go first, because rmdir removes
    // nothing but empty folders.
    if (folder.empty()) return;
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
}

void TraceWaveforms::Line(std::string_view line, std::optional<Samples>& latest) const {
    if (!IsWaveformExchange(line)) return;
    // An exchange that cannot be parsed resets latest to none, so the samples of an earlier
    // exchange do not stand in for it.
    latest = WaveformOfTraceLine(line);
}

// Gives the samples of the last exchange completed since the previous call, or none. The file is
// opened anew on each call, and one that does not exist yet just gives none.
std::optional<Samples> TraceWaveforms::Latest() {
    std::optional<Samples> latest;
    if (path.empty()) return latest;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return latest;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        std::fclose(file);
        return latest;
    }
    char block[16 * 1024];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        offset += got;
        std::string_view text(block, got);
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            const std::string_view piece = text.substr(0, end);
            // A line can be split between two blocks or two calls; its pieces collect in partial
            // until the newline arrives.
            if (!skipping) partial.append(piece);
            // An overlong line is dropped and the rest of it skipped up to its newline, which
            // bounds the memory a damaged trace can take.
            if (partial.size() > kLongestLine) {
                partial.clear();
                skipping = true;
            }
            // No newline yet: partial and skipping keep their values for the next block or the
            // next call.
            if (end == std::string_view::npos) break;
            if (!skipping) Line(partial, latest);
            partial.clear();
            skipping = false;
            text.remove_prefix(end + 1);
        }
    }
    std::fclose(file);
    return latest;
}

}  // namespace kesvar::station

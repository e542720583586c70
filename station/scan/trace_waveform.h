// The barcode samples of a sheet, as the library's own trace (KESVAR_TRACE) records them: the
// library hands its caller the decoded text only, but its trace writes every "PR/" exchange
// with all the samples the reader sent. omr points the trace at a file of its own before the
// library is loaded and reads each sheet's samples back from it after the sheet's read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesvar::station {

// The most samples a reply's four-digit count can announce.
constexpr std::size_t kMostWaveformSamples = 9999;

using Samples = std::vector<std::uint8_t>;

// The samples of a trace line that records a whole "PR/" exchange
// (`[   2.752341] sent "PR/"; received "PR/", "EN", "0528", CC C7 "A" …`): the fourth read,
// when it holds exactly the count the third announced. None for any other line, and for one
// that is cut, malformed, timed out or announces more than kMostWaveformSamples.
std::optional<Samples> WaveformOfTraceLine(std::string_view line);

// Whether the line is a "PR/" exchange at all, whole or not.
bool IsWaveformExchange(std::string_view line);

// Where the trace of this process goes, and the samples read back from it.
class TraceWaveforms {
public:
    // Chooses before the library is loaded: with KESVAR_TRACE unset or empty, a file in a
    // private folder (mode 0700) made here and removed by the destructor, named in
    // KESVAR_TRACE; with KESVAR_TRACE naming a file, that file, read from its current end;
    // with "stderr", nothing to read (Note() says so).
    static TraceWaveforms Prepare();
    ~TraceWaveforms();
    TraceWaveforms(TraceWaveforms&& other) noexcept;
    TraceWaveforms& operator=(TraceWaveforms&&) = delete;
    TraceWaveforms(const TraceWaveforms&) = delete;
    TraceWaveforms& operator=(const TraceWaveforms&) = delete;

    // Follows a trace file from its current end (tests; Prepare uses it).
    explicit TraceWaveforms(std::string path, std::string ownFolder = "");

    bool Following() const { return !path.empty(); }
    const std::string& Note() const { return note; }
    // The samples of the last "PR/" exchange written to the trace since the last call; none
    // when there was none, or when the last one was not whole.
    std::optional<Samples> Latest();

private:
    TraceWaveforms() = default;
    void Line(std::string_view line, std::optional<Samples>& latest) const;

    std::string path;    // the trace file; empty when there is nothing to follow
    std::string folder;  // the private folder made for it, removed at the end
    std::string note;
    std::uint64_t offset = 0;
    std::string partial;  // the start of a line not yet ended
    bool skipping = false;  // inside a line too long to be an exchange of ours
};

}  // namespace kesvar::station

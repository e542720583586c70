#include "barcode/robust/robust_reader.h"

#include <array>

#include "barcode/robust/scan_runs.h"
#include "barcode/robust/symbol_readers.h"

namespace kesvar {

namespace {

using robust::EdgeSettings;

// The edge settings tried on every waveform. The scan's middle level finds the edges of a
// blurred symbol where they are (a Gaussian blur moves no edge's half-way point); the local
// level, from the turning points nearby, does the same on a scan whose levels drift. A small
// hysteresis keeps the faint narrow elements of a blurred scan (a turning point must also lie
// on its own side of the middle, which noise in a wide element never does); the smoothed
// samples, and a larger hysteresis, ride over noise.
constexpr std::array<EdgeSettings, 7> kEdgeSettings = {{
    {true, 0.02, false},
    {true, 0.02, true},
    {true, 0.03, true},
    {false, 0.02, false},
    {false, 0.08, false},
    {false, 0.08, true},
    {false, 0.16, false},
}};

// Less than this between paper and bar, or fewer samples, is no barcode.
constexpr double kMinContrast = 20.0;
constexpr std::size_t kMinSamples = 16;

constexpr int kMaxCode128Length = 123;
constexpr int kMaxLength = 127;

bool LengthReadable(int type, int length) {
    switch (type) {
        case kCode128:
            return length >= 0 && length <= kMaxCode128Length;
        case kInterleaved2of5:
            return length >= 2 && length <= kMaxLength && length % 2 == 0;
        case kCode39:
            return length >= 0 && length <= kMaxLength;
        default:
            return false;
    }
}

void ReadRuns(const robust::ScanRuns& runs, int type, int length, robust::Readings& readings) {
    switch (type) {
        case kCode128:
            robust::ReadCode128Runs(runs, length / 2, readings);
            break;
        case kInterleaved2of5:
            robust::ReadI2of5Runs(runs, length, readings);
            break;
        case kCode39:
            robust::ReadCode39Runs(runs, length, readings);
            break;
        default:
            break;
    }
}

}  // namespace

std::optional<std::string> ReadRobust(const RawWave& raw, int type, int length) {
    if (!LengthReadable(type, length) || raw.size() < kMinSamples) return std::nullopt;
    const robust::ScanLevels levels = robust::MeasureLevels(raw);
    if (levels.Contrast() < kMinContrast) return std::nullopt;
    robust::Readings readings;
    const RawWave smooth = robust::SmoothSamples(raw);
    for (const EdgeSettings& settings : kEdgeSettings) {
        const robust::ScanRuns runs =
            robust::FindRuns(settings.smooth ? smooth : raw, levels, settings);
        ReadRuns(runs, type, length, readings);
        ReadRuns(runs.Reversed(), type, length, readings);
    }
    return readings.Agreed();
}

}  // namespace kesvar

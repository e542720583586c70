// The robust reader's edge readings of one scan: the runs found with every edge setting, in
// both directions, read as the barcode type asks, each edge setting one source of readings.
#pragma once

#include <array>
#include <cstddef>

#include "barcode/robust/scan_runs.h"
#include "barcode/robust/symbol_readers.h"
#include "barcode/wave.h"

namespace kesvar::robust {

// The edge settings tried on every waveform. The scan's middle level finds the edges of a
// blurred symbol where they are (a Gaussian blur moves no edge's half-way point); the local
// level, from the turning points nearby, does the same on a scan whose levels drift. A small
// hysteresis keeps the faint narrow elements of a blurred scan (a turning point must also lie
// on its own side of the middle, which noise in a wide element never does); the samples
// smoothed once or twice, and a larger hysteresis, ride over noise.
inline constexpr std::array<EdgeSettings, 8> kEdgeSettings = {{
    {1, 0.02, true, true},
    {1, 0.03, false, true},
    {0, 0.02, true, false},
    {0, 0.08, true, true},
    {0, 0.16, true, false},
    {2, 0.02, true, true},
    {1, 0.05, true, false},
    {0, 0.04, true, false},
}};

// Less than this between paper and bar, or fewer samples, is no barcode.
inline constexpr double kMinContrast = 20.0;
inline constexpr std::size_t kMinSamples = 16;
// Noise of more than this share of the contrast makes every width a guess.
inline constexpr double kMinSignalToNoise = 15.0;

// Whether the reader reads a field of this length in a barcode of the type.
bool LengthReadable(int type, int length);

enum class Scan { Unreadable, Noisy, Clean };

// The texts of one list of runs read as the type asks (1 Code 128 code set C, 2 Interleaved
// 2 of 5, 3 Code 39) for a field of length, appended to texts.
void ReadRuns(const ScanRuns& runs, int type, int length, RunTexts& texts,
              const Code128Tolerances& tolerances);

// The readings of every edge setting in both directions, each edge setting one source. None
// when the scan is no barcode the reader can measure (too short or too flat); a scan too noisy
// for the reader's own readings is read all the same. The readings stop coming once they are
// settled (Readings::Settled). The scan's levels go to measured where it is given and the
// samples were long enough to measure.
Scan CollectReadings(const RawWave& raw, int type, int length, Readings& readings,
                     const Code128Tolerances& tolerances = kCode128Strict,
                     ScanLevels* measured = nullptr);

}  // namespace kesvar::robust

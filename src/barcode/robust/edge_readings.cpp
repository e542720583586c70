#include "barcode/robust/edge_readings.h"

#include <vector>

#include "barcode/wave.h"

namespace kesvar::robust {

namespace {

constexpr std::size_t kSettings = kEdgeSettings.size();

// What one scan's readings need, kept per thread from scan to scan so that no list is allocated
// anew: the smoothed samples, the turning points of every edge setting, one list of runs and
// its reverse, the runs at the local level made together with those at the scan's, and the texts
// each setting's runs gave at either level.
struct EdgeScratch {
    RawWave smooth;
    RawWave smoother;
    std::array<std::vector<Turn>, kSettings> turns;
    ScanRuns runs;
    ScanRuns reversed;
    ScanRuns localRuns;
    // [setting][local level]: the texts of both directions, once read.
    std::array<std::array<RunTexts, 2>, kSettings> texts;
    std::array<std::array<bool, 2>, kSettings> read{};
};

// The first setting before `setting` on the same samples whose turning points are the same:
// its runs, and so its texts, are this setting's too. The setting itself when there is none.
std::size_t SameTurnsAs(const EdgeScratch& scratch, std::size_t setting) {
    for (std::size_t earlier = 0; earlier < setting; ++earlier) {
        if (kEdgeSettings[earlier].smoothing == kEdgeSettings[setting].smoothing &&
            scratch.turns[earlier] == scratch.turns[setting]) {
            return earlier;
        }
    }
    return setting;
}

// For every setting the one whose texts it takes, a setting on the same samples with the same
// turning points: SameTurnsAs for the settings that walked their samples, and a setting that
// took the points of another the one that other takes (their points are the same by how they
// were found, so they are not compared again).
std::array<std::size_t, kSettings> TextOwners(const EdgeScratch& scratch,
                                              const std::array<std::size_t, kSettings>& takenFrom) {
    std::array<std::size_t, kSettings> owners{};
    for (std::size_t setting = 0; setting < kSettings; ++setting) {
        if (takenFrom[setting] == setting) owners[setting] = SameTurnsAs(scratch, setting);
    }
    for (std::size_t setting = 0; setting < kSettings; ++setting) {
        if (takenFrom[setting] != setting) owners[setting] = owners[takenFrom[setting]];
    }
    return owners;
}

}  // namespace

bool LengthReadable(int type, int length) {
    switch (type) {
        case kCode128:
            return length >= 0 && length <= LongestField(kCode128);
        case kInterleaved2of5:
            return length >= 2 && length <= LongestField(kInterleaved2of5) && length % 2 == 0;
        case kCode39:
            return length >= 0 && length <= LongestField(kCode39);
        default:
            return false;
    }
}

void ReadRuns(const ScanRuns& runs, int type, int length, RunTexts& texts,
              const Code128Tolerances& tolerances) {
    switch (type) {
        case kCode128:
            ReadCode128Runs(runs, length / 2, texts, tolerances);
            break;
        case kInterleaved2of5:
            ReadI2of5Runs(runs, length, texts);
            break;
        case kCode39:
            ReadCode39Runs(runs, length, texts);
            break;
        default:
            break;
    }
}

Scan CollectReadings(const RawWave& raw, int type, int length, Readings& readings,
                     const Code128Tolerances& tolerances, ScanLevels* measured) {
    if (!LengthReadable(type, length) || raw.size() < kMinSamples) return Scan::Unreadable;
    const ScanLevels levels = MeasureLevels(raw);
    if (measured != nullptr) *measured = levels;
    if (levels.Contrast() < kMinContrast) return Scan::Unreadable;
    const Scan scan =
        levels.noise * kMinSignalToNoise > levels.Contrast() ? Scan::Noisy : Scan::Clean;
    static thread_local EdgeScratch scratch;
    SmoothSamples(raw, scratch.smooth);
    SmoothSamples(scratch.smooth, scratch.smoother);
    const std::array<const RawWave*, 3> samples = {&raw, &scratch.smooth, &scratch.smoother};
    for (auto& read : scratch.read) read = {false, false};
    std::array<TurnSearch, kSettings> searches{};
    for (std::size_t source = 0; source < kSettings; ++source) {
        const EdgeSettings& settings = kEdgeSettings[source];
        searches[source] = {samples[static_cast<std::size_t>(settings.smoothing)],
                            settings.hysteresis, &scratch.turns[source]};
    }
    std::array<std::size_t, kSettings> takenFrom{};
    FindTurnsTogether(searches, levels, takenFrom);
    const std::array<std::size_t, kSettings> owners = TextOwners(scratch, takenFrom);
    for (std::size_t source = 0; source < kSettings; ++source) {
        const EdgeSettings& settings = kEdgeSettings[source];
        readings.From(static_cast<int>(source));
        const RawWave& wave = *samples[static_cast<std::size_t>(settings.smoothing)];
        const std::size_t owner = owners[source];
        // A setting read at both levels has both lists of runs made in one pass, the local one
        // kept until its turn comes (after the scan level's texts, should they settle the scan).
        const bool together = settings.scanLevel && settings.localLevel &&
                              !scratch.read[owner][false] && !scratch.read[owner][true];
        for (const bool localLevel : {false, true}) {
            if (!(localLevel ? settings.localLevel : settings.scanLevel)) continue;
            RunTexts& texts = scratch.texts[owner][localLevel];
            if (!scratch.read[owner][localLevel]) {
                texts.clear();
                if (!together) {
                    RunsBetween(wave, scratch.turns[owner], levels, localLevel, scratch.runs);
                } else if (!localLevel) {
                    RunsBetween(wave, scratch.turns[owner], levels, scratch.runs,
                                scratch.localRuns);
                }
                const ScanRuns& runs = together && localLevel ? scratch.localRuns : scratch.runs;
                ReadRuns(runs, type, length, texts, tolerances);
                runs.Reverse(scratch.reversed);
                ReadRuns(scratch.reversed, type, length, texts, tolerances);
                scratch.read[owner][localLevel] = true;
            }
            for (const std::string& text : texts) readings.Add(text);
            if (readings.Settled()) return scan;
        }
    }
    return scan;
}

}  // namespace kesvar::robust

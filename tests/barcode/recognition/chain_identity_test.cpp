// The chain on every vector path gives what the plain code gives, value for value: the
// smoothed and trimmed samples, the fine waves and turning points of both reading directions
// (bit for bit, against the formulas written out in plain_chain.h), the robust reader's edge
// readings (against the plain walk over every edge setting in plain_edge_readings.h), and for
// each barcode type the text, result, flags and the sequence of successFlag calls in both
// reader modes (against the readers written out in plain_readers.h, and every path against
// the plain path), and the robust reader's readings (against the plain path).
//
// The CI set below is a few thousand waveforms. The large set (about 10^5) is the disabled
// test at the end:
//   chain_identity_test --gtest_also_run_disabled_tests --gtest_filter='*Large*'
// (KESVAR_IDENTITY_SHARD=k/n runs the k-th of n shares of it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "barcode/code128/code128_reader.h"
#include "barcode/conditioning.h"
#include "barcode/pattern_tables.h"
#include "barcode/recognition.h"
#include "barcode/robust/damage_signs.h"
#include "barcode/robust/edge_readings.h"
#include "barcode/robust/robust_reader.h"
#include "barcode/turning_points.h"
#include "barcode/vector_path.h"
#include "plain_chain.h"
#include "plain_edge_readings.h"
#include "plain_readers.h"
#include "plain_symbol_readers.h"
#include "sweep.h"

namespace kesvar {
namespace {

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The front end's values for one waveform: once as acquired, then reversed as the
// Interleaved 2 of 5 retry reads it.
struct Stages {
    RawWave smoothed;
    RawWave trimmed;
    std::vector<double> fine[2];  // the library's floats widened
    TurnList turns[2];
    TurnList code128Turns;  // Code 128's reduction of turns[0]
};

Stages LibraryStages(RawWave raw, int length) {
    Stages stages;
    SmoothWave(raw);
    stages.smoothed = raw;
    TrimFlatEnds(raw);
    stages.trimmed = raw;
    FineWave fine[2];
    for (int direction = 0; direction < 2 && raw.size() >= 2; ++direction) {
        if (direction == 1) std::reverse(raw.begin(), raw.end());
        // A buffer that held a longer wave: every value must be written anew.
        fine[direction].assign(10 * raw.size() + 20, std::nan(""));
        InterpolateWave(raw, fine[direction], kInterpolationFactor);
        stages.fine[direction].assign(fine[direction].begin(), fine[direction].end());
        FindTurnPoints(fine[direction], stages.turns[direction]);
    }
    if (!fine[0].empty()) {
        stages.code128Turns = stages.turns[0];
        ReduceTurnsCode128(fine[0], stages.code128Turns, SymbolCount(kCode128, length));
    }
    return stages;
}

Stages ReferenceStages(RawWave raw, int length) {
    Stages stages;
    reference::SmoothWave(raw);
    stages.smoothed = raw;
    TrimFlatEnds(raw);
    stages.trimmed = raw;
    for (int direction = 0; direction < 2 && raw.size() >= 2; ++direction) {
        if (direction == 1) std::reverse(raw.begin(), raw.end());
        stages.fine[direction] = reference::InterpolateWave(raw, kInterpolationFactor);
        stages.turns[direction] = reference::FindTurnPoints(stages.fine[direction]);
    }
    if (!stages.fine[0].empty()) {
        stages.code128Turns = stages.turns[0];
        reference::ReduceTurnsCode128(stages.fine[0], stages.code128Turns,
                                      SymbolCount(kCode128, length));
    }
    return stages;
}

// Which value of two stage sets differs first; empty when none.
std::string StageDifference(const Stages& got, const Stages& want) {
    if (!SameBits(got.smoothed, want.smoothed)) return "smoothed samples";
    if (!SameBits(got.trimmed, want.trimmed)) return "trimmed samples";
    for (int direction = 0; direction < 2; ++direction) {
        const std::string which = direction == 0 ? " (as acquired)" : " (reversed)";
        if (!SameBits(got.fine[direction], want.fine[direction])) return "fine wave" + which;
        if (!SameBits(got.turns[direction], want.turns[direction])) return "turn list" + which;
    }
    if (!SameBits(got.code128Turns, want.code128Turns)) return "Code 128's reduced turns";
    return {};
}

bool operator==(const RecognitionOutcome& a, const RecognitionOutcome& b) {
    return a.driverResult == b.driverResult && a.text == b.text && a.decoded == b.decoded &&
           a.error.clearPending == b.error.clearPending &&
           a.error.transmissionError == b.error.transmissionError;
}

// What the recognition gives in both reader modes, and the robust reader's readings.
struct Outcome {
    RecognitionOutcome own;  // the default mode: the reader's own chain
    std::vector<bool> successFlags;
    RecognitionOutcome robust;
    std::vector<bool> robustSuccessFlags;
    std::optional<std::string> robustText;
    std::optional<std::string> robustUnanimous;

    bool operator==(const Outcome& other) const {
        return own == other.own && successFlags == other.successFlags && robust == other.robust &&
               robustSuccessFlags == other.robustSuccessFlags && robustText == other.robustText &&
               robustUnanimous == other.robustUnanimous;
    }
};

// The robust mode's outcome only withRobust: its last stage, the likelihood of the whole
// scan, costs milliseconds a hard waveform.
Outcome Recognize(const RawWave& raw, int type, int length, bool withRobust) {
    Outcome out;
    out.own = RecognizeWave(raw, type, length, PatternSymbolsOf(type),
                            [&out](bool read) { out.successFlags.push_back(read); });
    if (!withRobust) return out;
    out.robust = RecognizeWave(
        raw, type, length, PatternSymbolsOf(type),
        [&out](bool read) { out.robustSuccessFlags.push_back(read); }, BarcodeReaderMode::Robust);
    RobustReading reading = ReadRobustScan(raw, type, length);
    out.robustText = std::move(reading.text);
    out.robustUnanimous = std::move(reading.unanimous);
    return out;
}

// The same outcomes from the readers and the recognition written out plainly; the robust
// reader's own readings are the library's (for the three types, those of the scan as read).
Outcome PlainRecognize(const RawWave& raw, int type, int length, const Outcome& library,
                       bool withRobust) {
    Outcome out;
    out.own = reference::readers::RecognizeWave(
        raw, type, length, PatternSymbolsOf(type),
        [&out](bool read) { out.successFlags.push_back(read); });
    if (!withRobust) return out;
    const RobustReading reading{library.robustText, library.robustUnanimous, std::nullopt};
    out.robust = reference::readers::RecognizeWave(
        raw, type, length, PatternSymbolsOf(type),
        [&out](bool read) { out.robustSuccessFlags.push_back(read); }, BarcodeReaderMode::Robust,
        &reading);
    out.robustText = library.robustText;
    out.robustUnanimous = library.robustUnanimous;
    return out;
}

// The robust reader's scan levels and, for every type (Code 128 also with its loose
// tolerances), the kind of scan, the text two sources agree on and the unanimous text.
struct EdgeOutcome {
    std::vector<double> levels;
    std::vector<double> runs;  // every setting's runs at both levels (see AllRuns)
    std::vector<robust::Scan> scans;
    std::vector<std::optional<std::string>> texts;

    bool operator==(const EdgeOutcome&) const = default;
};

// Every edge setting's runs at the scan's and at the local level, each list as whether it
// starts dark, its size and its widths, one after the other.
template <typename Levels, typename Smooth, typename Runs>
std::vector<double> AllRuns(const RawWave& raw, Levels levelsOf, Smooth smooth, Runs runsOf) {
    const robust::ScanLevels levels = levelsOf(raw);
    const RawWave once = smooth(raw);
    const RawWave twice = smooth(once);
    const RawWave* samples[] = {&raw, &once, &twice};
    std::vector<double> all;
    for (std::size_t setting = 0; setting < robust::kEdgeSettings.size(); ++setting) {
        const RawWave& wave = *samples[robust::kEdgeSettings[setting].smoothing];
        for (const bool localLevel : {false, true}) {
            const robust::ScanRuns runs = runsOf(setting, wave, levels, localLevel);
            all.push_back(runs.firstDark ? 1 : 0);
            all.push_back(static_cast<double>(runs.Size()));
            all.insert(all.end(), runs.widths.begin(), runs.widths.end());
        }
    }
    return all;
}

// The symbol readers the edge readings are read with: each symbology, Code 128 with both of
// its tolerances.
struct ReaderCase {
    int type;
    const robust::Code128Tolerances* tolerances;
};
const ReaderCase kReaderCases[] = {{kCode128, &robust::kCode128Strict},
                                   {kCode128, &robust::kCode128Loose},
                                   {kInterleaved2of5, &robust::kCode128Strict},
                                   {kCode39, &robust::kCode128Strict}};

template <typename Levels, typename Collect>
EdgeOutcome EdgeReadings(const RawWave& raw, int length, Levels levelsOf, Collect collect) {
    EdgeOutcome out;
    const robust::ScanLevels levels = levelsOf(raw);
    out.levels = {levels.low, levels.high, levels.noise};
    for (const ReaderCase& c : kReaderCases) {
        robust::Readings readings(2);
        out.scans.push_back(collect(raw, c.type, length, readings, *c.tolerances));
        out.texts.push_back(readings.Agreed());
        out.texts.push_back(readings.Unanimous());
    }
    return out;
}

// The library's edge readings on the active path, and the plain walk over every setting
// (levels from a sorted copy), which no path changes.
EdgeOutcome LibraryEdgeReadings(const RawWave& raw, int length) {
    EdgeOutcome out = EdgeReadings(raw, length, robust::MeasureLevels,
                                    [](const RawWave& wave, int type, int size,
                                       robust::Readings& readings,
                                       const robust::Code128Tolerances& tolerances) {
                                        return robust::CollectReadings(wave, type, size, readings,
                                                                       tolerances);
                                    });
    const auto smooth = [](const RawWave& wave) { return robust::SmoothSamples(wave); };
    // Every setting's turning points found together, as the edge readings find them.
    const robust::ScanLevels levels = robust::MeasureLevels(raw);
    const RawWave once = smooth(raw);
    const RawWave twice = smooth(once);
    const RawWave* samples[] = {&raw, &once, &twice};
    std::array<std::vector<robust::Turn>, robust::kEdgeSettings.size()> turns;
    std::vector<robust::TurnSearch> searches;
    for (std::size_t setting = 0; setting < turns.size(); ++setting) {
        const robust::EdgeSettings& settings = robust::kEdgeSettings[setting];
        searches.push_back({samples[settings.smoothing], settings.hysteresis, &turns[setting]});
    }
    robust::FindTurnsTogether(searches, levels);
    out.runs = AllRuns(raw, robust::MeasureLevels, smooth,
                       [&turns](std::size_t setting, const RawWave& wave,
                                const robust::ScanLevels& scanLevels, bool localLevel) {
                           robust::ScanRuns runs;
                           robust::RunsBetween(wave, turns[setting], scanLevels, localLevel, runs);
                           return runs;
                       });
    return out;
}

EdgeOutcome PlainEdgeReadings(const RawWave& raw, int length) {
    namespace plain = reference::plain_edges;
    EdgeOutcome out = EdgeReadings(raw, length, plain::MeasureLevels, reference::CollectReadings);
    out.runs =
        AllRuns(raw, plain::MeasureLevels, plain::SmoothSamples,
                [](std::size_t setting, const RawWave& wave, const robust::ScanLevels& levels,
                   bool localLevel) {
                    const double hysteresis = robust::kEdgeSettings[setting].hysteresis;
                    return plain::RunsBetween(wave, plain::FindTurns(wave, levels, hysteresis),
                                              levels, localLevel);
                });
    return out;
}

// Which of two edge outcomes' values differs first (levels and runs bit for bit); empty when
// none.
std::string EdgeDifference(const EdgeOutcome& got, const EdgeOutcome& want) {
    if (!SameBits(got.levels, want.levels)) return "scan levels";
    if (!SameBits(got.runs, want.runs)) return "runs";
    if (got.scans != want.scans || got.texts != want.texts) return "edge readings";
    return {};
}

// The robust reader's symbol readers (Code 128 with both tolerances) on every edge setting's
// runs at both levels, in both directions, and on a copy of each list with every width moved
// by up to 8 % (towards the limits of the readers' checks), and its signs of damage, against
// their plain forms in plain_symbol_readers.h; empty when none differs.
std::string SymbolDifference(const RawWave& raw, int length) {
    namespace plain = reference::plain_symbols;
    const robust::ScanLevels levels = robust::MeasureLevels(raw);
    if (robust::ShowsDamage(raw, levels) != plain::damage::ShowsDamage(raw, levels)) {
        return "signs of damage";
    }
    if (robust::CountDarkRuns(raw, levels) != plain::damage::CountDarkRuns(raw, levels)) {
        return "dark runs";
    }
    const robust::ScanSigns signs = robust::ReadScanSigns(raw, levels);
    if (signs.damage != plain::damage::ShowsDamage(raw, levels) ||
        signs.darkRuns != plain::damage::CountDarkRuns(raw, levels)) {
        return "signs of damage and dark runs in one pass";
    }
    const auto readingsDiffer = [&](const robust::ScanRuns& list) {
        for (const ReaderCase& c : kReaderCases) {
            robust::RunTexts got;
            robust::RunTexts want;
            robust::ReadRuns(list, c.type, length, got, *c.tolerances);
            plain::ReadRuns(list, c.type, length, want, *c.tolerances);
            if (got != want) return true;
        }
        return false;
    };
    const RawWave once = robust::SmoothSamples(raw);
    const RawWave twice = robust::SmoothSamples(once);
    const RawWave* samples[] = {&raw, &once, &twice};
    std::mt19937 random(static_cast<std::uint32_t>(raw.size()));
    std::uniform_real_distribution<double> move(0.92, 1.08);
    std::vector<robust::Turn> turns;
    robust::ScanRuns runs;
    robust::ScanRuns moved;
    robust::ScanRuns reversed;
    for (const robust::EdgeSettings& settings : robust::kEdgeSettings) {
        const RawWave& wave = *samples[settings.smoothing];
        robust::FindTurns(wave, levels, settings.hysteresis, turns);
        for (const bool localLevel : {false, true}) {
            robust::RunsBetween(wave, turns, levels, localLevel, runs);
            moved = runs;
            for (double& width : moved.widths) width *= move(random);
            for (const robust::ScanRuns* list : {&runs, &moved}) {
                list->Reverse(reversed);
                if (readingsDiffer(*list) || readingsDiffer(reversed)) return "symbol readings";
            }
        }
    }
    return {};
}

std::vector<VectorPath> PathsToCheck() {
    std::vector<VectorPath> paths{VectorPath::Plain};
    for (const VectorPath path : {VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) <= static_cast<int>(BestVectorPath())) paths.push_back(path);
    }
    return paths;
}

// Leaves the chain on its best path, whatever a check forced.
struct BestPathAfterwards {
    ~BestPathAfterwards() { ForceVectorPath(VectorPath::Avx2); }
};

struct IdentityTally {
    long robustEvery = 1;  // the robust mode compared on every robustEvery-th waveform
    long edgesEvery = 1;   // the robust reader's edge readings on every edgesEvery-th
    long shard = 0;        // only the waveforms whose index leaves shard modulo shards
    long shards = 1;
    long seen = 0;  // every waveform of the set, compared here or not
    long waves = 0;
    long differences = 0;
    std::string first;  // the first difference, for the report
};

// Compares one waveform on every path, as a barcode of every type for a field of length; the
// robust mode's outcomes on every robustEvery-th waveform of the tally, the edge readings with
// the plain walk's on every edgesEvery-th.
void CheckWave(const RawWave& raw, int length, const std::string& label, IdentityTally& tally) {
    const long index = tally.seen++;
    if (index % tally.shards != tally.shard) return;
    const bool withRobust = index % tally.robustEvery == 0;
    const bool withEdges = index % tally.edgesEvery == 0;
    ++tally.waves;
    const Stages want = ReferenceStages(raw, length);
    const EdgeOutcome wantEdges = withEdges ? PlainEdgeReadings(raw, length) : EdgeOutcome{};
    constexpr int kTypes[] = {kCode128, kInterleaved2of5, kCode39};
    Outcome plain[3];
    for (const VectorPath path : PathsToCheck()) {
        ForceVectorPath(path);
        std::string difference = StageDifference(LibraryStages(raw, length), want);
        if (difference.empty() && withEdges)
            difference = EdgeDifference(LibraryEdgeReadings(raw, length), wantEdges);
        // The symbol readers take no vector path: compared once.
        if (difference.empty() && withEdges && path == VectorPath::Plain)
            difference = SymbolDifference(raw, length);
        for (std::size_t t = 0; t < 3; ++t) {
            const Outcome outcome = Recognize(raw, kTypes[t], length, withRobust);
            if (path == VectorPath::Plain) {
                plain[t] = outcome;
                if (difference.empty() &&
                    !(outcome == PlainRecognize(raw, kTypes[t], length, outcome, withRobust))) {
                    difference = "outcome of type " + std::to_string(kTypes[t]) +
                                 " against the plain readers";
                }
            } else if (difference.empty() && !(outcome == plain[t])) {
                difference = "outcome of type " + std::to_string(kTypes[t]);
            }
        }
        if (!difference.empty()) {
            ++tally.differences;
            if (tally.first.empty()) {
                tally.first =
                    label + ", path " + std::to_string(static_cast<int>(path)) + ": " + difference;
            }
        }
    }
}

// Waveforms no reader can read: random bytes, runs of equal values, constant and alternating
// samples, 1 to 3,000 of them.
RawWave HostileWave(std::mt19937& random, int kind, std::size_t size) {
    RawWave raw;
    raw.reserve(size);
    switch (kind) {
        case 0:
            while (raw.size() < size) raw.push_back(static_cast<double>(random() % 256));
            break;
        case 1:
            while (raw.size() < size) {
                const double value = static_cast<double>(random() % 256);
                for (std::size_t run = 1 + random() % 60; run > 0 && raw.size() < size; --run) {
                    raw.push_back(value);
                }
            }
            break;
        case 2:
            raw.assign(size, static_cast<double>(random() % 256));
            break;
        default:
            while (raw.size() < size) raw.push_back(raw.size() % 2 == 0 ? 0.0 : 255.0);
            break;
    }
    return raw;
}

// Every settingStride-th setting of the sweep with seeds 1 .. sweepSeeds, randomCases
// waveforms of random settings per symbology, and hostileCases hostile waveforms; the robust
// mode on every robustEvery-th of them, the edge readings on every edgesEvery-th.
IdentityTally CheckCorpus(std::size_t settingStride, std::uint32_t sweepSeeds, int randomCases,
                          int hostileCases, long robustEvery, long edgesEvery, long shard = 0,
                          long shards = 1) {
    BestPathAfterwards restore;
    IdentityTally tally;
    tally.robustEvery = robustEvery;
    tally.edgesEvery = edgesEvery;
    tally.shard = shard;
    tally.shards = shards;
    const emu::Symbology symbologies[] = {emu::Symbology::Code128, emu::Symbology::Interleaved2of5,
                                          emu::Symbology::Code39};
    for (const emu::Symbology symbology : symbologies) {
        const std::vector<test::SweepSetting> settings = test::SweepSettings(symbology);
        for (std::size_t s = 0; s < settings.size(); s += settingStride) {
            for (std::uint32_t seed = 1; seed <= sweepSeeds; ++seed) {
                const test::SweepCase c = test::MakeSweepCase(settings[s], seed);
                if (!c.wave.empty()) CheckWave(c.wave, c.length, c.settings, tally);
            }
        }
        std::mt19937 random(20261224u + static_cast<std::uint32_t>(symbology));
        for (int i = 0; i < randomCases; ++i) {
            const test::SweepCase c = test::MakeRandomCase(symbology, random);
            if (!c.wave.empty()) CheckWave(c.wave, c.length, c.settings, tally);
        }
    }
    std::mt19937 random(3000);
    for (int i = 0; i < hostileCases; ++i) {
        const int kind = i % 4;
        const std::size_t size = i < 48 ? 1 + static_cast<std::size_t>(i / 4) : 1 + random() % 3000;
        const int length = static_cast<int>(random() % 24);
        CheckWave(HostileWave(random, kind, size), length,
                  "hostile kind " + std::to_string(kind) + " size " + std::to_string(size), tally);
    }
    return tally;
}

TEST(ChainIdentity, EveryPathGivesThePlainValuesAndOutcomes) {
    const IdentityTally tally = CheckCorpus(2, 1, 40, 300, 16, 3);
    EXPECT_GT(tally.waves, 1000);
    EXPECT_EQ(tally.differences, 0) << tally.first;
}

// About 10^5 waveforms: run by hand (see the top of this file). KESVAR_IDENTITY_SHARD=k/n
// (0 <= k < n) compares only every n-th waveform from the k-th, so that n processes side by
// side share the set; KESVAR_IDENTITY_ROBUST_EVERY=m compares the robust mode on every m-th
// waveform only (1, every one, unless set: its likelihood stage takes tens of milliseconds
// on the hostile waveforms, hours for the whole set on one core).
TEST(ChainIdentity, DISABLED_LargeSet) {
    long shard = 0;
    long shards = 1;
    if (const char* text = std::getenv("KESVAR_IDENTITY_SHARD")) {
        ASSERT_EQ(std::sscanf(text, "%ld/%ld", &shard, &shards), 2) << text;
        ASSERT_TRUE(shards >= 1 && shard >= 0 && shard < shards) << text;
    }
    long robustEvery = 1;
    if (const char* text = std::getenv("KESVAR_IDENTITY_ROBUST_EVERY")) {
        ASSERT_EQ(std::sscanf(text, "%ld", &robustEvery), 1) << text;
        ASSERT_GE(robustEvery, 1) << text;
    }
    const IdentityTally tally = CheckCorpus(1, 40, 8000, 20000, robustEvery, 1, shard, shards);
    std::printf("%ld of %ld waveforms (shard %ld of %ld, robust mode on every %ld-th), %ld "
                "differences, paths up to %d\n",
                tally.waves, tally.seen, shard, shards, robustEvery, tally.differences,
                static_cast<int>(BestVectorPath()));
    EXPECT_GE(tally.seen, 100000);
    EXPECT_EQ(tally.differences, 0) << tally.first;
}

}  // namespace
}  // namespace kesvar

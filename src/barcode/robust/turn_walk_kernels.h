// The turn walks of the edge readings, several walks stepped together one sample at a time.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "barcode/robust/scan_runs.h"
#include "barcode/vector_path.h"

namespace kesvar::robust {

// No turning point (see BumpTakenBack).
inline constexpr std::size_t kNoPoint = static_cast<std::size_t>(-1);

// A bump (or dip) whose run a walk with the swing walkSwing did not keep, as a wider walk may
// meet it: the turning point the walk took back (kNoPoint in the scan's first run) and the one
// before it (kNoPoint for the walk's first point), the bump's extreme, the sample that ended
// its run and the candidate the walk went on with after it. Only indices: a walk takes many
// points back, and the swings are measured only where a wider walk asks.
struct BumpTakenBack {
    std::size_t takenBack;
    std::size_t before;
    std::size_t extreme;
    std::size_t end;
    std::size_t resumed;
    bool isMax;  // the bump's extreme is a maximum (a bump inside a bar)

    // Whether a wider walk with the swing minSwing meets the bump as the narrower one did.
    bool SameWithSwing(const RawWave& raw, double walkSwing, double minSwing) const;

    friend bool operator==(const BumpTakenBack&, const BumpTakenBack&) = default;
};

// One turn walk between two runs: its samples, the swing that ends a run and the levels a
// turning point must reach (a maximum spaceFloor or more, a minimum barCeiling or less), the
// next sample to look at, the candidate of the run in progress and its direction, and the
// points and bumps so far.
struct TurnWalk {
    const double* x;
    std::size_t size;
    double swing;
    double spaceFloor;
    double barCeiling;
    std::size_t next;
    std::size_t candidate;
    bool seekMax;
    std::vector<Turn>* turns;
    std::vector<BumpTakenBack>* bumps;
};

// A walk with the swing minSwing at the scan's start: seeking a maximum (a scan starts on
// paper) from the first sample, no points and no bumps yet (the earlier contents of both go).
TurnWalk StartWalk(const RawWave& raw, const ScanLevels& levels, double minSwing,
                   std::vector<Turn>& turns, std::vector<BumpTakenBack>& bumps);

// What one step of a walk did: kept a turning point, took one back, or reached the end of the
// samples (keeping the last candidate where it is plausible).
enum class WalkStep { Kept, TakenBack, Ended };

// The plain walk: walks the run in progress to its end and turns (see scan_runs.cpp).
WalkStep StepWalk(TurnWalk& walk);

// How many walks the path steps together: four on AVX2 (on x86-64 outside Windows, whose builds
// do not align the stack for it), two on SSE2 (every x86 build), one (each alone) on the plain
// path or without SSE2.
std::size_t WalksTogether(VectorPath path);

// Steps one up to WalksTogether(path) walks together, one sample of each a step and without a
// branch at the end of a run, until one of them reaches the end of its samples; each is left as
// StepWalk leaves it at the same sample (its points, bumps, candidate and direction). Each walk
// must have a sample left to look at.
void WalkTogether(VectorPath path, std::span<TurnWalk> walks);

}  // namespace kesvar::robust

// The turning-point searches of several edge settings walked side by side, one search a lane of
// a vector (SSE2 two lanes, AVX2 four), for the walk's serial chain of decisions is short on
// work and its branch at every turning point is one the processor cannot foresee: in lanes the
// decisions are selections, and the turning points come out as events to collect afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "barcode/robust/scan_runs.h"

namespace kesvar::robust {

inline constexpr std::size_t kLanes = 8;

// One lane's search as the walk leaves it, and what the driver keeps of its turning points.
struct LaneState {
    std::vector<Turn>* turns = nullptr;
    std::size_t collected = 0;  // the events before this sample are in turns
    bool nextIsMax = true;      // what the next turning point collected is
    std::size_t candidate = 0;  // where the walk ended: the last candidate and what it sought
    bool seekMax = true;
};

// The walk of kLanes searches over samples of one length. events[i] has bit l set where lane l's
// run ended at sample i with a plausible candidate, whose index is candidates[i * kLanes + l];
// both are written for the samples 1 to size - 1.
struct LaneWalk {
    std::size_t size = 0;
    const double* samples[kLanes] = {};
    double swing[kLanes] = {};
    double spaceFloor = 0;
    double barCeiling = 0;
    std::uint8_t* events = nullptr;
    std::int64_t* candidates = nullptr;
    LaneState lanes[kLanes];

    // Lane's run ended at sample i on a candidate that is not plausible: its points collected up
    // to i, the last taken back, and the new run's candidate found from it as the scalar walk
    // does. Returns that candidate; lanes[lane].seekMax tells what it seeks.
    std::size_t TakeBack(std::size_t lane, std::size_t i);
};

void WalkLanesSse2(LaneWalk& walk);
void WalkLanesAvx2(LaneWalk& walk);

}  // namespace kesvar::robust

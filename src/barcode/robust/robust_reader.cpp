#include "barcode/robust/robust_reader.h"

#include <utility>

#include "barcode/robust/edge_readings.h"
#include "barcode/robust/model/likelihood_decoder.h"

namespace kesvar {

namespace {

using robust::CollectReadings;
using robust::Scan;

}  // namespace

RobustReading ReadRobustScan(const RawWave& raw, int type, int length) {
    // Code 128's check character guards a single reading; a text of the symbologies without
    // one must be read from two turning-point searches at least.
    robust::Readings readings(type == kCode128 ? 1 : 2);
    switch (CollectReadings(raw, type, length, readings)) {
        case Scan::Unreadable:
            return {};
        case Scan::Noisy:
            return {std::nullopt, readings.Unanimous()};
        case Scan::Clean:
            break;
    }
    std::optional<std::string> text = readings.Agreed();
    std::optional<std::string> once = readings.Unanimous();
    if (!text) {
        // Where the edges blur into each other, the likelihood of the whole scan may still
        // read it; a single edge reading that differs vetoes it.
        std::optional<std::string> model = robust::model::ReadByScanModel(raw, type, length).text;
        if (model && (!once || *once == *model)) text = std::move(model);
    }
    return {std::move(text), std::move(once)};
}

std::optional<std::string> ReadCode128Loosely(const RawWave& raw, int length) {
    robust::Readings readings(1);
    if (CollectReadings(raw, kCode128, length, readings, robust::kCode128Loose) == Scan::Unreadable)
        return {};
    return readings.Unanimous();
}

std::optional<std::string> ReadRobust(const RawWave& raw, int type, int length) {
    return ReadRobustScan(raw, type, length).text;
}

}  // namespace kesvar

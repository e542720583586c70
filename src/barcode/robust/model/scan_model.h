// A model of one scan: where the symbol lies along the samples and how the optics blur it. The
// darkness a sample sees is the sum of the blurred steps at the edges of the bars, averaged over
// the sample's own pitch; its value is the paper level less the contrast times that darkness.
#pragma once

#include <cstddef>
#include <vector>

#include "barcode/robust/model/symbol_layout.h"
#include "barcode/wave.h"

namespace kesvar::robust::model {

struct ScanGeometry {
    double start = 0;      // the symbol's first edge, in samples
    double pitch = 1;      // samples per module at the start
    double drift = 0;      // samples per module squared: the pitch grows by 2 x drift a module
    double blur = 0.5;     // the optics' Gaussian sigma, in modules
    double halo = 0;       // the share of the light spread by a Gaussian three times as wide
    double inkSpread = 0;  // bars wider than printed, in modules
    double wideRatio = 2.5;
    double gap = 1;  // Code 39's gap between characters, in narrow modules

    // Where module u of the symbol lies, in samples.
    double SampleAt(double moduleAt) const { return start + (pitch + drift * moduleAt) * moduleAt; }
    double PitchAt(double moduleAt) const { return pitch + 2 * drift * moduleAt; }
    double ModulesOf(const ModuleSpan& span) const { return span.Modules(wideRatio, gap); }
};

// The halo's width against the blur's.
inline constexpr double kHaloScale = 3.0;

// The darkness at sample t (covering t to t + 1) of a step from paper to ink at `edge` (both
// in samples), blurred by sigma samples with the halo's share spread kHaloScale times as wide.
double BlurredStep(double t, double edge, double sigma, double halo);

// Adds sign x BlurredStep(from + k, edge, sigma, halo) to out[k] for k < count.
void AddSteps(std::size_t from, std::size_t count, double edge, double sigma, double halo,
              double sign, double* out);

// How far from an edge, in samples, its step is still short of 0 or 1.
double StepReach(const ScanGeometry& geometry);

// The samples that one edge at `edge` reaches, clipped to 0 .. count.
struct SampleRange {
    std::size_t from = 0;
    std::size_t to = 0;  // one past the last
    std::size_t Size() const { return to > from ? to - from : 0; }
};
SampleRange RangeAround(double from, double to, double reach, std::size_t count);

// A bar placed on the samples: its edges and the blur there, in samples.
struct BarPlace {
    double from = 0, to = 0;
    double fromSigma = 1, toSigma = 1;
};
BarPlace PlaceBar(const Slot& slot, const SlotCandidate& candidate, std::size_t bar,
                  double slotStart, const ScanGeometry& geometry);

// Adds the bar's darkness to darkness[t - offset] for the samples t from offset to offset +
// count that it reaches.
void AddBar(const BarPlace& bar, double halo, double reach, double* darkness, std::size_t offset,
            std::size_t count);

// The darkness of every sample for one choice of candidate per slot.
std::vector<double> TextDarkness(const SymbolLayout& layout, const std::vector<int>& choice,
                                 const ScanGeometry& geometry, std::size_t count);

// The paper level and the contrast that fit the samples best for a darkness profile (samples
// weighted 0 or 1), and the weighted sum of squared residuals.
struct LevelFit {
    double paper = 0;
    double contrast = 0;
    double squaredError = 0;
};
LevelFit FitLevels(const RawWave& raw, const std::vector<double>& weights,
                   const std::vector<double>& darkness);

// The geometry's parameters that a refit may move.
struct FreeParameters {
    bool blurShape = false;  // the halo
    bool inkSpread = false;
    bool drift = false;
};

// Moves the geometry to the least squared error of the text's model against the samples
// (Levenberg-Marquardt; the levels solved exactly at every step), within the ranges a real
// scan can have; returns the fit.
LevelFit RefitGeometry(const RawWave& raw, const std::vector<double>& weights,
                       const SymbolLayout& layout, const std::vector<int>& choice,
                       ScanGeometry& geometry, const FreeParameters& free, int iterations);

}  // namespace kesvar::robust::model

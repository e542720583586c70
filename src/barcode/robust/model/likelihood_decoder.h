// The robust reader's last stage, for scans whose edges blur into each other: the text whose
// model of the scan fits the samples best. The symbol's type and length fix every character's
// place in modules, so for a given geometry the squared error of a text splits into one term
// per character and one per pair of neighbours (the blur reaches into the neighbours only), and
// a min-sum search over the characters finds the best text exactly; the geometry is refitted
// to that text, and the two alternate. A text is taken only when it is clearly better than
// every other valid text and than any reading in the other direction, and the fit is as good
// as the scan's noise allows everywhere along the symbol.
#pragma once

#include <optional>
#include <string>

#include "barcode/robust/model/scan_model.h"
#include "barcode/wave.h"

namespace kesvar::robust::model {

struct ModelReading {
    std::optional<std::string> text;  // in ReadRobust's form; none when refused
    std::string best;                 // the best text found, taken or not
    double margin = 0;         // log-likelihood ratio against the best different valid text, nats
    double defectMargin = 0;   // the same where a few print defects may excuse the other text
    std::string runnerUp;      // the best different valid text (no check character only)
    double reverseMargin = 0;  // against the best reading in the other direction
    double lengthMargin = 0;   // against symbols of the next lengths (heavy blur only)
    double needed = 0;         // the margin asked
    double noise = 0;          // the noise the margins are measured in
    double reference = 0;      // the paper's own noise: at the scan's ends or the quiet zones
    double squaredError = 0;   // of the best text's fit
    double fitRatio = 0;     // the residual over the symbol or quiet zones against the ends' noise
    double worstWindow = 0;  // the largest character window's residual, in noise units
    int worstSlot = -1;      // whose window that is
    double worstSpan = 0;    // the largest residual over any two modules, in noise units
    int erased = -1;         // the slot read as an erasure, or -1
    ScanGeometry geometry;
    const char* refusal = "";  // why the text was refused
};

// The best text of the type and length with its checks; see ModelReading.
ModelReading ReadByScanModel(const RawWave& raw, int type, int length);

// The model of the given text (in ReadRobust's form) fitted to the scan, in the direction it fits
// better: the text when the fit is as good as the scan's noise allows everywhere along the symbol
// and over its quiet zones (no margins: a check of another reader's text, at a fraction of
// ReadByScanModel's time).
ModelReading FitText(const RawWave& raw, int type, int length, const std::string& text);

}  // namespace kesvar::robust::model

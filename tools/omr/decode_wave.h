// The barcode recognition of one captured waveform, without a reader.
#pragma once

#include <string>
#include <vector>

#include "barcode/recognition.h"

namespace omr {

struct DecodeResult {
    bool ok = false;
    std::string text;  // as the card record carries it: the decoded text, or dots
    // What the recognition's first attempt saw, for the plot; empty where it did not get that
    // far.
    std::vector<double> conditioned;  // ten values per raw sample
    double start = 0;                 // the raw sample where conditioned begins (the lead-in trimmed)
    std::vector<double> turns;        // indices into conditioned
    std::string note;                 // why it failed, where known
};

// raw: the samples in the order the recognition reads them (kesvar::AppendInReadingOrder);
// type 1, 2 or 3; length: the barcode field's length.
DecodeResult DecodeWave(const std::vector<double>& raw, int type, int length,
                        kesvar::BarcodeReaderMode mode);

}  // namespace omr

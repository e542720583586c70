// The barcode recognition of one captured waveform, without a reader.
#pragma once

#include <string>
#include <vector>

namespace omr {

enum class BarcodeReader { Spec, Robust };

struct DecodeResult {
    bool ok = false;
    std::string text;  // as the card record carries it: the decoded text, or dots
    // What the recognition saw, for the plot; empty where it did not get that far.
    std::vector<double> conditioned;  // ten values per raw sample
    double start = 0;                 // the raw sample where conditioned begins (the lead-in trimmed)
    std::vector<double> turns;        // indices into conditioned
    struct Element {
        double from = 0, to = 0;  // indices into conditioned
        bool bar = true;
    };
    std::vector<Element> elements;  // the bars and spaces the reader measured
    std::string note;               // why it failed, where known
};

// raw: the samples in the order the recognition reads them (see InCardOrder); type 1, 2 or
// 3; length: the barcode field's length.
DecodeResult DecodeWave(const std::vector<double>& raw, int type, int length, BarcodeReader reader);

}  // namespace omr

// The arrays that the barcode chain hands from stage to stage, one barcode pass at a time:
// raw samples -> conditioned waveform -> turning points -> pattern texts -> text.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kesvar {

// The raw reflectance samples (0 to 255) of one barcode pass, in scan order.
using RawWave = std::vector<double>;

// The conditioned waveform: ten values per raw sample, 10 x (n - 1) + 1 values for n samples.
using FineWave = std::vector<double>;

// Indices into a FineWave (whole numbers, or halves after the Code 128 plateau merge),
// strictly increasing; consumers read FineWave at the truncated index.
using TurnList = std::vector<double>;

// One pattern text per symbol character read, in reading order. Code 39 and Interleaved 2 of
// 5 texts are "0"/"1" strings (1 = wide element); Code 128 texts are module widths 1 to 4.
using PatternList = std::vector<std::string>;

// The recognition's work texts: 127 characters and a terminating zero.
constexpr std::size_t kWorkTextSize = 128;
using WorkText = std::array<char, kWorkTextSize>;

// The reader scans a barcode field from its first line to its last; the recognition reads the
// waveform from the higher line to the lower one. Appends the samples as received when
// fromLine is greater than toLine, else in reverse order (equal lines too).
template <typename Samples>
void AppendInReadingOrder(RawWave& wave, const Samples& received, int fromLine, int toLine) {
    if (fromLine > toLine) {
        wave.insert(wave.end(), received.begin(), received.end());
    } else {
        wave.insert(wave.end(), received.rbegin(), received.rend());
    }
}

// The card format's barcode types.
enum BarcodeType : int { kCode128 = 1, kInterleaved2of5 = 2, kCode39 = 3 };

// Code 128's text starts with the four characters of its first data symbol (FNC1), which the
// card record does not receive.
constexpr std::size_t kCode128Skipped = 4;

// Interleaved 2 of 5 and Code 39 texts count characters; every other type digit pairs (it
// reads as Code 128).
constexpr bool CountsCharacters(int type) { return type == kInterleaved2of5 || type == kCode39; }

// The longest barcode field the work texts hold: 127 characters of Interleaved 2 of 5 or Code
// 39; 123 of Code 128 (and every other type), whose four skipped characters come first.
constexpr int LongestField(int type) {
    const std::size_t held = kWorkTextSize - 1;
    return static_cast<int>(CountsCharacters(type) ? held : held - kCode128Skipped);
}

}  // namespace kesvar

// The arrays that the barcode chain hands from stage to stage, one barcode pass at a time:
// raw samples -> conditioned waveform -> turning points -> pattern texts -> text.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace kesvar {

// The raw reflectance samples (0 to 255) of one barcode pass, in scan order.
using RawWave = std::vector<double>;

// The conditioned waveform: ten values per raw sample, 10 x (n - 1) + 1 values for n samples.
// The spline forms every value in single precision, so the wave holds floats (half the memory
// and half the stores of doubles, and twice the values a vector for the walks over it); an
// element read gives the value widened to double, so every reader's arithmetic stays in double
// as it would be on a wave of doubles. data() is the floats themselves, for the vector kernels.
// The class lives in a namespace of its own so that a call with a FineWave argument finds the
// functions it names as it did with a std::vector (argument-dependent lookup adds no chain
// function of this namespace).
namespace storage {

class FineWave {
public:
    // A writable element: reads widen to double, writes round to float.
    class Element {
    public:
        explicit Element(float& stored) : value(stored) {}
        operator double() const { return value; }
        Element& operator=(double v) {
            value = static_cast<float>(v);
            return *this;
        }
        Element& operator=(const Element& other) { return *this = static_cast<double>(other); }
        Element(const Element&) = default;

    private:
        float& value;
    };

    using const_iterator = std::vector<float>::const_iterator;

    FineWave() = default;
    FineWave(std::size_t count, double value) { assign(count, value); }
    explicit FineWave(std::size_t count) : values(count) {}
    FineWave(std::initializer_list<double> list) {
        values.reserve(list.size());
        for (const double v : list) push_back(v);
    }

    std::size_t size() const { return values.size(); }
    std::size_t capacity() const { return values.capacity(); }
    bool empty() const { return values.empty(); }
    double operator[](std::size_t i) const { return values[i]; }
    Element operator[](std::size_t i) { return Element(values[i]); }
    double back() const { return values.back(); }
    const float* data() const { return values.data(); }
    float* data() { return values.data(); }
    const_iterator begin() const { return values.begin(); }
    const_iterator end() const { return values.end(); }

    void clear() { values.clear(); }
    void reserve(std::size_t count) { values.reserve(count); }
    // Only what the wave grows by is filled (with +0.0).
    void resize(std::size_t count) { values.resize(count); }
    void assign(std::size_t count, double value) {
        values.assign(count, static_cast<float>(value));
    }
    void push_back(double value) { values.push_back(static_cast<float>(value)); }
    // count copies of value inserted at at.
    void insert(const_iterator at, std::size_t count, double value) {
        values.insert(at, count, static_cast<float>(value));
    }
    void swap(FineWave& other) noexcept { values.swap(other.values); }

private:
    std::vector<float> values;
};

}  // namespace storage

using storage::FineWave;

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

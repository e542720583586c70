/*
 * Turns a grid point or a random engine into a finished sweep case: scan settings, a drawn text,
 * its waveform from HardScan, and the type, length and text that go with it. MakeHardCase takes
 * settings from the fixed tables and lets one condition override them, while MakeHuntCase draws
 * its settings from the caller's engine and may then change the type, the length or the samples.
 * Both end in Describe, which writes the settings down. The order of the draws is part of each
 * case: a draw added or moved changes the ones after it.
 */
#include "hard_sweep.h"

#include <cstdio>

namespace kesvar::test {

namespace {

constexpr double kPitches[] = {2.0, 3.0, 4.0, 6.0};
constexpr double kNoises[] = {2.0, 5.0};
constexpr double kInkSpreads[] = {-0.15, 0.15};
constexpr double kWideRatios[] = {2.0, 3.0};

double Between(std::mt19937& random, double low, double high) {
    // Moves in steps of a hundred-thousandth of the range and stops one step short of high: 0 to
    // 0.999 ends at 0.99899, so a phase stays below one sample.
    return low + (high - low) * static_cast<double>(random() % 100000) / 100000.0;
}

std::vector<double> Widths(emu::Symbology symbology, const std::string& content, double ratio) {
    return emu::Encode(symbology, content, ratio).widths;
}

std::string Describe(const HardScanSettings& s, const char* what, int type, int length,
                     const std::string& content, double ratio) {
    // Every figure to the last digit, so that a reported waveform can be made again.
    char text[1000];
    // Seventeen significant digits bring a double back bit for bit. Text beyond the buffer is cut
    // off, and since the content stands last, it loses its end first.
    std::snprintf(text, sizeof text,
                  "%s type %d length %d: ratio %.17g spm %.17g phase %.17g blur %.17g halo "
                  "%.17g/%.17g aperture %.17g drift %.17g ink %.17g noise %.17g paper %.17g bar "
                  "%.17g quiet %.17g voids %d spots %d defect %.17g/%.17g %s seed %llu content %s",
                  what, type, length, ratio, s.samplesPerModule, s.phase, s.blur, s.haloShare,
                  s.haloWidth, s.aperture, s.drift, s.inkSpread, s.noise, s.paperLevel, s.barLevel,
                  s.quietZone, s.voids, s.spots, s.defectWidth, s.defectDepth,
                  s.reverse ? "reverse" : "forward", static_cast<unsigned long long>(s.seed),
                  content.c_str());
    return text;
}

}  // namespace

const std::vector<HardCondition>& HardConditions() {
    // Built on the first call and kept, so the returned reference stays valid. The lambdas capture
    // nothing, which lets them convert to the plain function pointer in HardCondition; each sets
    // only the fields it names.
    static const std::vector<HardCondition> conditions = {
        {"blur 0.8", [](HardScanSettings& s, std::uint32_t) { s.blur = 0.8; }},
        {"blur 1.0", [](HardScanSettings& s, std::uint32_t) { s.blur = 1.0; }},
        {"blur 1.2", [](HardScanSettings& s, std::uint32_t) { s.blur = 1.2; }},
        {"drift 3 %, blur 0.6",
         [](HardScanSettings& s, std::uint32_t seed) {
             s.blur = 0.6;
             // The seed's parity picks the direction, so consecutive seeds cover a pitch that
             // shrinks and one that grows.
             s.drift = seed % 2 == 0 ? 0.03 : -0.03;
         }},
        {"halo 20 % of sigma 2.5, blur 0.5",
         [](HardScanSettings& s, std::uint32_t) {
             s.blur = 0.5;
             s.haloShare = 0.2;
             s.haloWidth = 2.5;
         }},
        {"aperture 1 module, blur 0.4",
         [](HardScanSettings& s, std::uint32_t) {
             s.blur = 0.4;
             s.aperture = 1.0;
         }},
        {"a void in a bar, blur 0.5",
         [](HardScanSettings& s, std::uint32_t) {
             s.blur = 0.5;
             s.voids = 1;
         }},
        {"a spot in a space, blur 0.5",
         [](HardScanSettings& s, std::uint32_t) {
             s.blur = 0.5;
             s.spots = 1;
         }},
    };
    return conditions;
}

std::size_t HardGridSize(emu::Symbology symbology) {
    const std::size_t ratios = symbology == emu::Symbology::Code128 ? 1 : 2;
    // Has to match the choices MakeHardCase takes from the grid point: 4 * 2 * 2 * 2 * 2 = 64, or
    // 32 for Code 128, which has no wide ratio to choose. The last 2 is the direction.
    return std::size(kPitches) * std::size(kNoises) * std::size(kInkSpreads) * ratios * 2;
}

SweepCase MakeHardCase(const HardCondition& condition, emu::Symbology symbology,
                       std::size_t gridPoint, std::uint32_t seed) {
    std::size_t rest = gridPoint;
    // Takes the grid point apart like a number with mixed bases, lowest digit first, so the order
    // of the calls decides which point means which settings.
    auto next = [&rest](std::size_t count) {
        const std::size_t index = rest % count;
        rest /= count;
        return index;
    };
    HardScanSettings s;
    // With two ratios, point 37 gives index 1 (3 samples a module, rest 9), 1 (noise 5, rest 4), 0
    // (ink spread -0.15, rest 2), 0 (ratio 2, rest 1) and 1 (reversed).
    s.samplesPerModule = kPitches[next(std::size(kPitches))];
    s.noise = kNoises[next(std::size(kNoises))];
    s.inkSpread = kInkSpreads[next(std::size(kInkSpreads))];
    const double ratio =
        symbology == emu::Symbology::Code128 ? 3.0 : kWideRatios[next(std::size(kWideRatios))];
    s.reverse = next(2) == 1;
    // The condition is not part of the seed, so every condition meets the same phase, noise seed
    // and text at a given point and seed, and their results can be compared.
    std::mt19937 random(seed * 104729u + static_cast<std::uint32_t>(gridPoint) * 31u +
                        static_cast<std::uint32_t>(symbology));
    s.phase = Between(random, 0, 0.999);
    s.seed = random();
    // Comes after the grid's settings so that the condition has the last word on the fields it
    // sets.
    condition.apply(s, seed);
    SweepCase out{static_cast<int>(symbology), 0, {}, {}, {}};
    std::string content;
    DrawContent(symbology, random, content, out.expected);
    out.length = static_cast<int>(content.size());
    out.wave = HardScan(Widths(symbology, content, ratio), s);
    out.settings = Describe(s, condition.name, out.type, out.length, content, ratio);
    return out;
}

SweepCase MakeHuntCase(std::mt19937& random) {
    const auto symbology = static_cast<emu::Symbology>(1 + random() % 3);
    HardScanSettings s;
    s.samplesPerModule = Between(random, 1.8, 7);
    s.phase = Between(random, 0, 0.999);
    s.blur = Between(random, 0, 1.3);
    if (random() % 4 == 0) {
        s.haloShare = Between(random, 0, 0.3);
        s.haloWidth = Between(random, 1.5, 4);
    }
    if (random() % 4 == 0) s.aperture = Between(random, 0, 1.2);
    if (random() % 3 == 0) s.drift = Between(random, -0.06, 0.06);
    s.inkSpread = Between(random, -0.35, 0.35);
    s.noise = Between(random, 0, 8);
    s.paperLevel = Between(random, 120, 255);
    // Tied to the paper level so that bars stay darker than paper: paper at 120 and a factor near
    // 0.8 leave a contrast of only about 24 levels.
    s.barLevel = s.paperLevel * Between(random, 0.1, 0.8);
    s.quietZone = Between(random, 4, 15);
    if (random() % 4 == 0) {
        // Either count may be 0, so some of these cases carry no defect after all.
        s.voids = static_cast<int>(random() % 3);
        s.spots = static_cast<int>(random() % 3);
        // Defects narrower than the thinnest element the ink spread leaves (0.65 modules),
        // with room: a wider one is an element to every reader, and the symbol another.
        s.defectWidth = Between(random, 0.2, 0.45);
        s.defectDepth = Between(random, 0.3, 0.9);
    }
    s.reverse = random() % 2 == 1;
    s.seed = random();
    const double ratio = Between(random, 2, 3);
    SweepCase out{static_cast<int>(symbology), 0, {}, {}, {}};
    std::string content;
    DrawContent(symbology, random, content, out.expected);
    out.length = static_cast<int>(content.size());
    out.wave = HardScan(Widths(symbology, content, ratio), s);
    std::string what = "scan";
    // Of twenty draws two give a wrong length, two a foreign symbology, one damage and one a
    // random waveform; the other fourteen leave the scan as it is. The symbol is already scanned
    // here, so the first two change only how it is to be read.
    switch (random() % 20) {
        case 0:  // a wrong length
        case 1: {
            // Interleaved 2 of 5 encodes digits in pairs, so a step of two keeps its length even,
            // where an odd one would ask for a length it cannot have.
            const int step =
                (random() % 2 == 0 ? -1 : 1) * (symbology == emu::Symbology::Code39 ? 1 : 2);
            out.length = std::max(0, out.length + step);
            out.expected.clear();
            what = "wrong length";
            break;
        }
        case 2:  // another symbology
        case 3:
            // Adding 0 or 1 before the remainder never gives the old type back: 1 becomes 2 or 3,
            // 2 becomes 3 or 1, and 3 becomes 1 or 2.
            out.type = 1 + (out.type + static_cast<int>(random() % 2)) % 3;
            out.expected.clear();
            what = "foreign symbology";
            break;
        case 4: {  // a stretch of the samples overwritten
            // The floor of 1 avoids a remainder by zero on an empty wave, for which the loop below
            // then writes nothing. A stretch that would pass the end stops there.
            const std::size_t from = random() % std::max<std::size_t>(out.wave.size(), 1);
            const std::size_t count = 1 + random() % 12;
            const double value = Between(random, 0, 255);
            for (std::size_t k = from; k < out.wave.size() && k < from + count; ++k)
                out.wave[k] = value;
            // The symbol may still read right; another text is a misread.
            char damage[120];
            std::snprintf(damage, sizeof damage, "damaged (%llu samples from %llu set to %.17g)",
                          static_cast<unsigned long long>(count),
                          static_cast<unsigned long long>(from), value);
            // Copied into the string because the buffer ends with this case, while the text is
            // needed after the switch.
            what = damage;
            break;
        }
        case 5: {  // random waveform: smoothed noise between two levels
            double level = s.paperLevel;
            for (double& v : out.wave) {
                // A walk of up to 40 levels a sample, starting at the paper and held between the
                // two levels. The unrounded level is carried on; only the stored sample is
                // rounded.
                level += Between(random, -40, 40);
                level = std::clamp(level, s.barLevel, s.paperLevel);
                v = std::round(level);
            }
            out.expected.clear();
            what = "random";
            break;
        }
        default:
            break;
    }
    // Code 128's reading holds the first data character and the check; so does expected.
    out.settings = Describe(s, what.c_str(), out.type, out.length, content, ratio);
    return out;
}

}  // namespace kesvar::test

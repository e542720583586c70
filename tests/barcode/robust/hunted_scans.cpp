/*
 * Builds the scans as a chain: a text is encoded to element widths, HardScan turns the widths and
 * a set of scan settings into samples, and in three of the six scans a run of samples is then
 * overwritten with one value. The finished wave is stored with the type and length to read it by,
 * the right text and the wrong one.
 */
#include "hunted_scans.h"

#include "hard_scan.h"
#include "wave_synth.h"

namespace kesvar::test {

namespace {

struct Printed {
    emu::Symbology symbology;
    const char* content;
    double ratio;
};

RawWave Scanned(const Printed& printed, const HardScanSettings& settings) {
    return HardScan(emu::Encode(printed.symbology, printed.content, printed.ratio).widths,
                    settings);
}

RawWave Overwritten(RawWave wave, std::size_t from, std::size_t count, double value) {
    // The second bound clips a run at the end of the wave; from 133, a count of 12 writes samples
    // 133 to 144.
    for (std::size_t k = from; k < from + count && k < wave.size(); ++k) wave[k] = value;
    return wave;
}

// Eight doubles in a row: two swapped arguments still compile and give another scan. Fields not
// passed here keep their defaults until a block sets them.
HardScanSettings Settings(double samplesPerModule, double phase, double blur, double inkSpread,
                          double noise, double paper, double bar, double quietZone,
                          std::uint64_t seed) {
    HardScanSettings s;
    s.samplesPerModule = samplesPerModule;
    s.phase = phase;
    s.blur = blur;
    s.inkSpread = inkSpread;
    s.noise = noise;
    s.paperLevel = paper;
    s.barLevel = bar;
    s.quietZone = quietZone;
    s.seed = seed;
    return s;
}

}  // namespace

// Tests look up two of the scans by name and fail if it is gone, so a renamed entry needs its test
// changed too.
std::vector<HuntedScan> HuntedScans() {
    std::vector<HuntedScan> scans;
    {
        HardScanSettings s = Settings(2.010704, 0.2039958, 0.032058, -0.025298, 4.83248,
                                      222.6972, 91.1207906268, 9.01347, 1446669290);
        s.spots = 1;
        s.defectWidth = 0.40332;
        s.defectDepth = 0.800328;
        s.reverse = true;
        // The value written, 185.5, lies between the bar level 91.1 and the paper level 222.7.
        scans.push_back({"12 samples overwritten", 2, 6, "661438", "351438",
                         Overwritten(Scanned({emu::Symbology::Interleaved2of5, "661438", 2.74616}, s),
                                     133, 12, 185.5074)});
    }
    {
        HardScanSettings s = Settings(5.59314, 0.43299657, 0.637312, -0.12187, 3.74672, 229.0638,
                                      85.4263663806, 12.79637, 3308664316);
        s.aperture = 0.03558;
        s.voids = 1;
        s.spots = 2;
        s.defectWidth = 0.2843825;
        s.defectDepth = 0.441792;
        // Here 33.98 is darker than the bar level 85.4.
        scans.push_back({"6 samples overwritten", 2, 6, "868483", "868283",
                         Overwritten(Scanned({emu::Symbology::Interleaved2of5, "868483", 2.10681}, s),
                                     208, 6, 33.98385)});
    }
    {
        const HardScanSettings s = Settings(3.178052, 0.4341654, 0.706134, -0.280833, 2.86888,
                                            160.3272, 86.3296237848, 4.80564, 2379341949);
        // With the right text empty, a reading of any digits counts as wrong; "29" is the first
        // pair of "2982".
        scans.push_back({"four digits read as two", 2, 2, "", "29",
                         Scanned({emu::Symbology::Interleaved2of5, "2982", 2.61092}, s)});
    }
    {
        HardScanSettings s = Settings(2.48536, 0.38174787, 0.989729, -0.061103, 4.78128, 226.1532,
                                      86.7994073856, 14.82466, 1879669851);
        s.voids = 1;
        s.spots = 2;
        s.defectWidth = 0.3808025;
        s.defectDepth = 0.873024;
        scans.push_back({"a void and two spots at blur 1", 2, 4, "8854", "8054",
                         Scanned({emu::Symbology::Interleaved2of5, "8854", 2.15604}, s)});
    }
    {
        HardScanSettings s = Settings(2.345792, 0.15469515, 0.360594, 0.156016, 0.84464,
                                      136.95195, 62.3454579102, 7.08902, 3603503189);
        s.voids = 1;
        s.spots = 2;
        s.defectWidth = 0.4364975;
        s.defectDepth = 0.882204;
        s.reverse = true;
        scans.push_back({"a void and two spots at blur 0.36", 2, 4, "6745", "6725",
                         Scanned({emu::Symbology::Interleaved2of5, "6745", 2.01622}, s)});
    }
    {
        HardScanSettings s = Settings(3.056996, 0.68766165, 1.030913, 0.320593, 6.73904, 156.47835,
                                      39.27559641495, 13.61114, 3696856153);
        s.haloShare = 0.18264;
        s.haloWidth = 3.562175;
        s.voids = 2;
        s.defectWidth = 0.35361;
        s.defectDepth = 0.425736;
        // Both texts satisfy the check character 18: (105 + 102 + 2 x 56 + 3 x 71 + 4 x 88 + 5 x
        // 74) mod 103 = 1254 mod 103 = 18, and (105 + 23 + 2 x 56 + 3 x 63 + 4 x 88 + 5 x 74) mod
        // 103 = 1151 mod 103 = 18.
        scans.push_back({"6 samples overwritten at blur 1", 1, 8, "FNC15671887418", "235663887418",
                         Overwritten(Scanned({emu::Symbology::Code128, "56718874", 2.59938}, s),
                                     151, 6, 119.2023)});
    }
    return scans;
}

}  // namespace kesvar::test

// Probe of the likelihood stage alone over blurred settings (development aid).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "barcode/robust/model/likelihood_decoder.h"
#include "sweep.h"

using kesvar::emu::Symbology;

// Reads every combination of the settings below with the likelihood stage and prints, per
// symbology, the decoded and misread counts by blur and how often each outcome occurred. The
// optional arguments are the seeds per setting and a single blur to keep.
int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 1;
    const double onlyBlur = argc > 2 ? std::atof(argv[2]) : 0;
    for (Symbology symbology : {Symbology::Code128, Symbology::Interleaved2of5, Symbology::Code39}) {
        std::map<double, kesvar::test::Tally> byBlur;
        std::map<std::string, int> refusals;
        double seconds = 0;
        int calls = 0;
        for (double blur : {0.7, 1.0, 1.2}) {
            // An exact comparison of doubles works here, since "0.7" on the command line and the
            // literal 0.7 round to the same value. A blur of 0, the default, keeps all three.
            if (onlyBlur > 0 && blur != onlyBlur) continue;
            for (double spm : {2.0, 3.0, 4.0, 6.0}) {
                for (double noise : {2.0, 5.0}) {
                    for (double ink : {-0.2, 0.2}) {
                        for (double ratio : {2.0, 3.0}) {
                            // The ratio means nothing to Code 128, so one value is enough: 32
                            // settings per blur instead of 64, with none read twice.
                            if (symbology == Symbology::Code128 && ratio != 3.0) continue;
                            for (bool reverse : {false, true}) {
                                kesvar::test::SweepSetting s{symbology, spm, blur, noise, ink, ratio, reverse};
                                for (int seed = 0; seed < seeds; ++seed) {
                                    const auto c = kesvar::test::MakeSweepCase(s, static_cast<std::uint32_t>(seed));
                                    const auto start = std::chrono::steady_clock::now();
                                    const auto r = kesvar::robust::model::ReadByScanModel(c.wave, c.type, c.length);
                                    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                                    ++calls;
                                    byBlur[blur].Count(r.text, c.expected);
                                    // Judges the best candidate even when it was refused, which
                                    // separates refusals that cost a correct reading from those
                                    // that kept out a wrong one.
                                    const bool right = r.best == c.expected;
                                    // The key joins outcome and verdict, such as "taken right", or
                                    // the refusal's reason followed by "wrong". The reason is used
                                    // only where there is no text.
                                    refusals[std::string(r.text ? "taken" : r.refusal) + (right ? " right" : " wrong")]++;
                                    if (r.text && *r.text != c.expected) {
                                        std::printf("MISREAD %s %s -> %s margin %.1f rev %.1f fit %.2f win %.2f | %s\n",
                                                    kesvar::emu::SymbologyName(symbology), c.expected.c_str(), r.text->c_str(),
                                                    r.margin, r.reverseMargin, r.fitRatio, r.worstWindow, c.settings.c_str());
                                    }
                                    // Only the presence of VERBOSE counts, so setting it to 0
                                    // turns the output on too. The last two pairs set the
                                    // estimated blur and pitch beside those the waveform was made
                                    // with.
                                    if (std::getenv("VERBOSE") && !r.text) {
                                        std::printf("  %s %s best %s margin %.1f rev %.1f fit %.2f win %.2f blur %.2f/%g spm %.2f/%g\n",
                                                    r.refusal, c.expected.c_str(), r.best.c_str(), r.margin, r.reverseMargin,
                                                    r.fitRatio, r.worstWindow, r.geometry.blur, blur, r.geometry.pitch, spm);
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        std::printf("%s (%.1f ms a waveform)\n", kesvar::emu::SymbologyName(symbology), 1e3 * seconds / calls);
        for (auto& [blur, t] : byBlur) std::printf("  blur %.1f: %d/%d decoded, %d misread\n", blur, t.decoded, t.total, t.misread);
        // The map sorts by text, so the right and wrong counts of one reason print next to each
        // other.
        for (auto& [why, n] : refusals) std::printf("  %s: %d\n", why.c_str(), n);
    }
}

// The smoothing's chains on every vector path against the chains stepped one value at a time,
// with chains that overlap closely (where the lowest chain's value has to stay), one to four
// vectors of them, and step counts from none to eleven.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "barcode/smoothing_kernels.h"
#include "barcode/vector_path.h"

namespace kesvar {
namespace {

struct Chains {
    std::vector<double> out;
    std::vector<double> left;
};

Chains SteppedChains(const std::vector<double>& x, const std::vector<std::size_t>& start,
                     std::size_t steps, const std::vector<double>& left) {
    Chains result{std::vector<double>(x.size(), std::nan("")), left};
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t c = 0; c < start.size(); ++c) {
            const std::size_t i = start[c] + t;
            result.left[c] = (3.0 * x[i] + result.left[c] + x[i + 1]) / 5.0;
            result.out[i] = result.left[c];
        }
    }
    return result;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SmoothChains, EveryPathGivesTheSteppedValues) {
    std::mt19937 random(17);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (std::size_t chains = kSmoothingChainGroup; chains <= kMaxSmoothingChains;
             chains += kSmoothingChainGroup) {
            // Starts 1 to 6 apart: chains overlap within a block of four steps and across.
            for (std::size_t gap = 1; gap <= 6; ++gap) {
                for (std::size_t steps = 0; steps <= 11; ++steps) {
                    std::vector<std::size_t> start(chains);
                    for (std::size_t c = 0; c < chains; ++c) start[c] = 2 + c * gap;
                    std::vector<double> x(start.back() + steps + 3);
                    for (double& sample : x) sample = static_cast<double>(random() % 256);
                    std::vector<double> left(chains);
                    for (double& value : left) value = static_cast<double>(random() % 256) / 3.0;
                    const Chains expected = SteppedChains(x, start, steps, left);
                    Chains got{std::vector<double>(x.size(), std::nan("")), left};
                    SmoothChains(path, x.data(), got.out.data(), start.data(), chains, steps,
                                 got.left.data());
                    ASSERT_TRUE(SameBits(got.out, expected.out) &&
                                SameBits(got.left, expected.left))
                        << "path " << static_cast<int>(path) << ", " << chains << " chains "
                        << gap << " apart, " << steps << " steps";
                }
            }
        }
    }
}

}  // namespace
}  // namespace kesvar

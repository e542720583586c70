// The processor check behind the vector paths. AVX2 (with FMA and BMI2, which every AVX2
// processor has) is asked of the processor at run time
// (GCC's cpu-feature builtins, no library); the kernels that use it carry the target attribute
// themselves. On Windows GCC cannot align the stack to the 32 bytes that AVX spills need, so
// those builds stay on SSE2.
#include "barcode/vector_path.h"

#include <atomic>

namespace kesvar {

namespace {

VectorPath DetectVectorPath() {
#if defined(__SSE2__) || defined(_M_X64)
#if (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi2")) {
        return VectorPath::Avx2;
    }
#endif
    return VectorPath::Sse2;
#else
    return VectorPath::Plain;
#endif
}

int Rank(VectorPath path) { return static_cast<int>(path); }

constexpr int kNotChosen = -1;

// The path in use, chosen on the first call (the inner loops ask for it at every walk, so it is
// one load once known).
std::atomic<int> active{kNotChosen};

}  // namespace

VectorPath BestVectorPath() {
    static const VectorPath best = DetectVectorPath();
    return best;
}

VectorPath ActiveVectorPath() {
    const int chosen = active.load(std::memory_order_relaxed);
    if (chosen != kNotChosen) return static_cast<VectorPath>(chosen);
    const VectorPath best = BestVectorPath();
    active.store(Rank(best), std::memory_order_relaxed);
    return best;
}

void ForceVectorPath(VectorPath path) {
    const VectorPath best = BestVectorPath();
    active.store(Rank(path) < Rank(best) ? Rank(path) : Rank(best), std::memory_order_relaxed);
}

}  // namespace kesvar

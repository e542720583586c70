// The processor check behind the vector paths. AVX2 (with FMA, which every AVX2 processor
// has) is asked of the processor at run time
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
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorPath::Avx2;
#endif
    return VectorPath::Sse2;
#else
    return VectorPath::Plain;
#endif
}

int Rank(VectorPath path) { return static_cast<int>(path); }

std::atomic<int>& Forced() {
    static std::atomic<int> forced{Rank(VectorPath::Avx2)};
    return forced;
}

}  // namespace

VectorPath BestVectorPath() {
    static const VectorPath best = DetectVectorPath();
    return best;
}

VectorPath ActiveVectorPath() {
    const int forced = Forced().load(std::memory_order_relaxed);
    return forced < Rank(BestVectorPath()) ? static_cast<VectorPath>(forced) : BestVectorPath();
}

void ForceVectorPath(VectorPath path) { Forced().store(Rank(path), std::memory_order_relaxed); }

}  // namespace kesvar

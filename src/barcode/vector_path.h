// Which vector instructions the chain's inner loops use: plain scalar code, SSE2 (every x86
// build of the library), or AVX2, FMA and BMI2 where the processor has them. Every path gives the
// same values bit for bit; the plain one is the portable reference the others are checked
// against.
#pragma once

namespace kesvar {

enum class VectorPath { Plain, Sse2, Avx2 };

// The widest path this build and processor can run.
VectorPath BestVectorPath();

// The path the chain uses: BestVectorPath() unless a narrower one was forced.
VectorPath ActiveVectorPath();

// Makes the chain use path, or the best one it can run when path is wider (for the checks that
// compare the paths). Not meant to change while a recognition runs on another thread.
void ForceVectorPath(VectorPath path);

}  // namespace kesvar

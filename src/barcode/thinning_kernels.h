// The thinning pass's runs of kept entries: the neighbours' swings compared with the pass's
// threshold several at once.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"

namespace kesvar {

// values[k] is the value of entry k. The first k in first .. last - 1 (first >= 1) whose swing
// |values[k - 1] - values[k]| is at most threshold (a NaN swing is not), last when there is
// none; smallest takes the smaller of it and each swing before k (a NaN swing left out), as
// `swing < smallest ? swing : smallest` does one at a time.
std::size_t SwingRunEnd(VectorPath path, const double* values, std::size_t first, std::size_t last,
                        double threshold, double& smallest);

// The value of each of the n entries in the wave of size floats w, widened: w[entry truncated]
// for an entry in [0, size), NaN for any other (a NaN entry too). False, with values left
// unfinished, when an entry lies in (-1, 0).
bool EntryValues(VectorPath path, const float* w, std::size_t size, const double* entries,
                 std::size_t n, double* values);

// One thinning pass over n >= 1 entries with the threshold, on their values: an anchor is
// compared with its right neighbour, which is removed when their swing |value(anchor) -
// value(neighbour)| is at most threshold (a NaN swing is not); the anchor moves on only past a
// neighbour that stays. The step counter advances on every comparison and runs up to the
// current length less 2, so a pass that removes entries stops short of the list's end. The
// kept entries and their values are packed to the front; the number left is returned.
// smallest takes the swings of the pairs kept (as SwingRunEnd does); reached is the entry
// that the last comparison leaves as the anchor.
std::size_t ThinningPassOnValues(VectorPath path, double* values, double* entries, std::size_t n,
                                 double threshold, double& smallest, std::size_t& reached);

}  // namespace kesvar

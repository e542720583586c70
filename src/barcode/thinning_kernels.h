// The thinning pass's runs of kept entries: the neighbours' swings compared with the pass's
// threshold several at once.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"

namespace kesvar {

// levels holds the entries and their values in pairs: entry k at levels[2 k], its value at
// levels[2 k + 1]. The first k in first .. last - 1 (first >= 1) whose swing
// |value(k - 1) - value(k)| is at most threshold (a NaN swing is not), last when there is none;
// smallest takes the smaller of it and each swing before k (a NaN swing left out), as
// `swing < smallest ? swing : smallest` does one at a time.
std::size_t SwingRunEnd(VectorPath path, const double* levels, std::size_t first,
                        std::size_t last, double threshold, double& smallest);

}  // namespace kesvar

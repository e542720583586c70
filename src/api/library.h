// The library's one reader state, which lives as long as the library is loaded.
#pragma once

#include "protocol/omr_info.h"

namespace kesvar {

// The reader state, created when the library is loaded.
OmrInfo& TheOmrInfo();

// Destroys the reader state and creates it anew, as unloading and loading the library would:
// for tests that run several library lifetimes in one process. Not exported.
void ReloadReaderState();

}  // namespace kesvar

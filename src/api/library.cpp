#include "api/library.h"

#include <optional>

namespace kesvar {

namespace {
// Constructed when the library is loaded (which loads the driver), destroyed when it is
// unloaded (which closes the device and unloads the driver).
std::optional<OmrInfo> theOmrInfo{std::in_place};
}  // namespace

OmrInfo& TheOmrInfo() { return *theOmrInfo; }

void ReloadReaderState() {
    theOmrInfo.reset();
    theOmrInfo.emplace();
}

}  // namespace kesvar

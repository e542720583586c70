// The serial number of the reader's USB converter, as the loaded D2XX driver lists it: the
// first device with the reader's description. "" when the driver lists none.
#pragma once

#include <string>

namespace omr {

std::string ReaderSerialNumber();

}  // namespace omr

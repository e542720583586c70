// Firmware download: the file sent byte by byte, each byte acknowledged by its echo.
#include "protocol/omr_info.h"

namespace kesvar {

// Not complete yet.
int OmrInfo::DownLoadToFlash(const char* /*path*/) { return 0; }

}  // namespace kesvar

// Card-format download: a format text from a file or from the caller, cut into commands and
// sent between "S a.txt/" and "EN/".
#include "protocol/omr_info.h"

namespace kesvar {

// Not complete yet.
int OmrInfo::DownLoadFormatFromFile(const char* /*path*/) { return 0; }
int OmrInfo::DownLoadFormatText(const char* /*text*/) { return 0; }

}  // namespace kesvar

// The reader's 12-byte version record: "V %s/" writes it, "v/" reads it back.
#include "protocol/omr_info.h"

namespace kesvar {

// Not complete yet.
int OmrInfo::WriteVersion(const char* /*text*/) { return 0; }
int OmrInfo::ReadVersion(char* /*buffer*/) { return 0; }

}  // namespace kesvar

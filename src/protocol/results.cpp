// The result retrieval behind OmrG and the three sensor-data getters.
#include "protocol/omr_info.h"

namespace kesvar {

// Not complete yet: the card-record exchange, the status reply and the getters.
int OmrInfo::Get(char* /*buffer*/) { return 0; }
int OmrInfo::ReadCardRecord(int /*first*/, int /*second*/, char* /*record*/) { return 0; }
int OmrInfo::ReadStatusReply(char* /*buffer*/) { return 4; }
int OmrInfo::GetValue(int /*channel*/, std::int32_t* /*values*/) { return 0; }
int OmrInfo::GetOriOrGray(int /*channel*/, std::int32_t* /*values*/) { return 0; }
int OmrInfo::GetCurve(int /*unused*/, std::int32_t* /*values*/) { return 0; }

}  // namespace kesvar

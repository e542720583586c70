// The test and calibration commands "I 0" to "I 6": the test-command exchange (echo, then
// 0xFC 0xFC) and each sub-command's reply, with the sample blocks they fetch.
#include "protocol/omr_info.h"

namespace kesvar {

// Not complete yet.
int OmrInfo::SendTestCmd(std::string_view /*command*/) { return 0; }
int OmrInfo::SetTest(int /*a*/, int /*b*/) { return 0; }
int OmrInfo::SetCurve(int /*a*/, int /*b*/) { return 0; }
int OmrInfo::ReadArea(int /*sub*/, int /*a*/, int /*b*/, int /*c*/, int /*d*/) { return 0; }
int OmrInfo::ReadI4Block() { return 0; }
int OmrInfo::ReadI6Block(int /*a*/) { return 0; }

}  // namespace kesvar

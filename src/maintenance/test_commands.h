// The test and calibration commands "I 0" to "I 6", over the framing of the exchange and the
// two sample blocks that the sensor-data getters read.
#pragma once

#include <string_view>

#include "protocol/framing.h"
#include "protocol/omr_info.h"

namespace kesvar {

// The test-command exchange: the command's echo, then 0xFC 0xFC (255) or a code (0).
int TestCommandExchange(Framing& framing, std::string_view command);
// "I 0 a b" and "I 5 a b": the exchange, then the completion 0xFF 0xFF.
int SetTest(Framing& framing, int a, int b);
int SetCurve(Framing& framing, int a, int b);
// "I 1" or "I 2" over the rectangle (a, b) to (c, d): its samples into block A, a surplus
// into block B; the samples delivered.
int ReadArea(Framing& framing, SampleBlocks& samples, int sub, int a, int b, int c, int d);
// "I 4" and "I 6 a": a counted block of samples into block A; its count.
int ReadI4Block(Framing& framing, SampleBlocks& samples);
int ReadI6Block(Framing& framing, SampleBlocks& samples, int a);

}  // namespace kesvar

// Ctrl-C (SIGINT) and SIGTERM end a batch after the sheet in hand: the first one only asks
// for the stop, which the reading loop sees before its next feed; a second one ends the
// program at once, as the signal does by default.
#pragma once

namespace omr {

void CatchStopSignals();
// The stop signal received, 0 when none.
int StopSignal();
// The exit status of a program ended by that signal: 128 and its number.
int StopStatus();

}  // namespace omr

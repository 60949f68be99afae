// The replay clock of the captured native batches: the display time minus a
// delay that follows the jitter between captures. For each captured set (0
// the level view, 1 other views) the largest gap between a capture and the
// clock's reading is kept per one-second window; the delay walks towards the
// median of the last five window maxima (plus 2 ms), by at most 2 ms and 1 %
// of the time passed per reading.
#pragma once

// The clock of set `set` at host time `now`, the set's newest capture taken at
// `newest_capture`.
double replay_clock_read(int set, double now, double newest_capture);

// Machine reset: delays back to 70 ms, windows empty (a state load keeps them).
void native_replay_clock_reset();

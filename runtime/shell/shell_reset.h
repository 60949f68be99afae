// The host shell's reset: one step per shell module, as machine_reset is
// for the machine.
#pragma once

// The host shell's state back to its start: window, audio, input, pacing,
// save and load requests, the frame end's peek and pending picture, the menu,
// the toast, the eye views and the mods.
void host_shell_reset();

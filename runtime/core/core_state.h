// The CORE save-state section.
#pragma once

struct state_stream;

// The CORE section: guest RAM, scratchpad, CPU context, interrupt controller,
// memory-control registers, hardware time and event slots, the main shadow
// stack and the loaded overlays. Writes when saving, reads when loading.
void core_save_state(state_stream& s);

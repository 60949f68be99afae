// Start-up of the guest machine and its CORE save-state section.
#pragma once

struct state_stream;

// Brings every part of the machine to its start state: registers, memory,
// function tables, event slots and hardware time, dispatch state, and the
// devices of the register window. Called once by the program at start-up, and
// by each test for a fresh machine.
void core_init();

// The CORE section: guest RAM, scratchpad, CPU context, interrupt controller,
// memory-control registers, hardware time and event slots, the main shadow
// stack and the loaded overlays. Writes when saving, reads when loading.
void core_save_state(state_stream& s);

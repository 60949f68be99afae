// Start-up of the guest machine.
#pragma once

// Brings every part of the machine to its start state: registers, memory,
// function tables, dispatch state, event slots. Called once by the program at
// start-up, and by each test for a fresh machine.
void core_init();

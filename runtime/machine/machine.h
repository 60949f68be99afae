// The whole console: the reset of every part in its order, the links that let
// the lower layers reach the ones above them, and the save-state sections in
// the order a save-state file holds them. The machine layer sits above core,
// devices, firmware and graphics; only the shell is above it.
#pragma once
#include "runtime/core/types.h"

struct state_stream;

// Brings every part of the machine to its start state and connects the links.
// Called once by the program at start-up (the shell then resets itself), and
// by each test for a fresh machine.
void machine_reset();

// One save-state section: its four-letter tag and the routine that writes it
// when saving and reads it when loading.
struct save_state_section {
    const char* name;
    void (*routine)(state_stream& s);
};

// Every section of the machine, in file order.
extern const save_state_section save_state_sections[];
extern const int save_state_section_count;

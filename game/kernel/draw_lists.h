// The game's per-frame draw lists with their nodes.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800a5748, draw_lists_init, 0);
GUEST_IMPORT(0x800a538c, draw_class_register, 1);    // a0 face class record
GUEST_IMPORT(0x800a5760, draw_list_register, 1);     // a0 draw list record
GUEST_IMPORT(0x800a5878, draw_node_free, 2);         // a0 address of the handle word, a1 0
GUEST_IMPORT(0x800a5a34, draw_lists_run, 0);
GUEST_IMPORT(0x800a5fdc, direction_node_create, 4);  // a0 light type, a1 direction, a2 colour, a3 flags -> node or 0

// Archive entry handlers of types 5, 3 and 4.
constexpr u32 kernel_entry_handler_5 = 0x800a514c;
constexpr u32 kernel_entry_handler_3 = 0x800a4f04;
constexpr u32 kernel_entry_handler_4 = 0x800a511c;

// Memory-card services the firmware emulation calls. Defined by the memory
// card; until it exists, card_standin.cpp does (no card inserted).
#pragma once
#include "runtime/core/context.h"

// Firmware file functions A(00h)-A(04h), B(32h)-B(36h), B(41h)-B(45h).
void card_file_call(guest_context& ctx, u32 vector, u32 function);
// B(4Eh) / B(4Fh).
void card_sector_access(u32 port, u32 frame, u32 guest_buffer, bool write);
// A(ABh) / A(ACh).
void card_info_events(u32 port);

// Helpers shared by the HUD's files.
#pragma once
#include "game/records/gpu_packet.h"
#include "game/records/texture_set.h"
#include "runtime/core/context.h"

// The image record of a texture slot.
texture_slot_record hud_image(guest_context& ctx, u32 slot);
// Puts a chain of packets (first .. last, already linked to each other) at
// the head of an ordering-table entry.
void ot_link_chain(guest_context& ctx, u32 entry, u32 first, u32 last);
// Entry 1 of the HUD layer's ordering table.
u32 hud_ot_entry(guest_context& ctx);
// Per colour byte: from + ((to - from) x k >> 12), kept to a byte, and the
// semi-transparent top byte 0x02 of the loading screen's text colours.
u32 loading_colour_blend(u32 from, u32 to, s32 k);

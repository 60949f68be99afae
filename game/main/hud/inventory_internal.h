// Helpers shared by the inventory screen's files.
#pragma once
#include "game/main/hud/inventory.h"
#include "game/records/input_action.h"

bool inventory_may_take(const input_action& a);  // free or claimed by the inventory
// A bound action pressed this frame and free (or ours): claims it.
bool inventory_pressed(guest_context& ctx, u32 binding);
// A record held and free (or ours): claims it.
bool inventory_held(guest_context& ctx, const input_action& a);
void inventory_sound(guest_context& ctx, u32 sound);
bool inventory_is_open(guest_context& ctx);
overlay_command inventory_command(guest_context& ctx, u32 script, u32 k);
void inventory_node_hidden(guest_context& ctx, u32 node, bool hidden);
s32 inventory_pick_up_frames(guest_context& ctx, u32 id);
// The current page's per-frame handler, with the highlight step at its end.
void inventory_page_run(guest_context& ctx, s16 page);

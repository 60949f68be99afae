// Helpers the front end's files share: packet-buffer room and linking a
// packet into an ordering-table entry.
#pragma once
#include "game/kernel/display.h"
#include "game/overlays/front_end/front_end.h"

namespace front_end {

// True when `bytes` more fit below the packet buffer's limit (strictly below).
inline bool packet_room(guest_context& ctx, u32 bytes) { return packet_write_ptr(ctx) + bytes < packet_limit(ctx); }

// Links the packet at `packet` in front of the chain of the table entry at
// `entry`: the packet's tag keeps its length byte and takes the entry's link,
// the entry keeps its top byte and takes the packet's address.
inline void link_packet(guest_context& ctx, u32 entry, u32 packet) {
    const u32 e = guest_read32(ctx, entry), tag = guest_read32(ctx, packet);
    guest_write32(ctx, packet, (tag & 0xff000000u) | (e & 0x00ffffffu));
    guest_write32(ctx, entry, (e & 0xff000000u) | (packet & 0x00ffffffu));
}

// Entry `index` of the current ordering table of the view whose address is in `view`.
u32 current_table_entry(guest_context& ctx, u32 view, u32 index);

// Takes `bytes` of the packet buffer: returns the packet's address and moves the write pointer.
inline u32 packet_take(guest_context& ctx, u32 bytes) {
    const u32 p = packet_write_ptr(ctx);
    packet_write_ptr.set(ctx, p + bytes);
    return p;
}

// The confirmation sound of the front end's lists and pages.
void confirmation_sound(guest_context& ctx);
// Releases the background picture (unless there is none) and loads and
// processes picture `id` in its place.
void background_replace(guest_context& ctx, s32 id);
// Makes picture `id` the background (with the background fade when `fade`);
// false when it already was.
bool background_switch(guest_context& ctx, s32 id, bool fade);

// The handlers of states 0 to 9, run in place by the loop.
void state_text_set(guest_context& ctx);
void state_opening(guest_context& ctx);
void state_title(guest_context& ctx);
void state_main_list(guest_context& ctx);
void state_new_game(guest_context& ctx);
void state_menu_wait(guest_context& ctx);
void state_options_list(guest_context& ctx);
void state_sound_options(guest_context& ctx);
void state_screen_position(guest_context& ctx);
void state_vibration(guest_context& ctx);

}  // namespace front_end

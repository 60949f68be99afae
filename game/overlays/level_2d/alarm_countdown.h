// The alarm countdown of levels 2c and 2d: the count kept in the saved table
// and restarted on the HUD whenever no HUD countdown runs, the red pulse over
// the whole screen, and the explosions every fourth frame around the view
// once the count has run out. Each image keeps its own frame counter, sound
// handle, explosion descriptor, geometry list and expiry routine.
#pragma once
#include "game/overlays/image_layout.h"

struct alarm_countdown_layout {
    image_ref image;
    u32 explosion_frames;  // u32, written
    u32 alarm_handle;      // s32 sound handle, -1 none
    u32 explosion;         // explosion descriptor
    u32 alarm_sound;       // 28-byte sound definition
    u32 geometry_list;     // 128 entries of 8 bytes, written
    u32 expiry;            // routine handed to the HUD countdown
};

constexpr bool alarm_countdown_layout_fits(const alarm_countdown_layout& l) {
    return image_fits<u32>(l.image, l.explosion_frames) && image_fits<u32>(l.image, l.alarm_handle) &&
           image_fits<u32>(l.image, l.explosion) && image_fits<u32>(l.image, l.alarm_sound, 7) &&
           image_fits<u32>(l.image, l.geometry_list, 256) && l.expiry % 4 == 0 && l.expiry < l.image.size;
}

namespace alarm_countdown {
constexpr u32 expiry_byte = 127;  // saved table: 2 just expired, 1 exploding
constexpr u32 store_offset = 112; // saved table: the s32 count kept
constexpr s32 hud_args[3] = {10, 9, 1};
constexpr u32 pulse_slot = 5;     // ordering-table entry of the world view
constexpr u32 pulse_mode = 0xe1000200, pulse_command = 0x62000000, pulse_tag = 0x04000000;
constexpr s16 pulse_width = 512, pulse_height = 240;
constexpr s32 pulse_top = 170, pulse_swing = -85;
constexpr u32 explosion_interval = 3;  // frames waited between explosions
constexpr s32 near_view = 2048, gather_radius = 1024;
constexpr u32 list_capacity = 128;
}  // namespace alarm_countdown

// The kept count (saved table +112).
s32 countdown_store(guest_context& ctx);
void countdown_store_set(guest_context& ctx, s32 value);
// Stores the running HUD count, or restarts the HUD countdown from the kept
// count (which then reads -1) when none runs and the count is not 0.
void countdown_keep(guest_context& ctx, const alarm_countdown_layout& l);
// The red pulse linked into the world view; none when the packet buffer is full.
void countdown_red_pulse(guest_context& ctx);
// The alarm sound started when none plays.
void countdown_alarm_start(guest_context& ctx, const alarm_countdown_layout& l);
// Expiry (byte 127): 2 kills the player and turns to 1; 1 bursts an
// explosion near the view every fourth frame.
void countdown_expiry_step(guest_context& ctx, const alarm_countdown_layout& l);

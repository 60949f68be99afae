// The alarm countdown of levels 2c and 2d: the countdown keeping (the HUD
// count kept in the table's word at byte 112 and restarted from it whenever
// no HUD countdown runs), the red pulse over the screen, the alarm sound and
// the end explosions around the view every fourth frame once the count has
// run out. The bodies are written once over the image layout of each level
// that carries them: each image keeps its own frame counter, sound handle,
// explosion descriptor, geometry list and expiry routine.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/records/held_sound.h"

struct alarm_countdown_layout {
    image_ref image;
    u32 explosion_frames;  // u32: frames of the end explosions, written
    u32 alarm_handle;      // s32: the alarm sound, -1 none
    u32 explosion;         // explosion descriptor of the end explosions
    u32 alarm_sound;       // 28-byte sound definition
    u32 geometry_list;     // 128 geometry_vertex_entry records, written
    u32 expiry;            // the routine the HUD countdown calls when it runs out
    held_sound alarm(guest_context& ctx) const { return held_sound(ctx, image.address(alarm_handle)); }
};
constexpr u32 alarm_geometry_capacity = 128;

constexpr bool alarm_countdown_layout_fits(const alarm_countdown_layout& l) {
    return image_fits<u32>(l.image, l.explosion_frames) && image_fits<u32>(l.image, l.alarm_handle) &&
           image_fits<u32>(l.image, l.explosion) && image_fits<u32>(l.image, l.alarm_sound, 7) &&
           image_fits<u32>(l.image, l.geometry_list, 2 * alarm_geometry_capacity) && l.expiry % 4 == 0 &&
           l.expiry < l.image.size;
}

// The two copies' data is laid out differently (no one shift moves one onto
// the other), so each row is written out.
inline constexpr alarm_countdown_layout alarm_countdown_in_tovak2c{
    .image = tovak2c_image,
    .explosion_frames = 0x126a8, .alarm_handle = 0x126ac, .explosion = 0x13208, .alarm_sound = 0x138a4,
    .geometry_list = 0x1ae74, .expiry = game_flag_127_set::offset};
inline constexpr alarm_countdown_layout alarm_countdown_in_tovak2d{
    .image = tovak2d_image,
    .explosion_frames = 0x3ed8, .alarm_handle = 0x3edc, .explosion = 0x3ef4, .alarm_sound = 0x42bc,
    .geometry_list = 0x5f1c, .expiry = game_flag_127_set_tovak2d::offset};
static_assert(alarm_countdown_layout_fits(alarm_countdown_in_tovak2c) &&
              alarm_countdown_layout_fits(alarm_countdown_in_tovak2d));

// The countdown store after the HUD answered `count` (-1: none runs): a
// running count is stored; with none running, a non-zero store restarts the
// HUD countdown from it and becomes -1.
void alarm_countdown_keep(guest_context& ctx, const alarm_countdown_layout& l, s32 count);
// Starts the alarm sound when none plays; true when it started one.
bool alarm_sound_keep(guest_context& ctx, const alarm_countdown_layout& l);
// The red pulse over the whole screen, swinging with the vertical-blank
// count; none that frame when the packet buffer is full.
void alarm_pulse_draw(guest_context& ctx);
// Byte 127 of the level state table: 2 (just expired) kills the player and
// turns to 1; 1 bursts an explosion near the view every fourth frame.
void alarm_end_explosions(guest_context& ctx, const alarm_countdown_layout& l);

// A full-screen 512 x 240 rectangle packet of `colour` (command byte and
// colour) after `draw_mode`, linked at entry `entry` of the world view's
// current ordering table; false (nothing drawn) when the packet buffer has no
// room for it.
bool full_screen_tint(guest_context& ctx, u32 draw_mode, u32 colour, u32 entry);

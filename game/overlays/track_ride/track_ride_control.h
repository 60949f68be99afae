// The track ride control: a vehicle that rides a track of the level data. Its
// set-up places it on the first point of the type-2 item chained to its
// entity and starts one of the class's actor scripts; the scripts then drive
// the ride through small callbacks: a held ride sound with random extra
// sounds, a query whether anything is mounted on the vehicle, a step of the
// level's track item, the player's move along the player's track and a final
// explosion. Level code controls it with four messages.
//
// tovak1 carries all eleven routines; tovak4b carries nine of them (no sound
// start) at other distances. The set-up, the message handler and the
// explosion read the image's scripts, class descriptor and explosion, known
// for tovak1 only; tovak4b has rows for the six callbacks that read none.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace track_ride_control {
constexpr u32 ride_sound = 250, extra_sound = 249;
constexpr u32 extra_sound_mask = 0xf0000;  // seed bits that must all be 0 (one time in 16)
constexpr u32 item_type = 4;                // level_ref_find's type mask: type-2 items
constexpr s32 raise = 100;
constexpr u32 prim_surface = 0x0400c000, prim_surface_special = 0x80000000;
constexpr u16 prim_set = 0x100, prim_cleared = 0x8, body_summary = 0x8000;
constexpr u32 flags_e_marked = 0x4000000;
constexpr u32 second_flags_a = 0x80, skeleton_flags = 0x600, second_flags_b = 0x20;
constexpr u32 item_mode = 4;
constexpr u32 player_move_arg = 0x100000;
constexpr s32 message_mark = 0, message_query_b = 1, message_restart = 2, message_query_a = 3;
}  // namespace track_ride_control

// `track_ride_control_block`: the private block (object +188).
struct track_ride_control_block : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_ARRAY(s16, first, 0, 3);    // the first track point
    GUEST_FIELD(u32, first_xy, 0);
    GUEST_FIELD(u16, first_z, 4);
    GUEST_ARRAY(s16, second, 8, 3);   // the second stored track point
    GUEST_FIELD(u32, second_xy, 8);
    GUEST_FIELD(u16, second_z, 12);
    GUEST_ARRAY(u16, cleared, 16, 3);
    GUEST_FIELD(u32, cleared_word, 24);
    GUEST_FIELD(u32, item, 64);       // the type-2 level item, 0 none
    GUEST_HELD_SOUND(ride_sound, 72); // handle, -1 none; the sound's owner word
    using guest_record::guest_record;
};

// One image's copy: its routines (0 where the image has none) and, where
// known, its data (0 where not).
struct track_ride_control_layout {
    image_ref image;
    u32 message, setup, sound_stop, sound_start, sound_update, sound_end, mounted_a, mounted_b, item_signal,
        player_move, explode;
    u32 script_start = 0, script_restart = 0, script_activated = 0;  // actor scripts
    u32 explosion = 0;      // explosion_descriptor
    u32 special_class = 0;  // class_descriptor whose vehicles get other primitive flags
};

constexpr bool track_ride_control_layout_fits(const track_ride_control_layout& l) {
    const u32 data[] = {l.script_start, l.script_restart, l.script_activated, l.explosion, l.special_class};
    bool ok = true;
    for (u32 d : data) ok = ok && (d == 0 || image_fits<u32>(l.image, d));
    return ok;
}

// The copy in tovak1: the base row, and the only image whose data is known.
inline constexpr track_ride_control_layout track_ride_control_in_tovak1{
    .image = tovak1_image,
    .message = 0x57c8, .setup = 0x58bc, .sound_stop = 0x5c00, .sound_start = 0x5c50, .sound_update = 0x5ca4,
    .sound_end = 0x5dac, .mounted_a = 0x5dfc, .mounted_b = 0x5e64, .item_signal = 0x5ecc, .player_move = 0x5f04,
    .explode = 0x5f24,
    .script_start = 0x298fc, .script_restart = 0x299a4, .script_activated = 0x299d4, .explosion = 0x29a34,
    .special_class = 0x29864};

// A routine an image's copy may leave out.
using track_ride_control_routine = u32 track_ride_control_layout::*;

// An image's row: the base row's routines moved by `s.code`, less the
// routines the copy leaves out (0): each left-out routine ahead of a routine
// takes its length (up to the next routine of the base row) off the
// distance. The copy's data is not known.
constexpr track_ride_control_layout track_ride_control_moved(
    const image_ref& image, const image_shift& s, std::initializer_list<track_ride_control_routine> left_out) {
    const track_ride_control_layout& b = track_ride_control_in_tovak1;
    constexpr track_ride_control_routine code[] = {
        &track_ride_control_layout::message,      &track_ride_control_layout::setup,
        &track_ride_control_layout::sound_stop,   &track_ride_control_layout::sound_start,
        &track_ride_control_layout::sound_update, &track_ride_control_layout::sound_end,
        &track_ride_control_layout::mounted_a,    &track_ride_control_layout::mounted_b,
        &track_ride_control_layout::item_signal,  &track_ride_control_layout::player_move,
        &track_ride_control_layout::explode};
    track_ride_control_layout l = b;
    l.image = image;
    l.script_start = l.script_restart = l.script_activated = l.explosion = l.special_class = 0;
    u32 gap = 0;  // the lengths of the left-out routines passed so far
    for (u32 k = 0; k < std::size(code); ++k) {
        bool out = false;
        for (track_ride_control_routine r : left_out) out = out || r == code[k];
        l.*code[k] = out ? 0 : s.code_at(b.*code[k]) - gap;
        if (out && k + 1 < std::size(code)) gap += b.*code[k + 1] - b.*code[k];
    }
    return l;
}
inline constexpr track_ride_control_layout track_ride_control_in_tovak4b =
    track_ride_control_moved(tovak4b_image, {.code = -0xd70},
                             {&track_ride_control_layout::sound_start, &track_ride_control_layout::sound_end});
static_assert(track_ride_control_layout_fits(track_ride_control_in_tovak1) &&
              track_ride_control_layout_fits(track_ride_control_in_tovak4b));

#define QEL_TRACK_RIDE_CONTROL_CALLBACKS(ov)                                                                     \
    GUEST_OVERLAY_DECLARE(ov, track_ride_control_in_##ov.sound_stop, track_ride_sound_stop_##ov, () -> void);    \
    GUEST_OVERLAY_DECLARE(ov, track_ride_control_in_##ov.sound_update, track_ride_sound_update_##ov, () -> u32); \
    GUEST_OVERLAY_DECLARE(ov, track_ride_control_in_##ov.mounted_a, track_ride_mounted_a_##ov, () -> u32);       \
    GUEST_OVERLAY_DECLARE(ov, track_ride_control_in_##ov.mounted_b, track_ride_mounted_b_##ov, () -> u32);       \
    GUEST_OVERLAY_DECLARE(ov, track_ride_control_in_##ov.item_signal, track_ride_item_signal_##ov, () -> void);  \
    GUEST_OVERLAY_DECLARE(ov, track_ride_control_in_##ov.player_move, track_ride_player_move_##ov, () -> void);
QEL_TRACK_RIDE_CONTROL_CALLBACKS(tovak1)
QEL_TRACK_RIDE_CONTROL_CALLBACKS(tovak4b)
#undef QEL_TRACK_RIDE_CONTROL_CALLBACKS
GUEST_OVERLAY_DECLARE(tovak1, 0x57c8, track_ride_message_tovak1,
                      (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x58bc, track_ride_control_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x5c50, track_ride_sound_start_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x5dac, track_ride_sound_end_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x5f24, track_ride_explode_tovak1, () -> void);

// An image's rows.
#define QEL_TRACK_RIDE_CONTROL_CALLBACK_ROWS(ov)                                                      \
    track_ride_sound_stop_##ov::offset, track_ride_sound_update_##ov::offset,                         \
        track_ride_mounted_a_##ov::offset, track_ride_mounted_b_##ov::offset,                         \
        track_ride_item_signal_##ov::offset, track_ride_player_move_##ov::offset
#define QEL_TRACK_RIDE_CONTROL_TOVAK1_ROWS                                                            \
    track_ride_message_tovak1::offset, track_ride_control_setup_tovak1::offset,                       \
        track_ride_sound_start_tovak1::offset, track_ride_sound_end_tovak1::offset,                   \
        track_ride_explode_tovak1::offset, QEL_TRACK_RIDE_CONTROL_CALLBACK_ROWS(tovak1)

// The bodies.
u32 track_ride_control_message(guest_context& ctx, const track_ride_control_layout& l, const entity_record& entity,
                               u32 object, s32 message, u32 argument);
void track_ride_control_setup(guest_context& ctx, const track_ride_control_layout& l);
void track_ride_sound_stop(guest_context& ctx);
void track_ride_sound_start(guest_context& ctx);
u32 track_ride_sound_update(guest_context& ctx);
u32 track_ride_mounted(guest_context& ctx);
void track_ride_item_signal(guest_context& ctx);
void track_ride_player_move(guest_context& ctx);
void track_ride_explode(guest_context& ctx, const track_ride_control_layout& l);

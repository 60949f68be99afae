// Levels 4d, 4e and 5a: the script heads at the start of their code images
// (the set-up routines the level definitions, area hooks and cutscene steps
// name) and their level event scripts, which run as guest tasks. Nothing in
// the images calls them.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

// ---- tovak4d ---------------------------------------------------------------------

GUEST_OVERLAY_DECLARE(tovak4d, 0x444, tovak4d_default_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak4d, 0x468, tovak4d_block_setup, () -> void);
// Each of the three images has its own letterbox_call at its own offset (0x4bc here, 0x714 in
// tovak4e, 0x11fc in tovak5a). An offset means something only within its image, hence the suffix
// in the name.
GUEST_OVERLAY_DECLARE(tovak4d, 0x4bc, letterbox_call_tovak4d, () -> void);
GUEST_OVERLAY_DECLARE(tovak4d, 0x4dc, area_resources_load_tovak4d, () -> void);
GUEST_OVERLAY_DECLARE(tovak4d, 0x530, area_resources_release_tovak4d, () -> void);
// The scripts take their event slot as an argument, while the set-up routines above take none, so
// the two kinds can't be called through the same signature.
GUEST_OVERLAY_DECLARE(tovak4d, 0x584, tovak4d_script_a, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak4d, 0x740, tovak4d_script_b, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4d, 0x8bc, tovak4d_script_c, (level_event_slot slot) -> void);

// Expands to bare offsets with commas between them and none at the end, so the place that uses it
// supplies the brackets and any further comma. A routine declared above is not in the list until
// it is added here by hand.
#define QEL_TOVAK4D_HEAD_ROWS                                                                              \
    tovak4d_default_setup::offset, tovak4d_block_setup::offset, letterbox_call_tovak4d::offset,             \
        area_resources_load_tovak4d::offset, area_resources_release_tovak4d::offset, tovak4d_script_a::offset, \
        tovak4d_script_b::offset, tovak4d_script_c::offset

namespace tovak4d_data {
// Four words from 0xc end at 0x1c, exactly where script_c_cases begins, so a longer copy would run
// into the case table.
constexpr u32 scene_block = 0xc;          // four words copied for scene_setup
constexpr u32 script_c_cases = 0x1c;      // five stage entries of script C
// Image offsets of code inside script C, which starts at 0x8bc. They run in stage order, matching
// the five table entries by index. An offset has to go through the image's address() before it can
// be compared with a guest address.
constexpr u32 script_c_stage[5] = {0x904, 0x974, 0x9f0, 0xa50, 0xa80};
constexpr u32 resource_sets[2] = {0xe754, 0xeab4};
constexpr u32 first_scene = 0xf184, second_scene = 0xf404;
constexpr u32 music_owner = 0xf7b4;       // 0 none, 1 script A, 2 script B set the music request
}  // namespace tovak4d_data
// Checks at compile time that the data lies inside the image, with the number of words where there
// is more than one. music_owner has the highest offset in the group, so a wrong image size shows
// up there first.
static_assert(image_fits<u32>(tovak4d_image, tovak4d_data::scene_block, 4) &&
              image_fits<u32>(tovak4d_image, tovak4d_data::script_c_cases, 5) &&
              image_fits<u32>(tovak4d_image, tovak4d_data::music_owner) &&
              image_fits<u32>(tovak4d_image, tovak4d_data::second_scene));

// ---- tovak4e ---------------------------------------------------------------------

GUEST_OVERLAY_DECLARE(tovak4e, 0x488, tovak4e_slot_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x554, tovak4e_view_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x64c, tovak4e_slot_setup_alt, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x714, letterbox_call_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x734, tovak4e_gift_once, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x78c, tovak4e_sequence_script, (level_event_slot slot) -> void);  // a guest task

// Kept in the same order as the declarations above, which is also the order of rising offsets.
#define QEL_TOVAK4E_HEAD_ROWS                                                                               \
    tovak4e_slot_setup::offset, tovak4e_view_setup::offset, tovak4e_slot_setup_alt::offset,                 \
        letterbox_call_tovak4e::offset, tovak4e_gift_once::offset, tovak4e_sequence_script::offset

namespace tovak4e_data {
// The face data starts 16 bytes after the block (0x12294 + 0x10 = 0x122a4). The view pair and the
// alt pair below are spaced the same way, so in each pair the first item has room for four words.
constexpr u32 slot_scene_block = 0x12294, slot_face = 0x122a4;
constexpr u32 view_point = 0x122c4, view_face = 0x122d4;
constexpr u32 alt_bind_place = 0x12aa4, alt_face = 0x12ab4;
constexpr u32 gift_scene = 0x12a58;
// The four definitions lie back to back: 0x12148 + 28 = 0x12164, and so on up to 0x1219c. The
// offsets are written out, so a changed definition size would not move them.
constexpr u32 sounds[4] = {0x12148, 0x12164, 0x12180, 0x1219c};  // 28-byte sound definitions
constexpr u32 sequence_sound = 0x132ec;                           // held_sound
}  // namespace tovak4e_data
// sequence_sound is the highest offset of the group. alt_face is checked for four words, that is
// up to 0x12ac4, and not just for its first.
static_assert(image_fits<u32>(tovak4e_image, tovak4e_data::sequence_sound) &&
              image_fits<u32>(tovak4e_image, tovak4e_data::alt_face, 4));

// ---- tovak5a ---------------------------------------------------------------------

GUEST_OVERLAY_DECLARE(tovak5a, 0xb1c, tovak5a_cast_setup_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xb90, tovak5a_cast_release_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xc44, tovak5a_cast_setup_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xd34, tovak5a_actor6_script_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xd9c, tovak5a_cast_setup_c, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xdf0, tovak5a_cast_release_c, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xe78, tovak5a_cast_setup_d, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xf14, tovak5a_cast_release_d, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0xf94, tovak5a_player_slot_setup, () -> void);
// Declared with a u32 result, as music_45_tovak5a is; the other tovak5a routines here return
// nothing.
GUEST_OVERLAY_DECLARE(tovak5a, 0xfc8, music_44_tovak5a, () -> u32);
GUEST_OVERLAY_DECLARE(tovak5a, 0xfd8, tovak5a_cast_setup_e, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x10ac, tovak5a_cast_release_e, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x1120, tovak5a_cast_setup_f, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x11fc, letterbox_call_tovak5a, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x121c, tovak5a_pickups_grant, () -> void);
// The three drain routines take no arguments and return nothing. What they share is the drain
// state in the image's own data, from drain_gauge to drain_sound, so it outlasts a single call.
GUEST_OVERLAY_DECLARE(tovak5a, 0x125c, tovak5a_drain_sound_stop, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x129c, tovak5a_drain_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x14a0, tovak5a_drain_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x1548, stream_stop_call_tovak5a_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x1568, tovak5a_cutscene_once, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x15c4, music_45_tovak5a, () -> u32);
GUEST_OVERLAY_DECLARE(tovak5a, 0x15d4, tovak5a_music_shuffle_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x161c, tovak5a_music_shuffle_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x16ac, stream_stop_call_tovak5a_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x16cc, stream_stop_call_tovak5a_c, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x16ec, tovak5a_area_resources_load, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x1790, tovak5a_area_resources_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x2920, tovak5a_script_a, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak5a, 0x2d20, tovak5a_script_b, (level_event_slot slot) -> void);

// Lists the tovak5a routines in declaration order, from the cast set-ups to the two event scripts.
#define QEL_TOVAK5A_HEAD_ROWS                                                                                 \
    tovak5a_cast_setup_a::offset, tovak5a_cast_release_a::offset, tovak5a_cast_setup_b::offset,               \
        tovak5a_actor6_script_start::offset, tovak5a_cast_setup_c::offset, tovak5a_cast_release_c::offset,    \
        tovak5a_cast_setup_d::offset, tovak5a_cast_release_d::offset, tovak5a_player_slot_setup::offset,      \
        music_44_tovak5a::offset, tovak5a_cast_setup_e::offset, tovak5a_cast_release_e::offset,               \
        tovak5a_cast_setup_f::offset, letterbox_call_tovak5a::offset, tovak5a_pickups_grant::offset,          \
        tovak5a_drain_sound_stop::offset, tovak5a_drain_update::offset, tovak5a_drain_start::offset,          \
        stream_stop_call_tovak5a_a::offset, tovak5a_cutscene_once::offset, music_45_tovak5a::offset,          \
        tovak5a_music_shuffle_start::offset, tovak5a_music_shuffle_update::offset,                            \
        stream_stop_call_tovak5a_b::offset, stream_stop_call_tovak5a_c::offset,                               \
        tovak5a_area_resources_load::offset, tovak5a_area_resources_release::offset, tovak5a_script_a::offset, \
        tovak5a_script_b::offset

namespace tovak5a_data {
// The blocks at the front of the image touch: four words from 0xc end at 0x1c, where scene_block
// starts, and its four words end at 0x2c, where load_cases starts.
constexpr u32 point_block = 0xc;    // four words copied for scene_point_apply
constexpr u32 scene_block = 0x1c;   // four words copied for scene_setup
// Five words from 0x2c end at 0x40, so one word lies between the two tables. They can't be read as
// a single table of ten.
constexpr u32 load_cases = 0x2c, release_cases = 0x44;  // five case entries each
// Case labels inside tovak5a_area_resources_load (0x16ec), 20 bytes apart. The release labels
// below have the same spacing inside the release routine at 0x1790. Both lists have five entries,
// as resource_sets does.
constexpr u32 load_case[5] = {0x1724, 0x1738, 0x174c, 0x1760, 0x1774};
constexpr u32 release_case[5] = {0x17c8, 0x17dc, 0x17f0, 0x1804, 0x1818};
// Script A's eight words end at 0x98 + 32 = 0xb8, where script B's table begins. An index of 8
// into the first would therefore read script B's first entry, so the stage needs a bound before
// the lookup.
constexpr u32 script_a_cases = 0x98, script_b_cases = 0xb8;  // eight and six stage entries
// Offsets within script A (0x2920 up to 0x2d20), by stage number. Those in script_b_stage lie in
// script B in the same way, and each list has as many entries as its case table.
constexpr u32 script_a_stage[8] = {0x2978, 0x29d4, 0x2a0c, 0x2ab4, 0x2b1c, 0x2b88, 0x2bcc, 0x2bf4};
constexpr u32 script_b_stage[6] = {0x2d6c, 0x2dd0, 0x2e34, 0x2ec4, 0x2fa4, 0x303c};
// The drain: gauge value (level >> 4), level, u16 step, sound handle; the
// music shuffle's u16 countdown.
constexpr u32 drain_gauge = 0x1f084, drain_level = 0x1f088, drain_step = 0x1f08c, drain_sound = 0x1f090;
// Sits in the word after drain_sound but is only 16 bits wide, like drain_step. A 32-bit access
// would also touch the two bytes that follow it.
constexpr u32 shuffle_countdown = 0x1f094;
constexpr u32 drain_sound_definition = 0x208f0;
constexpr u32 resource_sets[5] = {0x207c0, 0x20944, 0x20c78, 0x20f58, 0x21278};
// Cast records: a 16-byte position block, then a 16-byte face point.
constexpr u32 cast_a = 0x1f0b0, cast_b = 0x1f2d4, cast_c = 0x1f828, cast_d = 0x1f924;
// The face point of a cast record is at its offset plus face_half: for cast_b, 0x1f2d4 + 16 =
// 0x1f2e4. The record ends at 0x1f2f4, 32 bytes from its start.
constexpr u32 cast_size = 32, face_half = 16;
constexpr u32 drain_scene = 0x1f24c, once_scene = 0x1fbf0;
constexpr u32 release_a_scripts[2] = {0x24080, 0x240dc};  // objects 1 and 6
constexpr u32 release_c_script = 0x244dc;                 // object 6
constexpr u32 release_d_scripts[2] = {0x244f4, 0x2450c};  // objects 6 and 1
constexpr u32 actor6_script = 0x29630;
// The event scripts' data.
constexpr u32 lookout_scripts[2] = {0x2334c, 0x233c4};
// The highest offset in the tovak5a group. The check below covers twelve words from here, up to
// 0x2b604.
constexpr u32 exit_point = 0x2b5d4;  // interact_point
constexpr u32 exit_scene = 0x2038c, script_b_scenes[2] = {0x1fe84, 0x2022c};
}  // namespace tovak5a_data
// resource_sets rises in order, so checking its last element covers the starts of the other four.
// Likewise script_b_cases lies after the other case tables, and its six words end at 0xd0.
static_assert(image_fits<u32>(tovak5a_image, tovak5a_data::script_b_cases, 6) &&
              image_fits<u32>(tovak5a_image, tovak5a_data::resource_sets[4]) &&
              image_fits<u32>(tovak5a_image, tovak5a_data::exit_point, 12) &&
              image_fits<u32>(tovak5a_image, tovak5a_data::actor6_script));

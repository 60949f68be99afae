// The rotating machine and the ring mesh builder.
//
// The machine is a level object whose model has five parts driven every
// frame: part 1 turns about its vertical axis (after a target, with a lag, or
// at a set rate), parts 2 and 3 open and close together by one extension
// value, part 4 spins three slowing turns when asked. A mesh instance rides on
// part 1 coloured by one of three colour ramps. It hides while its map cell is
// not drawn, keeps a motor sound with a rising and falling pitch, plays hit
// sounds by the damage class of a hit and answers messages; its actor script
// and level code steer it through the actor record and small operations.
// Five level images carry it; one body per routine over an image's layout
// record, thin rows per image.
//
// The ring builder fills a block of module data with a small cone-shaped mesh
// (an apex, three rings of points and ten faces); it is linked with the
// machine and, over other data blocks, into several images, some twice.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/rotating_gte_object/rotator_block.h"
#include "game/records/colour_keys.h"
#include "game/records/entity_record.h"
#include "game/records/object_event.h"

namespace rotator {
// Distances of the routines from the per-frame update.
constexpr u32 setup_at = 0x43c, release_at = 0x5e4, cell_and_motor_at = 0x66c, message_at = 0x950,
              colour_mode_set_at = 0xa60, value_set_at = 0xa78, value_get_at = 0xa90, nearest_point_at = 0xab0,
              hum_start_at = 0xb80, event_at = 0xbd4;
constexpr u32 model_entry = 114;           // archive entry of the model
constexpr u32 turned_part = 1, opened_part = 2, opening_part = 3, spun_part = 4;
constexpr u32 mesh_offset_point = 4572;    // model point data: the mesh's offset on part 1
constexpr s16 mesh_scale = 3328;
constexpr u32 phase_mask = 0x7f;
constexpr s32 target_lag = 128;            // frames back of the target's position history
// Extension and spin.
constexpr s32 extension_step = 22;
constexpr u32 extension_reached = 0x80000, spin_request = 0x800000;  // flags E
constexpr s32 spin_numerator = 0x2aa000, spin_base = 4096, spin_end = 12288;
// Colour modes: the ramp each takes its table from.
constexpr u32 colour_mode_count = 3;
// Visibility.
constexpr u32 skeleton_hidden = 0x21, flags_d_hidden = 0x10001, mesh_hidden = 0x1;
constexpr u8 cell_visible = 0x1;
// Sounds.
constexpr u32 motor_sound = 80, hum_sound = 81, hit_sound_b = 84, hit_sound_a = 86;
constexpr u32 motor_rising = 8;           // the drive state that raises the pitch
constexpr u32 pitch_low = 7168, pitch_high = 8192, pitch_rise = 32, pitch_fall = 64;
constexpr u32 hit_sound_gap = 5;          // frames after one sound 86 before the next can play
// Messages.
constexpr s32 msg_signal_0 = 0, msg_signal_1 = 1, msg_unspawn = 2, msg_unspawn_absent = 3;
constexpr u32 entity_spawned = 0x1, entity_cleared = 0x41;
constexpr u32 zones_changed = 0x1;        // object manager flags
// Events: hits whose damage class lies in 3..18 choose a case of the table.
constexpr u32 first_hit_kind = 3, hit_kind_count = 16;
constexpr u32 hit_ignored = 0x8;          // event +20
enum class hit_case { sound_a, sound_b, silent };
constexpr u32 hit_case_count = 3;
// The point list of rotator_nearest_point ends before an entry with a negative
// w; a list that never ends is cut here.
constexpr u32 point_list_limit = 4096;
}  // namespace rotator

// The main executable's three colour ramps of the mesh (colour_keys records).
GUEST_GLOBAL(colour_keys, rotator_ramp_mode_2, 0x800dbb50);
GUEST_GLOBAL(colour_keys, rotator_ramp_mode_1, 0x800dbb84);
GUEST_GLOBAL(colour_keys, rotator_ramp_mode_0, 0x800dbbb8);

// One image's copy of the machine.
struct rotator_layout {
    image_ref image;
    u32 update;                               // the other routines follow at rotator::*_at
    u32 mesh_asset;                           // data: the mesh on part 1
    u32 hit_kinds;                            // data: 16 code words, by damage class - 3
    u32 hit_cases[rotator::hit_case_count];   // code offsets of the event handler's cases, 0 not known
    constexpr u32 at(u32 distance) const { return update + distance; }
};

constexpr bool rotator_layout_fits(const rotator_layout& l) {
    return l.update % 4 == 0 && l.update + rotator::event_at < l.image.size && image_fits<u32>(l.image, l.mesh_asset) &&
           image_fits<u32>(l.image, l.hit_kinds, rotator::hit_kind_count);
}

// image, update, mesh asset, hit-kind table. No image's event cases are known:
// the event handler keeps running from the image (it has no row).
#define QEL_ROTATOR_IMAGES(X)                       \
    X(tovak1, 0x1a174, 0x2eb38, 0xc74)             \
    X(tovak2b, 0xc70c, 0x1c928, 0x6fc)             \
    X(tovak2d, 0xd84, 0x4e74, 0xec)                \
    X(tovak4d, 0xc110, 0x138f0, 0x2d0)             \
    X(ti, 0x25be0, 0x3c254, 0xc3c)

#define QEL_ROTATOR_DECLARE(ov, first, asset, kinds)                                                          \
    inline constexpr rotator_layout rotator_in_##ov{ov##_image, first, asset, kinds, {0, 0, 0}};             \
    static_assert(rotator_layout_fits(rotator_in_##ov));                                                      \
    GUEST_OVERLAY_DECLARE(ov, first, rotator_update_##ov, () -> void);                                        \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::setup_at, rotator_setup_##ov, () -> void);                     \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::release_at, rotator_release_##ov, () -> void);                 \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::cell_and_motor_at, rotator_cell_and_motor_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::message_at, rotator_message_##ov,                              \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);             \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::colour_mode_set_at, rotator_colour_mode_set_##ov,              \
                          (u32 mode) -> void);                                                                \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::value_set_at, rotator_value_set_##ov, (u32 value) -> void);    \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::value_get_at, rotator_value_get_##ov, () -> u32);              \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::nearest_point_at, rotator_nearest_point_##ov,                  \
                          (u32 points) -> u32);                                                               \
    GUEST_OVERLAY_DECLARE(ov, first + rotator::hum_start_at, rotator_hum_start_##ov, () -> void);
QEL_ROTATOR_IMAGES(QEL_ROTATOR_DECLARE)
#undef QEL_ROTATOR_DECLARE

// An image's rows, ascending (the ring builder's row of the image lies
// between the per-frame visibility and the message handler).
#define QEL_ROTATOR_ROWS(ov)                                                                                \
    rotator_update_##ov::offset, rotator_setup_##ov::offset, rotator_release_##ov::offset,                  \
        rotator_cell_and_motor_##ov::offset, rotator_message_##ov::offset, rotator_colour_mode_set_##ov::offset, \
        rotator_value_set_##ov::offset, rotator_value_get_##ov::offset, rotator_nearest_point_##ov::offset,  \
        rotator_hum_start_##ov::offset

// The one body of each routine, over an image's layout.
void rotator_update(guest_context& ctx, const rotator_layout& l);
void rotator_setup(guest_context& ctx, const rotator_layout& l);
void rotator_release(guest_context& ctx, const rotator_layout& l);
void rotator_cell_and_motor(guest_context& ctx, const rotator_layout& l);
u32 rotator_message(guest_context& ctx, const rotator_layout& l, const entity_record& entity, u32 object,
                    s32 message);
void rotator_colour_mode_set(guest_context& ctx, const rotator_layout& l, u32 mode);
void rotator_value_set(guest_context& ctx, const rotator_layout& l, u32 value);
u32 rotator_value_get(guest_context& ctx, const rotator_layout& l);
u32 rotator_nearest_point(guest_context& ctx, const rotator_layout& l, u32 points);
void rotator_hum_start(guest_context& ctx, const rotator_layout& l);
// The event handler: a hit's damage class picks a case through the image's
// table; a word that names none of the layout's cases runs as the image's
// code from there (which ends the handler) and the body returns.
void rotator_event(guest_context& ctx, const rotator_layout& l, const object_event& e);

// ---- The ring mesh builder -------------------------------------------------------

namespace ring_mesh {
constexpr u32 point_count = 14, face_block_at = 112;  // the face block follows point 13
constexpr u32 built_faces = 7, own_faces = 3;
constexpr u32 face_bytes = (built_faces + own_faces) * 32;
constexpr s16 rim_radius = 2048, rim_centre = 4096, inner_radius = 1536, inner_centre = 2048;
constexpr u32 rim_points = 7, inner_points = 3;
constexpr u32 inner_turn = 455;
constexpr u32 rim_first = 1, inner_a_first = 8, inner_b_first = 11;
constexpr u32 triangle = 3, no_colour = 0xffffffff;
}  // namespace ring_mesh
static_assert(ring_mesh::face_block_at == ring_mesh::point_count * 8, "the face block follows point 13");

// One copy of the builder: its routine and its point block.
struct ring_mesh_layout {
    image_ref image;
    u32 routine;
    u32 points;
    constexpr u32 faces() const { return points + ring_mesh::face_block_at; }
};

constexpr bool ring_mesh_layout_fits(const ring_mesh_layout& l) {
    return l.routine % 4 == 0 && l.routine < l.image.size && image_fits<u32>(l.image, l.points) &&
           image_fits<u32>(l.image, l.faces(), ring_mesh::face_bytes / 4);
}

// image, row name, routine, point block.
#define QEL_RING_MESH_COPIES(X)                         \
    X(tovak1, ring_mesh_build_tovak1, 0x1a970, 0x31fbc)    \
    X(tovak2b, ring_mesh_build_tovak2b, 0xcf08, 0x20a80)   \
    X(tovak2b, ring_mesh_build_tovak2b_b, 0xe054, 0x20d70) \
    X(tovak2d, ring_mesh_build_tovak2d, 0x1580, 0x645c)    \
    X(tovak2d, ring_mesh_build_tovak2d_b, 0x26cc, 0x674c)  \
    X(tovak3a, ring_mesh_build_tovak3a, 0xa164, 0x12910)   \
    X(tovak4a, ring_mesh_build_tovak4a, 0x7dc0, 0x11cd4)   \
    X(tovak4c, ring_mesh_build_tovak4c, 0x1702c, 0x260e4)  \
    X(tovak4d, ring_mesh_build_tovak4d, 0xc90c, 0x164ec)   \
    X(ti, ring_mesh_build_ti, 0x263dc, 0x41a90)            \
    X(ti, ring_mesh_build_ti_b, 0x28838, 0x420b8)

#define QEL_RING_MESH_DECLARE(ov, name, routine, block)                                  \
    inline constexpr ring_mesh_layout name##_layout{ov##_image, routine, block};         \
    static_assert(ring_mesh_layout_fits(name##_layout));                                 \
    GUEST_OVERLAY_DECLARE(ov, routine, name, () -> void);
QEL_RING_MESH_COPIES(QEL_RING_MESH_DECLARE)
#undef QEL_RING_MESH_DECLARE

void ring_mesh_build(guest_context& ctx, const ring_mesh_layout& l);

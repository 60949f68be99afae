// Level 2c's link panel, rotor and linked fixture, and the cone mesh tables
// (`ring_maker_a`, linked first here). The panel is a usable mesh that names
// one object; the rotor spins its model part 1 about the vertical axis in
// one of four speed modes, bobs with a phase its actor record holds and
// drives the rate of its looping sound; the fixture links itself to the
// objects of types 99 and 64 its level references lead to and carries a mesh
// at a point of its model. Class descriptors and image data reach them all.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak2c, 0x10490, link_panel_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x10510, link_panel_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x10550, link_panel_used, () -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0x10570, link_panel_message,
                      (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1059c, rotor_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x106c4, rotor_message,
                      (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0x10740, rotor_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x109b0, linked_fixture_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x11780, cone_mesh_tables_build, () -> void);

#define QEL_LINK_PANEL_ROWS                                                                               \
    link_panel_create::offset, link_panel_cleanup::offset, link_panel_used::offset,                      \
        link_panel_message::offset, rotor_create::offset, rotor_message::offset, rotor_update::offset, \
        linked_fixture_create::offset, cone_mesh_tables_build::offset

namespace link_panel {
constexpr u32 panel_mesh = 0x1987c, fixture_mesh = 0x19bac;  // mesh assets
constexpr u32 panel_flags_e = 0x2000000;                      // message 0 (panel and rotor)
constexpr u32 off_flags_a = 0x10, off_flags_e = 0x4000000;    // rotor message 1
// Actor registers: the panel's link (+80); the rotor's speed mode (+84) and
// links (+88, +92); the fixture's links sit in the script answers (+104, +108)
// and the rotor's bob phase in the second of them.
constexpr u32 panel_link_reg = 0, rotor_mode_reg = 1, rotor_link_a_reg = 2, rotor_link_b_reg = 3;
constexpr u32 rotor_archive_entry = 328;
constexpr u32 spin_part = 1, part_spin_bit = 0x8;
constexpr s32 speed_step = 0xc000, cruise_speed = 0x40000;
constexpr u32 brake_numerator = 0xc0000, rate_numerator = 4096;
constexpr u32 brake_per_unit = 30, brake_bias = 16;  // divisor: entity word +52 x 30 (+ 16)
constexpr u32 phase_mask = 31, phase_step = 128;
constexpr s32 bob_scale = 95;
constexpr u32 fixture_ref_mask = 2, fixture_types[2] = {99, 64};
constexpr u32 fixture_point = 660;  // byte offset in the model's point array
constexpr u16 fixture_body_bit = 0x8000, fixture_prim_bits = 0x48;
}  // namespace link_panel

namespace ring_maker_a {
constexpr u32 vertices = 0x1c500, faces = 0x1c570;  // 14 vertices of 8 bytes; 10 faces of 32
constexpr u32 vertex_count = 14, face_count = 10;
constexpr u32 small_ring_points = 3, joint_faces = 3;
constexpr s16 small_radius = 1536, small_centre_z = 2048, large_radius = 2048, large_centre_z = 4096;
constexpr u32 turn = 455;         // the second small ring against the first
constexpr u32 joint_kind = 3;     // face word +0 of the three joining faces
constexpr u32 first_joint = 7, first_ring_a = 8, first_ring_b = 11;
}  // namespace ring_maker_a
static_assert(image_fits<u32>(tovak2c_image, link_panel::fixture_mesh) &&
              image_fits<u32>(tovak2c_image, ring_maker_a::faces, ring_maker_a::face_count * 8));

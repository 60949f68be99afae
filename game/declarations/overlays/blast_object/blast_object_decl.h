// The blast object: a stationary trap that arms when the player comes within
// 200 units, counts down with beeps and blows up (or at once when the player
// steps off it), with a shared effect of a rising cloud, a flash and two
// growing ring meshes. Linked into tovak3e, tovak4c and ti with the same code;
// ti carries a second copy of the cleanup. One body per routine over an
// image's layout record, thin rows per image.
#pragma once
#include "game/declarations/overlays/blast_object/blast_slot.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"

// Main-executable code without a native body (run in the interpreter): the
// level script entry the countdown calls at its last fade step.
GUEST_IMPORT(0x8009729c, level_script_entry, (u32 argument) -> void, disc_code);

namespace blast_object {
// Distances of the routines from the create routine.
constexpr u32 update_at = 0x80, release_at = 0x33c, colour_cycle_at = 0x384, hit_at = 0x3ac, effect_step_at = 0x5c4,
              rings_build_at = 0x984;

// Squared ground distances.
constexpr u32 stepped_on_range = 10000, arming_range = 40000, damage_range = 3999999;
constexpr s32 arm_frames = 30;          // countdown at arming, and the fade-in's frames
constexpr s32 spent = -91;              // countdown once run out or frozen
constexpr s32 count_floor = -90;        // the last counted value
constexpr s32 beep_bias = 90;           // beep delay = (countdown + 90) >> 3
constexpr s32 pitch_base = 7424, pitch_per_frame = 5;
constexpr s16 faded_out = 4096;
constexpr s16 band_idle = 0, band_armed = 32, band_stepped_on = 64;
constexpr u16 cycle_mask = 31;          // the running colour cycle below the band
constexpr s16 depth_bias = -10;
constexpr u32 warning_sound = 246, arming_beep = 244, count_beep = 245, hit_sound = 243, flash_sound = 247;
constexpr u32 cloud_hidden = 0x1, cloud_done = 0x200000;
constexpr u32 slot_count = 3;

// Effect frames.
constexpr s32 rise_last = 11, flash_frame = 12, fade_last = 29, release_frame = 31;
constexpr s32 rise_height = 240;
constexpr s32 fade_frames = 18;
constexpr s32 scale_full = 4096;
constexpr u32 spin_per_frame_shift = 5;  // angle = (frame << 5) & 0xfe0
constexpr u32 spin_mask = 0xfe0;
constexpr u32 shake_on = 1;
constexpr s32 shake_amplitude = 50, shake_frames = 15;
constexpr u32 rumble_number = 22;
// The player's hit: two points present, info 6, class 6 amount 300, knock-back 5 at 1280.
constexpr u32 hit_message_flags = 1;
constexpr u16 hit_info = 6, hit_damage = 0x612c, hit_knock_strength = 1280;
constexpr u8 hit_knock_back = 5;

// Ring geometry: vertex and primitive records are 8 and 32 bytes.
constexpr u32 vertex_size = 8, primitive_size = 32;
constexpr s16 ring_a_points = 11, ring_b_points = 7;
constexpr s16 ring_a_radius = 2000, ring_a_outer_radius = 2200;
constexpr s16 ring_b0_radius = 1500, ring_b1_radius = 1300, ring_b2_radius = 1700;
constexpr s16 ring_a_height = 200;
constexpr u32 fan_apex = 33;
constexpr u8 ring_b_draw_mode = 1;
}  // namespace blast_object

// One image's copy of the blast object and its ring geometry.
struct blast_object_layout {
    image_ref image;
    u32 create;  // the other routines follow at blast_object::*_at
    u32 model_asset;
    u32 slot_counter;   // s32: the slot used last, negative until the effect sets are made
    u32 flash_fade;     // screen-fade descriptor of the flash
    u32 cloud_template; // particle template of the rising cloud
    u32 ring_asset_a, ring_asset_b;
    u32 vertices_a, primitives_a, vertices_b, primitives_b;
    u32 slots;          // three blast_slot records
    constexpr u32 at(u32 distance) const { return create + distance; }
    blast_slot slot(guest_context& ctx, u32 n) const {
        return blast_slot(ctx, image.address(slots) + blast_slot::record_size * n);
    }
};

template <const blast_object_layout& L>
constexpr bool blast_object_layout_fits() {
    return L.create % 4 == 0 && L.at(blast_object::rings_build_at) < L.image.size &&
           image_fits<u32>(L.image, L.model_asset) && image_fits<s32>(L.image, L.slot_counter) &&
           image_fits<u32>(L.image, L.flash_fade) && image_fits<u32>(L.image, L.cloud_template) &&
           image_fits<u32>(L.image, L.ring_asset_a) && image_fits<u32>(L.image, L.ring_asset_b) &&
           image_fits<u32>(L.image, L.vertices_a, 46 * 2) && image_fits<u32>(L.image, L.primitives_a, 44 * 8) &&
           image_fits<u32>(L.image, L.vertices_b, 22 * 2) && image_fits<u32>(L.image, L.primitives_b, 14 * 8) &&
           image_fits<blast_slot>(L.image, L.slots, blast_object::slot_count);
}

// The copy in tovak3e: the base row the other images' rows derive from.
inline constexpr blast_object_layout blast_object_base{
    .image = tovak3e_image,
    .create = 0xd178,
    .model_asset = 0x17694, .slot_counter = 0x176c4, .flash_fade = 0x17800, .cloud_template = 0x1773c,
    .ring_asset_a = 0x17794, .ring_asset_b = 0x177d0,
    .vertices_a = 0x18d1c, .primitives_a = 0x18e8c, .vertices_b = 0x1998c, .primitives_b = 0x19a3c,
    .slots = 0x19dbc};

// An image's row: the base row moved; the mesh tables and the slots lie
// past the module's data.
constexpr blast_object_layout blast_object_moved(const image_ref& image, const image_shift& s) {
    const blast_object_layout& b = blast_object_base;
    return {.image = image,
            .create = s.code_at(b.create),
            .model_asset = s.data_at(b.model_asset),
            .slot_counter = s.data_at(b.slot_counter),
            .flash_fade = s.data_at(b.flash_fade),
            .cloud_template = s.data_at(b.cloud_template),
            .ring_asset_a = s.data_at(b.ring_asset_a),
            .ring_asset_b = s.data_at(b.ring_asset_b),
            .vertices_a = s.late_data_at(b.vertices_a),
            .primitives_a = s.late_data_at(b.primitives_a),
            .vertices_b = s.late_data_at(b.vertices_b),
            .primitives_b = s.late_data_at(b.primitives_b),
            .slots = s.late_data_at(b.slots)};
}

// Per image: its shifts from tovak3e.
#define QEL_BLAST_OBJECT_IMAGES(X)                                  \
    X(tovak3e)                                                      \
    X(tovak4c, .code = 0x7264, .data = 0xadd4, .late_data = 0xbe68) \
    X(ti, .code = 0x17d74, .data = 0x249f8, .late_data = 0x27b4c)

#define QEL_BLAST_OBJECT_LAYOUT(ov, ...)                                                                       \
    inline constexpr blast_object_layout blast_object_in_##ov = blast_object_moved(ov##_image, {__VA_ARGS__}); \
    static_assert(blast_object_layout_fits<blast_object_in_##ov>());
QEL_BLAST_OBJECT_IMAGES(QEL_BLAST_OBJECT_LAYOUT)
#undef QEL_BLAST_OBJECT_LAYOUT

// ti's second copy of the cleanup.
constexpr u32 blast_object_release_ti_copy = 0x2b3e4;
static_assert(blast_object_release_ti_copy < ti_image.size);

#define QEL_BLAST_OBJECT_DECLARE(ov, ...)                                                                              \
    GUEST_OVERLAY_DECLARE(ov, blast_object_in_##ov.create, blast_object_create_##ov, () -> void);                      \
    GUEST_OVERLAY_DECLARE(ov, blast_object_in_##ov.at(blast_object::update_at), blast_object_update_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, blast_object_in_##ov.at(blast_object::release_at), blast_object_release_##ov,            \
                          () -> void);                                                                                 \
    GUEST_OVERLAY_DECLARE(ov, blast_object_in_##ov.at(blast_object::colour_cycle_at), blast_object_colour_cycle_##ov,  \
                          (mesh_instance model) -> void);                                                              \
    GUEST_OVERLAY_DECLARE(ov, blast_object_in_##ov.at(blast_object::hit_at), blast_hit_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, blast_object_in_##ov.at(blast_object::effect_step_at), blast_effect_step_##ov,           \
                          (blast_slot slot) -> void);                                                                  \
    GUEST_OVERLAY_DECLARE(ov, blast_object_in_##ov.at(blast_object::rings_build_at), blast_rings_build_##ov,           \
                          () -> void);
QEL_BLAST_OBJECT_IMAGES(QEL_BLAST_OBJECT_DECLARE)
#undef QEL_BLAST_OBJECT_DECLARE
GUEST_OVERLAY_DECLARE(ti, blast_object_release_ti_copy, blast_object_release_ti_b, () -> void);

// An image's rows of the blast object, ascending.
#define QEL_BLAST_OBJECT_ROWS(ov)                                                                              \
    blast_object_create_##ov::offset, blast_object_update_##ov::offset, blast_object_release_##ov::offset,     \
        blast_object_colour_cycle_##ov::offset, blast_hit_##ov::offset, blast_effect_step_##ov::offset,        \
        blast_rings_build_##ov::offset

// The one body of each routine.
void blast_object_create(guest_context& ctx, const blast_object_layout& l);
void blast_object_update(guest_context& ctx, const blast_object_layout& l);
void blast_object_release(guest_context& ctx, const blast_object_layout& l);
void blast_object_colour_cycle(guest_context& ctx, const mesh_instance& model);
void blast_hit(guest_context& ctx, const blast_object_layout& l);
void blast_effect_step(guest_context& ctx, const blast_object_layout& l, const blast_slot& slot);
void blast_rings_build(guest_context& ctx, const blast_object_layout& l);
// The sphere of rings another blast carries too: rings A, B and C of eleven
// points at radius 2000 (ring A's fourth values 1) joined by bands and a fan
// from vertex 33, then ring D at 2200, around `centre` (cleared by the caller;
// its y is moved to 200, -200 and back to 0 on the way).
void blast_sphere_rings_build(guest_context& ctx, const short_vector& centre, u32 vertices, u32 primitives);

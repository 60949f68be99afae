// The mounted gun's trail strip and the drift and fade update functions of
// its mesh instances, one body each over an image's layout.
#include "game/declarations/overlays/area3_classes/mounted_gun_meshes_decl.h"

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/records/colour_keys.h"
#include "game/records/drift_block.h"
#include "game/records/fade_block.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/model_instance.h"
#include "game/records/mounted_gun_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {


// The fade moves in whole steps of 136, which do not divide 4096. Climbing from 0, the first value
// that is no longer below fade_full is 4216 (31 steps), so users of the fade must accept a small
// overshoot.
constexpr s16 fade_step = 136, fade_full = 4096;
constexpr u16 fade_counter_period = 64;
constexpr s16 strip_depth_bias = -96, puff_depth_bias = -256;
// Two ribbons of three cross-sections with two vertices each. The indices in strip_quads and the
// fill loop at the end of trail_strip_build both rely on this count.
constexpr u16 strip_vertices = 12;
constexpr u8 strip_quad_kind = 12, strip_quad_flags = 1, strip_quad_page = 32;

// The four quads: corners, then the cross-section of each corner (0 newest).
constexpr u16 strip_quads[4][2][4] = {
    {{0, 1, 2, 3}, {0, 0, 1, 1}},
    {{2, 3, 4, 5}, {1, 1, 2, 2}},
    {{6, 7, 8, 9}, {0, 0, 1, 1}},
    {{8, 9, 10, 11}, {1, 1, 2, 2}},
};

// A point of the model data through model part 16's matrix (rotation, then
// translation) into a vertex.
void place_vertex(guest_context& ctx, const skeleton_record& skeleton, u32 point, const mesh_vertex& vertex) {
    // The bone's matrix is read and loaded on each call, so the result does not depend on what an
    // earlier call left in the GTE registers. Rotation, translation and the input vector must all
    // be in place before the command runs, and its result is then read from the three IR registers
    // as 16-bit coordinates.
    const gte_matrix m = bone_record(ctx, skeleton.bones() + bone_record::record_size * strip_part).world();
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    const short_vector p(ctx, skeleton.model_header() + point);
    gte_write_data(ctx, gte_vxy0, p.xy_word());
    gte_write_data(ctx, gte_vz0, p.z_word());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 3; ++i) vertex.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
}

}  // namespace

// Moves the instance by one step per call, by adding the drift block's step to the translation of
// its placement matrix. On a call that finds the countdown at zero it may also leave a puff
// behind. The layout is needed only for the puff's colour table, the one address here that differs
// between images.
void mesh_drift_update(guest_context& ctx, const mounted_gun_layout& image, const mesh_instance& m) {
    const drift_block u(ctx, m.extra_area());
    const gte_matrix placement(ctx, m.placement());
    for (u32 i = 0; i < 3; ++i) placement.set_t(i, placement.t(i) + u.step(i));
    // The test comes after the move, so the step is still applied on the call that creates the
    // puff.
    if (m.countdown() != 0 || u.puff_at_end() == 0) return;

    // The animation and the descriptor are the wall ring's own records, so these writes change
    // data that the ring also uses, and nothing here puts the old values back. They are made
    // before the create call, which is handed the descriptor.
    const mesh_anim_descriptor animation(ctx, wall_ring_animation);
    animation.set_fog_first(0);
    animation.set_scale_second(1024);
    mesh_descriptor(ctx, wall_ring_descriptor).set_duration(puff_duration_frames);
    const u32 at = call<mesh_instance_create>(ctx, wall_ring_descriptor, 0u);
    // Without an instance only the puff is lost. The drift itself has already been applied, so
    // returning here leaves the moving mesh in a consistent state.
    if (at == 0) {
        log_printf("mesh drift: no mesh instance for the puff, left out\n");
        return;
    }
    const mesh_instance puff(ctx, at);
    call<mesh_instance_use_hex_shape>(ctx, puff);
    // The layout gives the place of a word that holds the table's address, not the table itself,
    // hence the extra read.
    puff.set_colour_table(guest_read32(ctx, image.image.address(image.puff_colour_table)));
    puff.set_flags(puff.flags() | mesh_instance_bits::vertex_colours);
    call<mesh_instance_attach>(ctx, puff, main_view(ctx), 1);
    puff.set_depth_bias(puff_depth_bias);
    const gte_matrix puff_matrix(ctx, puff.placement());
    // The direction fills the matrix first and the translation is written afterwards, so the puff
    // ends up at puff_point whatever the call leaves in the translation.
    call<matrix_from_direction>(ctx, puff_matrix, u.puff_direction());
    for (u32 i = 0; i < 3; ++i) puff_matrix.set_t(i, u.puff_point(i));
}

// Steps the colour offset on each call, then moves the fade one way or the other according to the
// flag word that the fade block points to. The flag is read afresh each time, so setting it midway
// turns the fade round from its current value.
void mesh_fade_update(guest_context& ctx, const mounted_gun_layout&, const mesh_instance& m) {
    const u16 counter = (u16)(m.colour_offset() + 1);
    // The offset runs from 0 to 63: 62 becomes 63, and 63 would become 64 and so returns to 0. The
    // comparison is signed, so a negative offset counts up towards 0 instead of being reset.
    m.set_colour_offset((s16)counter >= (s16)fade_counter_period ? 0 : (s16)counter);
    const fade_block u(ctx, m.extra_area());
    if (guest_read32(ctx, u.flag_word()) & fade_block_bits::fading_out) {
        // Testing for a value above 0 before subtracting ends the fall at or just below zero: 4216
        // comes down to exactly 0 in 31 steps, while 4096 would end at -120.
        if (m.fade() > 0) m.set_fade((s16)(m.fade() - fade_step));
        // A sound of -1 means there is none to silence. The call does not depend on the fade
        // value, so it repeats on each update while the flag is set, even once the fade has run
        // out.
        if (u.sound() != -1) call<sound_envelope_set>(ctx, u.sound().handle(), (u16)0, 0u);
    } else if (m.fade() < fade_full) {
        m.set_fade((s16)(m.fade() + fade_step));
    } else {
        // Reached on the update after the fade has passed fade_full: starting from 0, the 31st
        // call stores 4216 and the 32nd hides the mesh.
        m.set_flags(m.flags() | mesh_instance_bits::hidden);
    }
}

// Creates the strip's mesh instance, appends its four quads, attaches it to the main view and
// gives the twelve vertices their first positions. It works on the current object, whose private
// block and model must already be set up.
void trail_strip_build(guest_context& ctx, const mounted_gun_layout& image) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block block(ctx, o.private_block());
    const mesh_descriptor d(ctx, image.image.address(image.trail_strip_descriptor));
    call<colour_ramp_build>(ctx, colour_keys(ctx, d.colour_keys()));
    const u32 at = call<mesh_instance_create>(ctx, d, 0u);
    // Stored before the test, so after a failed create the block holds 0, not an old address.
    block.set_trail_strip(at);
    if (at == 0) {
        log_printf("trail strip: no mesh instance, the gun has no trail\n");
        return;
    }
    const mesh_instance m(ctx, at);
    // The strip starts hidden and nothing in this function shows it.
    m.set_flags(m.flags() | mesh_instance_bits::hidden);
    m.set_depth_bias(strip_depth_bias);
    for (const auto& quad : strip_quads) {
        // The slot comes from the instance's own count, not from the loop, so the quads are
        // appended after any primitives already there. The count is raised only once the record
        // has been filled.
        const mesh_primitive p(ctx, m.primitives() + mesh_primitive::record_size * m.primitive_count());
        p.set_kind(strip_quad_kind);
        p.set_prim_flags(strip_quad_flags);
        p.set_colour_lookup(0);
        p.set_page_byte(strip_quad_page);
        for (u32 i = 0; i < 4; ++i) {
            // Row 0 of a quad gives the vertices and row 1 their colour keys. The third quad joins
            // vertices 6 to 9 with keys 0, 0, 1, 1, so colour follows the cross-section and both
            // ribbons are shaded alike.
            p.set_vertex_index(i, quad[0][i]);
            p.set_colour_key(i, quad[1][i]);
        }
        p.set_texture_word_a(default_texture_word_a(ctx));
        p.set_texture_word_b(default_texture_word_b(ctx));
        m.set_primitive_count((u16)(m.primitive_count() + 1));
    }
    m.set_vertex_count(strip_vertices);
    call<mesh_instance_attach>(ctx, m, main_view(ctx), 0);

    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    // The vertex index is 6 * ribbon + 2 * k + side, so ribbon 1, section 2, side 0 is vertex 10.
    // The source point does not depend on k: all three sections start on the same two model points
    // and the strip begins with no length.
    for (u32 ribbon = 0; ribbon < 2; ++ribbon)
        for (u32 k = 0; k < 3; ++k)
            for (u32 side = 0; side < 2; ++side)
                place_vertex(ctx, skeleton, strip_points[ribbon][side],
                             mesh_vertex(ctx, m.vertices() + mesh_vertex::record_size * (6 * ribbon + 2 * k + side)));
}

// The thin rows of each image.
#define QEL_MOUNTED_GUN_ROWS(ov, ...)                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.mesh_drift_update, mesh_drift_update_##ov,                \
                           (mesh_instance instance) -> void) {                                              \
        mesh_drift_update(ctx, mounted_gun_in_##ov, instance);                                              \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.mesh_fade_update, mesh_fade_update_##ov,                  \
                           (mesh_instance instance) -> void) {                                              \
        mesh_fade_update(ctx, mounted_gun_in_##ov, instance);                                               \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.trail_strip_build, trail_strip_build_##ov, () -> void) { \
        trail_strip_build(ctx, mounted_gun_in_##ov);                                                        \
    }
// Expands to three functions for each of the ten images. The macro ignores the offsets in the list
// because each row takes them from its layout record.
QEL_MOUNTED_GUN_IMAGES(QEL_MOUNTED_GUN_ROWS)
#undef QEL_MOUNTED_GUN_ROWS

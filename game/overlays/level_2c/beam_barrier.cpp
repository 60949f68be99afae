// Level 2c's beam barrier.
#include "game/overlays/level_2c/beam_barrier.h"

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/beam_curtain_block.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

using namespace beam_barrier;

namespace {

// Hangs ten beams from the current object and runs their flicker, hum and switching off. Creation
// makes one mesh per beam, measures its drop to the floor and fills a collision box from that same
// length, keeping it all in the object's private block. The flicker and hum routines work from
// that block, while the message routine sets flag bits that creation and the hum routine test.
// Cleanup needs the block still in place, since it releases the meshes and stops the hum through
// it.
constexpr u32 beams = beam_curtain_block::beams;

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
u32 at(u32 offset) { return tovak2c_image.address(offset); }

// One step of a linear congruential generator in wrapping 32-bit arithmetic, written back to the
// shared seed. The low bits of such a generator repeat quickly, so callers here take bits from 16
// upwards. A seed of 0 becomes 12345, whose upper half is 0.
u32 seed_step(guest_context& ctx) {
    const u32 s = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, s);
    return s;
}

log_note no_floor_note;  // logged once a run

// Beam i's length: from its anchor, moved into the world by the beam's own
// matrix, down to the floor under it (0, logged once, where there is none).
s32 beam_hang(guest_context& ctx, const game_object& o, u32 mesh, const s16 (&anchor)[3]) {
    const mesh_instance m(ctx, mesh);
    const u32 own = m.placement();
    // The translation of this matrix is overwritten below, so a beam still using the object's own
    // placement would move the whole object.
    if (own == 0 || own == o.placement().at) {
        log_printf("tovak2c beam barrier: beam %08x has no matrix of its own; it is not placed\n", mesh);
        return 0;
    }
    const gte_matrix beam(ctx, own);
    const gte_point_result p = gte_rotate_translate(ctx, beam, anchor[0], anchor[1], anchor[2], false);
    // The transform is complete in p before the first write, so replacing the translation cannot
    // disturb it. The floor search then reads the same world point through the address of
    // component 0.
    for (u32 c = 0; c < 3; ++c) beam.set_t(c, p.v[c]);
    const u32 floor = call<floor_under_point_find>(ctx, 0u, beam.t_address(0));
    s32 h = 0;
    if (floor != 0) {
        // A beam at y 400 above a floor point at y 1000 gets length 600; the unsigned subtraction
        // wraps instead of overflowing.
        h = (s32)((u32)ground_record(ctx, floor).point_y() - (u32)beam.t(1));
    } else {
        if (no_floor_note.first()) log_printf("tovak2c beam barrier: no floor under a beam; it has no length\n");
    }
    const gte_matrix stretch(ctx, m.instance_matrix());
    stretch.set_rc(1, 1, h);
    m.set_draw_mode(stretched_draw_mode);
    return h;
}

// The prim refers to the object's placement, not the beam's matrix, so the box takes the
// untransformed anchor.
void beam_box_fill(const game_object& o, const beam_curtain_block& b, u32 i, s32 h, const s16 (&anchor)[3]) {
    const collision_shape s = b.shape(i);
    s.set_kind(0);
    s.set_shape(shape_type);
    s.set_size(0, beam_width);
    s.set_size(1, (s16)h);
    s.set_size(2, beam_width);
    s.set_extent(0);
    s.set_offset(0, anchor[0]);
    // The centre lies half the length past the anchor: anchor y -200 with h 600 gives 100. The
    // result is narrowed to 16 bits, as the size is.
    s.set_offset(1, (s16)(anchor[1] + h / 2));
    s.set_offset(2, anchor[2]);
    s.set_tail(0);
    const collision_prim p = b.prim(i);
    p.set_face(s.at);
    p.set_transform(o.placement().at);
    p.set_group(0);
    p.set_mesh(0);
    p.set_flags(prim_flags);
    p.set_surface_flags(0);
    p.set_list_entry(0);
    p.set_sphere_mesh_record(0);
    p.set_model_parts(0);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2c, 0xc6f0, beam_barrier_create, () -> void) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    const beam_curtain_block b(ctx, o.private_block());
    // An object created already switched off gets neither meshes nor a collision body.
    if ((o.flags_a() & off_bit) == 0) {
        const u32 points = skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).model_header();
        // The test comes before the decrement, so the unsigned index runs from 9 down to 0 without
        // wrapping inside the body.
        for (u32 i = beams; i-- > 0;) {
            charge(ctx, 90);
            const u32 mesh = call<mesh_instance_from_asset>(ctx, at(beam_mesh), o.placement().at);
            b.set_beam(i, mesh);
            const short_vector point(ctx, points + guest_read32(ctx, at(anchor_table) + 4 * i));
            const s16 anchor[3] = {point.x(), point.y(), point.z()};
            s32 h = 0;
            if (mesh != 0) {
                call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
                h = beam_hang(ctx, o, mesh, anchor);
            } else {
                log_printf("tovak2c beam barrier: no mesh instance for beam %u\n", i);
            }
            // Filled even when the mesh is missing, with length 0, because the body below counts
            // all the prims.
            beam_box_fill(o, b, i, h, anchor);
        }
        const collision_body body = b.body();
        body.set_lag_state(0);
        body.set_prims(b.prim(0).at);
        body.set_prim_count((u8)beams);
        body.set_summary((u16)(body.summary() | body_bit));
        o.set_collision_body(body.at);
    }
    // -1 means no hum is held, which is the value beam_barrier_hum waits for. It is set on both
    // paths, so an object that starts switched off has a defined handle too.
    b.set_hum(-1);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xca88, beam_barrier_release_beams, () -> void) {
    charge(ctx, 10);
    const game_object o = current(ctx);
    const beam_curtain_block b(ctx, o.private_block());
    for (u32 i = beams; i-- > 0;) {
        charge(ctx, 6);
        // Cleared words are skipped, so a second call releases no mesh twice.
        if (b.beam(i) == 0) continue;
        call<mesh_instance_release_chain>(ctx, b.beam(i));
        b.set_beam(i, 0);
    }
    o.set_collision_body(0);
    o.set_radius_squared(0);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xca34, beam_barrier_cleanup, () -> void) {
    charge(ctx, 8);
    call<beam_barrier_release_beams>(ctx);
    held_sound_stop(ctx, beam_curtain_block(ctx, current(ctx).private_block()).hum());
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xcb00, beam_barrier_flicker, () -> void) {
    charge(ctx, 10);
    const beam_curtain_block b(ctx, current(ctx).private_block());
    for (u32 i = beams; i-- > 0;) {
        charge(ctx, 10);
        if (b.beam(i) == 0) continue;
        // The shift binds before the mask, so this tests bits 16 and 17 of the new seed. Three of
        // the four values toggle the beam, and the fourth leaves it as it was.
        if ((seed_step(ctx) >> 16 & 3) == 0) continue;
        const mesh_instance m(ctx, b.beam(i));
        m.set_flags(m.flags() ^ mesh_instance_bits::hidden);
    }
    if ((seed_step(ctx) >> 16 & 3) == 0) return;
    const u32 pick = seed_step(ctx) >> 16 & 1;
    call<sound_play>(ctx, at(crackles[pick]), 0u, 0u, 0u, 0);
}

// Returns 1 when the message was taken and 0 otherwise. With no object the bit goes on the entity
// instead, so the request is still recorded.
GUEST_OVERLAY_FUNCTION(tovak2c, 0xcc1c, beam_barrier_message,
                       (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {
    charge(ctx, 10);
    (void)argument;
    if (message != 0) return 0;
    if (object == 0) {
        entity.set_flags(entity.flags() | off_bit);
        return 1;
    }
    const game_object o(ctx, object);
    o.set_flags_a(o.flags_a() | off_bit);
    o.set_flags_e(o.flags_e() | message_flags_e);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xcc6c, beam_barrier_hum, () -> void) {
    charge(ctx, 10);
    const game_object o = current(ctx);
    const beam_curtain_block b(ctx, o.private_block());
    if (o.flags_a() & off_bit) {
        held_sound_stop(ctx, b.hum());
        return;
    }
    // A handle other than -1 means the hum was already started, so repeated calls do not start
    // another.
    if (b.hum() != -1) return;
    held_sound_start(ctx, b.hum(), at(hum_sound), o.position_x_address());
}

// The homing beam's handlers and its mesh data builder.
#include "game/overlays/homing_beam/homing_beam.h"

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/beam_actor_fields.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/homing_beam_block.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_primitive.h"
#include "game/records/short_vector.h"
#include "runtime/core/log.h"

using namespace homing_beam;

namespace {

// Builds a beam from three mesh instances, one at each end and one ribbon between them, and refits
// the ribbon every frame. The create handler stores the mesh handles in the object's private
// block, where update and cleanup find them; targets, message receivers and state bits live in the
// actor fields. Update takes the end positions from the end meshes' own matrices, tests them for
// contact, moves them, writes them back and then stretches and turns the ribbon to span them. The
// geometry builder fills the image's vertex and primitive arrays with a ribbon 4096 long, the
// length on which update's stretch relies.
u32 at(u32 offset) { return tovak2b_image.address(offset); }
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// Scratch vectors for one homing_beam_update call, kept in guest memory because the vector
// routines take guest records. Nothing here lasts between frames.
struct beam_frame : guest_record {
    static constexpr u32 record_size = 112;
    GUEST_SUBRECORD(short_vector, a, 16);
    GUEST_SUBRECORD(short_vector, b, 24);
    GUEST_SUBRECORD(long_vector, d, 32);
    GUEST_SUBRECORD(long_vector, e, 44);
    GUEST_SUBRECORD(long_vector, x, 56);
    GUEST_SUBRECORD(long_vector, y, 68);
    GUEST_SUBRECORD(long_vector, z, 80);
    using guest_record::guest_record;
};

// Serves the ribbon as well as the ends. A failed instance gives 0, which the caller stores as it
// is, so a handle must be tested before use.
u32 end_mesh(guest_context& ctx, const game_object& o, u32 asset, s16 bias) {
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(asset), o.placement().at);
    if (mesh == 0) {
        log_printf("tovak2b homing beam: no mesh instance for asset +%x\n", asset);
        return 0;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    mesh_instance(ctx, mesh).set_depth_bias(bias);
    return mesh;
}

// The world matrix a mesh owns, or 0.
u32 world_of(guest_context& ctx, u32 mesh) { return mesh != 0 ? mesh_instance(ctx, mesh).placement() : 0; }

// The mesh must own a world matrix, since a 0 from world_of would be used as an address. The
// translation is narrowed to 16 bits.
void position_read(guest_context& ctx, u32 mesh, const short_vector& out) {
    const gte_matrix m(ctx, world_of(ctx, mesh));
    out.set_x((s16)m.t(0)), out.set_y((s16)m.t(1)), out.set_z((s16)m.t(2));
}
// Changes the translation only, so the rotation from an earlier frame survives. It needs a world
// matrix just as position_read does.
void position_write(guest_context& ctx, u32 mesh, const short_vector& p) {
    const gte_matrix m(ctx, world_of(ctx, mesh));
    m.set_t(0, p.x()), m.set_t(1, p.y()), m.set_t(2, p.z());
}

s32 length_of(guest_context& ctx, const long_vector& v) {
    return (s32)call<fixed_sqrt>(ctx, v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

// One end toward its points: a one-shot point first (then cleared), else
// 13 units toward the target, snapping within 13.
void end_move(guest_context& ctx, const beam_actor_fields& f, const short_vector& end, u32 once, u32 target,
              u32 arrived, const long_vector& d, bool is_a) {
    // The one-shot point wins over the target and uses up the frame's move. Its pointer has to be
    // cleared in the actor fields, or the end would be pinned there on every later frame.
    if (once != 0) {
        const short_vector p(ctx, once);
        end.set_x(p.x()), end.set_y(p.y()), end.set_z(p.z());
        f.set_state(f.state() | arrived);
        if (is_a) f.set_a_once(0); else f.set_b_once(0);
        return;
    }
    // An end without a target stays put and counts as arrived.
    if (target == 0) {
        f.set_state(f.state() | arrived);
        return;
    }
    const short_vector t(ctx, target);
    d.set_x(t.x() - end.x()), d.set_y(t.y() - end.y()), d.set_z(t.z() - end.z());
    const s32 length = length_of(ctx, d);
    // Closer than 2 units the end is left where it is; from 2 to 12 it lands exactly on the
    // target, so a full step can't overshoot.
    if (length < 2) {
        f.set_state(f.state() | arrived);
        return;
    }
    if (length < step) {
        f.set_state(f.state() | arrived);
        end.set_x(t.x()), end.set_y(t.y()), end.set_z(t.z());
        return;
    }
    f.set_state(f.state() & ~arrived);
    call<vector_normalize>(ctx, d, d);
    // The unit vector has 4096 as 1.0, so a target straight along x gives 4096 * 13 >> 12 = 13
    // units. The shift rounds down: a component of 2048 moves the end 6, and -2048 moves it -7.
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(end.v(i) + ((d.v(i) * step) >> 12)));
}

bool is_zero(const long_vector& v) { return v.x() == 0 && v.y() == 0 && v.z() == 0; }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2b, 0x976c, homing_beam_create, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const homing_beam_block b(ctx, o.private_block());
    b.set_end_a(end_mesh(ctx, o, end_asset, sort_bias));
    b.set_end_b(end_mesh(ctx, o, end_asset, sort_bias));
    const u32 beam = end_mesh(ctx, o, beam_asset, sort_bias);
    b.set_beam(beam);
    if (beam != 0) mesh_instance(ctx, beam).set_draw_mode(beam_draw_mode);
    const beam_actor_fields f(ctx, o.actor());
    // Zero targets hold both ends still, and the two receiver values below are the ones update
    // takes as "send to nobody".
    f.set_b_target(0), f.set_a_target(0);
    f.set_message_0_to(-1), f.set_message_3_to(beam_actor_fields::no_object);
    b.set_sound(-1);
}

// Stops the sound that update keeps going and releases the three meshes. The block's handles are
// not zeroed, so update must not run on them afterwards.
GUEST_OVERLAY_FUNCTION(tovak2b, 0x9878, homing_beam_cleanup, () -> void) {
    charge(ctx, 20);
    const homing_beam_block b(ctx, current(ctx).private_block());
    held_sound_stop(ctx, b.sound());
    call<mesh_instance_release_chain>(ctx, b.beam());
    call<mesh_instance_release_chain>(ctx, b.end_a());
    call<mesh_instance_release_chain>(ctx, b.end_b());
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x98ec, homing_beam_update, () -> void) {
    charge(ctx, 150);
    const game_object o = current(ctx);
    const homing_beam_block b(ctx, o.private_block());
    // world_of gives 0 both for a missing mesh and for a mesh without a matrix, so this one test
    // covers every later matrix access.
    if (world_of(ctx, b.beam()) == 0 || world_of(ctx, b.end_a()) == 0 || world_of(ctx, b.end_b()) == 0) {
        log_printf("tovak2b homing beam: a mesh without its own matrix; the beam stays still\n");
        return;
    }
    const beam_actor_fields f(ctx, o.actor());
    guest_frame_of<beam_frame> frame(ctx);
    const short_vector a = frame->a(), e_b = frame->b();
    position_read(ctx, b.end_a(), a);
    position_read(ctx, b.end_b(), e_b);

    const u32 player = player_object(ctx);
    const u32 body = player != 0 ? game_object(ctx, player).collision_body() : 0;
    // The segment joins the ends as they stood before this frame's move. Messages go out on every
    // frame of contact, not just the first.
    if (body != 0 && call<collision_body_segment_test>(ctx, a, e_b, collision_body(ctx, body), 0xffffffffu) != 0) {
        if (f.message_0_to() >= 0) call<object_send_message>(ctx, f.message_0_to(), 0u, 0u);
        if (f.message_3_to() != beam_actor_fields::no_object) call<object_send_message>(ctx, f.message_3_to(), 3u, 0u);
        // The touching bit follows the contact and is cleared below when it ends; touched is never
        // cleared here, which makes the changed look permanent.
        f.set_state(f.state() | beam_bits::touching | beam_bits::touched);
        const game_object p(ctx, player);
        p.set_flags_c(p.flags_c() | player_bit);
    } else {
        f.set_state(f.state() & ~beam_bits::touching);
    }

    const bool touched = (f.state() & beam_bits::touched) != 0;
    mesh_instance(ctx, b.beam()).set_depth_bias(touched ? touched_bias : sort_bias);
    for (u32 m : {b.beam(), b.end_a(), b.end_b()}) mesh_instance(ctx, m).set_colour_offset(touched ? touched_offset : 0);

    // Both end_move calls overwrite d as scratch, so the beam's own vector is computed only after
    // them.
    const long_vector d = frame->d();
    end_move(ctx, f, a, f.a_once(), f.a_target(), beam_bits::a_arrived, d, true);
    end_move(ctx, f, e_b, f.b_once(), f.b_target(), beam_bits::b_arrived, d, false);

    held_sound_start(ctx, b.sound(), beam_sound, o.position_x_address());

    // The ribbon's origin sits on end a, and its z axis runs toward end b.
    position_write(ctx, b.beam(), a);
    position_write(ctx, b.end_a(), a);
    position_write(ctx, b.end_b(), e_b);

    d.set_x(e_b.x() - a.x()), d.set_y(e_b.y() - a.y()), d.set_z(e_b.z() - a.z());
    const s32 length = length_of(ctx, d);
    const u32 local = mesh_instance(ctx, b.beam()).local_matrix();
    // Element 8 scales z with 4096 as 1.0. As the ribbon is 4096 long, the plain length is already
    // the right factor: for 1000, the last ring lands at 4096 * 1000 >> 12 = 1000.
    if (local != 0) gte_matrix(ctx, local).set_m(8, (s16)length);

    const long_vector e = frame->e(), x = frame->x(), y = frame->y(), z = frame->z();
    // Lowering y by 200 gives a second vector in the beam's vertical plane. The cross product is
    // then proportional to (dz, 0, -dx), a horizontal side vector that vanishes only when dx and
    // dz are both 0.
    e.set_x(d.x()), e.set_y(d.y() - side_drop), e.set_z(d.z());
    call<vector_cross_product_raw>(ctx, d, e, x);
    // Ends that meet, or a vertical beam, have no direction or no side: the
    // beam keeps the rotation of its last frame.
    if (is_zero(d) || is_zero(x)) return;
    call<vector_normalize>(ctx, d, z);
    call<vector_normalize>(ctx, x, x);
    call<vector_cross_product>(ctx, x, z, y);
    const gte_matrix w(ctx, world_of(ctx, b.beam()));
    // The ribbon's width lies along its local y, so the side vector x goes in the second column
    // and the ribbon lies flat across the beam. With y = x cross z, this column order is a pure
    // rotation without mirroring.
    const long_vector columns[3] = {y, x, z};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) w.set_rc(r, c, columns[c].v(r));
    w.set_spare(0);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xa084, homing_beam_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 10);
    (void)argument;
    // Only message 0 is handled. With a live object it asks for that object's deletion; without
    // one it sets bit 0 in both of the entity's flag words instead. The result is 0 either way.
    if (message != 0) return 0;
    if (object != 0) {
        call<object_post_delete>(ctx, game_object(ctx, object), 1u);
    } else {
        entity.set_flags(entity.flags() | 1u);
        entity.set_flags_b(entity.flags_b() | 1u);
    }
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xa0d8, homing_beam_geometry_build, () -> void) {
    charge(ctx, 200);
    // Nine rings of four vertices fill 36 entries of two words, 0x120 bytes, which end exactly
    // where the primitives array begins. One more ring would run into it.
    for (u32 i = 0; i < rings; ++i) {
        const s16 z = (s16)(ring_step * i);
        // Vertices 1 and 3 of a ring share the centre position but differ in colour index, so the
        // line can have its own colour over the two quads.
        const s16 ys[4] = {(s16)-half_width, 0, half_width, 0}, ws[4] = {0, centre_w, 0, line_w};
        for (u32 k = 0; k < 4; ++k) {
            const mesh_vertex v(ctx, at(vertices) + mesh_vertex::record_size * (4 * i + k));
            v.set_v(0, 0), v.set_v(1, ys[k]), v.set_v(2, z), v.set_colour_index((u16)ws[k]);
        }
    }
    const u32 word_a = default_texture_word_a(ctx), word_b = default_texture_word_b(ctx);
    for (u32 j = 0; j < segments; ++j) {
        const u16 b = (u16)(4 * j);
        for (u32 k = 0; k < 3; ++k) {
            const mesh_source_face f(ctx, at(primitives) + mesh_source_face::record_size * (3 * j + k));
            f.set_head(k < 2 ? 4u : 5u);
            if (k < 2) {
                const u16 first = (u16)(b + k);
                // Corners run across one ring and then across the next. For segment 1 and k = 1, b
                // is 4 and the corners are 5, 6, 9 and 10.
                const u16 corners[4] = {first, (u16)(first + 1), (u16)(first + 4), (u16)(first + 5)};
                for (u32 c = 0; c < 4; ++c) f.set_vertex_index(c, corners[c]);
            } else {
                // The line joins the fourth vertices of neighbouring rings; in the last segment
                // these are 31 and 35, the final vertex.
                f.set_vertex_index(0, (u16)(b + 3));
                f.set_vertex_index(1, (u16)(b + 7));
            }
            f.set_frame(-1);
            f.set_uv_a(word_a);
            f.set_uv_b(word_b);
        }
    }
}

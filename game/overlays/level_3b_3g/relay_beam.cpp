// The relay beam's emitter (create, frame update, release, messages) and
// the trace of one segment.
#include "game/overlays/level_3b_3g/relay_beam.h"

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/records/character_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/value_animator.h"
#include "game/records/redirector_face.h"
#include "game/records/relay_beam_block.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

using namespace relay_beam;

namespace {

// The direction, emission point and skip slot the trace rewrites.
struct update_frame : guest_record {
    // The direction takes 12 bytes, but the update clears 16, from offset 16 up to the point at
    // 32; a field placed in that gap would be wiped too.
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(long_vector, direction, 16);  // 16 bytes cleared
    GUEST_SUBRECORD(short_vector, point, 32);
    GUEST_FIELD(u32, skip, 40);
    using guest_record::guest_record;
};

// The far end handed to the queries, the entry faces' world normals and the
// next direction.
struct trace_frame : guest_record {
    // 84 bytes: the far end at 16, four normals of 12 bytes from 24 and the next direction at 72.
    static constexpr u32 record_size = 16 + 8 + 4 * 12 + 12;
    GUEST_SUBRECORD(short_vector, far_end, 16);
    // `j` must stay below 4: a fifth normal would start at 24 + 48 = 72, on top of the next
    // direction.
    long_vector face_normal(u32 j) const { return long_vector(*ctx, at + 24 + long_vector::record_size * j); }
    GUEST_SUBRECORD(long_vector, next_direction, 72);
    using guest_record::guest_record;
};

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
relay_beam_block block_of(guest_context& ctx, const game_object& o) { return relay_beam_block(ctx, o.private_block()); }

// A point of the object's model in world axes (IR1..IR3).
gte_point_result model_point(guest_context& ctx, const game_object& o, u32 model, u32 offset) {
    const short_vector v(ctx, model + offset);
    return gte_rotate_translate(ctx, o.placement(), v.x(), v.y(), v.z(), true);
}

// A face point of a redirector in world axes (MAC1..MAC3).
gte_point_result face_point(guest_context& ctx, const game_object& x, const short_vector& p) {
    // Takes the full words rather than the halfword results, since the side test subtracts the
    // beam's start from them.
    return gte_rotate_translate(ctx, x.placement(), p.x(), p.y(), p.z(), false);
}

// What the image's table says for an entry face: leave by a known face, end on the redirector, or
// run the image's own code.
enum class exit_face { face, none, unknown };

}  // namespace

// Takes the on state from the entity's activated bit, where release puts it back, so the switch
// setting outlasts the object.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x9378, relay_beam_create, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const relay_beam_block b = block_of(ctx, o);
    b.set_actor_word(o.actor() + actor_word_at);
    b.set_on((entity_record(ctx, o.entity()).flags() & entity_bits::activated) ? 1 : 0);
    // Makes the first trace of each segment query the walls; before that the cached wall point
    // holds no hit.
    for (u32 k = relay_beam_block::segment_count; k-- > 0;) b.set_retrace(k, 1);
    collision_prim(ctx, collision_body(ctx, o.collision_body()).prims()).set_surface_flags(prim_surface);
    for (u32 k = 0; k < relay_beam_block::segment_count; ++k) call<relay_beam_segment_setup>(ctx, b.segment(k));
    b.set_sound(-1);
}

// Saves the on state in the entity, then frees what each segment holds. The loops work on the
// addresses of the slots so that each one can be zeroed after its release, and a slot that is
// already 0 is passed over.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x9abc, relay_beam_release, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const relay_beam_block b = block_of(ctx, o);
    const entity_record e(ctx, o.entity());
    e.set_flags(b.on() ? e.flags() | entity_bits::activated : e.flags() & ~entity_bits::activated);
    for (u32 k = 0; k < relay_beam_block::segment_count; ++k) {
        charge(ctx, 40);
        const relay_beam_segment g = b.segment(k);
        for (u32 address : {g.beam_address(), g.start_effect_address(), g.redirector_effect_address(),
                            g.end_effect_address()}) {
            const u32 m = guest_read32(ctx, address);
            if (m == 0) continue;
            call<mesh_instance_release_chain>(ctx, m);
            guest_write32(ctx, address, 0);
        }
        for (u32 address : {g.impact_a_address(), g.impact_b_address()}) {
            const u32 p = guest_read32(ctx, address);
            if (p == 0) continue;
            call<particle_group_destroy>(ctx, particle_group(ctx, p));
            guest_write32(ctx, address, 0);
        }
        for (u32 address : {g.start_animator_address(), g.end_animator_address()}) {
            const u32 v = guest_read32(ctx, address);
            if (v == 0) continue;
            call<value_animator_destroy>(ctx, value_animator(ctx, v));
            guest_write32(ctx, address, 0);
        }
        // Each segment has an impact sound of its own, apart from the emitter's sound stopped
        // after the loop.
        held_sound_stop(ctx, g.impact_sound());
    }
    held_sound_stop(ctx, b.sound());
}

// Hides all segments, traces the beam from segment to segment while it is redirected, then hands
// every segment to the show routine. The point, direction and skip slot in the frame carry the
// beam from one trace to the next.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x9d24, relay_beam_update, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const relay_beam_block b = block_of(ctx, o);
    guest_frame_of<update_frame> frame(ctx);
    const long_vector f = frame->direction();
    const short_vector p = frame->point();
    call<bytes_clear>(ctx, f.at, 0u, 16u);
    // The beam starts as the model's forward axis (0, 0, 4096), with 4096 as one, and is turned
    // into world axes before the first trace.
    f.set_z(4096);
    // The first ray starts at the emitter, so the emitter is the first object to skip.
    frame->set_skip(o.at);
    for (u32 k = 0; k < relay_beam_block::segment_count; ++k) {
        const relay_beam_segment g = b.segment(k);
        // The trace sets this bit again on the segments it reaches; the ones past the beam's end
        // stay hidden.
        g.set_flags(g.flags() & ~relay_beam_segment::shown);
    }
    if (b.on() == 0) {
        // Walls may change while the beam is off, so each segment must query them afresh when it
        // comes on again.
        for (u32 k = relay_beam_block::segment_count; k-- > 0;) b.set_retrace(k, 1);
        held_sound_stop(ctx, b.sound());
    } else {
        held_sound_start(ctx, b.sound(), emitter_sound, o.position_address(0));
        const u8 variant = entity_record(ctx, o.entity()).variant();
        if (variant >= 2) {
            // Only variants 0 and 1 have an emission point on the model; the
            // game's code would trace from whatever its stack held. Such an
            // emitter traces nothing and every segment stays hidden.
            log_printf("relay beam: entity variant %u has no emission point; the beam is not traced\n", variant);
        } else {
            const u32 model = skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).model_header();
            const gte_point_result q1 = model_point(ctx, o, model, model_point_a);
            const gte_point_result q2 = model_point(ctx, o, model, model_point_b);
            // Halving before adding keeps the midpoint within a halfword. Each half rounds down,
            // so 3 and 5 give 1 + 2 = 3.
            for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(((s16)q1.v[i] >> 1) + ((s16)q2.v[i] >> 1)));
            call<matrix_apply_long>(ctx, o.placement(), f, f);
            u32 r = call<relay_beam_trace>(ctx, p, f, frame->skip_address(), (s16)0);
            // A trace returns 1 just when a redirector passed the beam on. The loop stops at the
            // first other result or when the last segment is used up, even if that one was
            // redirected.
            for (s16 k = 1; r == 1 && k < (s16)relay_beam_block::segment_count; ++k)
                r = call<relay_beam_trace>(ctx, p, f, frame->skip_address(), k);
        }
    }
    // Runs for an unlit emitter as well, so that segments without the shown bit get handled too.
    for (u32 k = 0; k < relay_beam_block::segment_count; ++k) call<relay_beam_segment_show>(ctx, b.segment(k));
}

// Messages 0 and 1 just set the switch; the beam itself changes at the emitter's next update.
// Message 2 asks for the state, and a zero object or another message gives 0.
GUEST_OVERLAY_FUNCTION(tovak3e, 0xb2f0, relay_beam_message, (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 10);
    (void)entity;
    if (object == 0) return 0;
    const relay_beam_block b = block_of(ctx, game_object(ctx, object));
    switch (message) {
        case 0: b.set_on(1); return 0;
        case 1: b.set_on(0); return 0;
        case 2: return b.on() != 0 ? 1 : 0;
        default: return 0;
    }
}

// Traces segment `k` and records it in the block. `point`, `direction` and the skip slot are
// inputs and outputs: on a return of 1 from the code here they hold the start of the next segment,
// and on 0 they are left as they came.
GUEST_OVERLAY_FUNCTION(tovak3e, 0xa88c, relay_beam_trace,
                       (short_vector point, long_vector direction, u32 skip_slot, s16 k) -> u32) {
    charge(ctx, 120);
    const game_object o = current(ctx);
    const relay_beam_block b = block_of(ctx, o);
    if (k < 0 || k >= (s16)relay_beam_block::segment_count) {
        // The emitter has three segment records; another index would write
        // past its private block.
        log_printf("relay beam: segment %d does not exist; nothing traced\n", k);
        return 0;
    }
    const relay_beam_segment g = b.segment((u32)k);
    guest_frame_of<trace_frame> frame(ctx);
    const short_vector far_end = frame->far_end();
    s32 d[3], p[3];
    for (u32 i = 0; i < 3; ++i) {
        // Working copies, because the parameters are overwritten at the end while the segment must
        // record the values it was traced with.
        d[i] = direction.v(i);
        p[i] = point.v(i);
        // The shift removes the direction's 4096 scale; the end is a halfword per axis and wraps
        // beyond that range.
        far_end.set_v(i, (s16)(p[i] + ((d[i] * reach) >> 12)));
    }
    const u32 skip = guest_read32(ctx, skip_slot);
    const collision_result result = common_collision_result(ctx);

    // The walls: queried again only when asked or when the player's
    // character reports a change; otherwise the cached hit stands.
    const u32 player = player_object(ctx);
    // Without a player there are no events, and then just the segment's own mark asks for a new
    // wall query.
    const u32 events = player ? character_record(ctx, game_object(ctx, player).character()).events() : 0;
    if ((events & retrace_events) != 0 || b.retrace((u32)k) != 0) {
        if (call<world_query>(ctx, point, far_end, 0u, wall_exclude, 0u, skip, result) != 0) {
            // The hit is copied into the segment at once: the object cast below writes to the same
            // result record, and later frames reuse the copy.
            for (u32 i = 0; i < 3; ++i) g.set_wall_point(i, result.point(i));
            for (u32 i = 0; i < 3; ++i) g.wall_normal().set_v(i, result.normal(i));
        } else {
            // With no wall the far end and the beam's own direction are cached in its place, so
            // the code below needs no separate case for open space.
            for (u32 i = 0; i < 3; ++i) g.set_wall_point(i, far_end.v(i));
            for (u32 i = 0; i < 3; ++i) g.wall_normal().set_v(i, d[i]);
        }
        // Cleared after either outcome, so a miss is cached as well.
        b.set_retrace((u32)k, 0);
    }

    const u32 hit = call<ray_cast_objects>(ctx, point.at, far_end.at, cast_categories, 0u, 0u, skip, result.at);
    bool impact = false, goes_on = false;
    s16 q[3];
    s32 n[3];
    s16 next_point[3] = {};
    u32 redirector = 0;
    if (hit == 0) {
        // No object in the way: the segment ends at the cached wall point and counts as an impact,
        // even when that point is the far end in open space.
        for (u32 i = 0; i < 3; ++i) q[i] = g.wall_point(i), n[i] = g.wall_normal().v(i);
        impact = true;
    } else {
        const game_object x(ctx, result.object());
        for (u32 i = 0; i < 3; ++i) q[i] = result.point(i), n[i] = result.normal(i);
        const entity_record xe(ctx, x.entity());
        const u16 kind = xe.type();
        if (kind == class_redirector) {
            // The entry face: the one whose world normal points most against
            // the beam (the lower face on a tie).
            u32 e = 0;
            s32 least = 0;
            for (u32 j = 0; j < redirector_face::count; ++j) {
                const redirector_face face(ctx, x.private_block() + redirector_face::record_size * j);
                const long_vector r = frame->face_normal(j);
                call<matrix_apply_long>(ctx, x.placement(), face.normal(), r);
                // Dot product of the beam and the world normal. Both are scaled by 4096, so a face
                // met head on gives about -16777216, the lowest value, and one facing away gives a
                // positive sum.
                const s32 s = d[0] * r.x() + d[1] * r.y() + d[2] * r.z();
                if (j == 0 || s < least) least = s, e = j;
            }
            // Which side of the beam, in plan view, each edge point lies.
            const redirector_face entry(ctx, x.private_block() + redirector_face::record_size * e);
            s32 side[2];
            for (u32 i = 0; i < 2; ++i) {
                const gte_point_result w = face_point(ctx, x, i == 0 ? entry.p0() : entry.p1());
                // A cross product over X and Z; its sign tells the side. For a beam along +Z from
                // x = 0 with d[2] = 4096, an edge point at x = 50 gives -204800 and one at x = -50
                // gives 204800.
                side[i] = -d[2] * (w.v[0] - p[0]) + d[0] * (w.v[2] - p[2]);
            }
            // The beam passes when the two edge points lie on opposite sides of it. A first point
            // exactly on the beam counts as the positive side; a second point exactly on it fails
            // both tests, and the beam ends on the redirector.
            const bool passes = (side[0] < 0 && side[1] > 0) || (side[0] >= 0 && side[1] < 0);
            if (!passes) {
                impact = true;
            } else {
                // The table is read from its second word on: entry face 0 uses the word at byte 4,
                // face 1 the one at byte 8.
                const u32 word = guest_read32(ctx, tovak3e_image.address(exit_face_table_at) + 4 * (e + 1));
                exit_face how = exit_face::unknown;
                u32 out = 0;
                // The cases are listed against the face numbers: the first one means the highest
                // exit face and the last one means face 0.
                for (u32 c = 0; c < std::size(exit_face_cases); ++c)
                    if (word == tovak3e_image.address(exit_face_cases[c]))
                        how = exit_face::face, out = (u32)(std::size(exit_face_cases) - 1 - c);
                if (word == tovak3e_image.address(exit_face_none)) how = exit_face::none;
                if (how == exit_face::unknown) {
                    // A table word that names none of the cases: the image's code
                    // there finishes the trace.
                    ctx.a0() = point.at, ctx.a1() = direction.at, ctx.a2() = skip_slot, ctx.a3() = (u32)(s32)k;
                    // The image code gets the four arguments as a fresh call would and its v0
                    // becomes the result. Nothing below runs in that case, neither the segment's
                    // record nor its flags.
                    ctx.pc = word;
                    call_guest_at_pc(ctx);
                    return ctx.v0();
                }
                if (how == exit_face::none) {
                    // No exit face: the game's code would read a face record in
                    // front of the redirector's block. The beam ends on it.
                    impact = true;
                } else {
                    const redirector_face exit(ctx, x.private_block() + redirector_face::record_size * out);
                    const gte_point_result w0 = face_point(ctx, x, exit.p0());
                    const gte_point_result w1 = face_point(ctx, x, exit.p1());
                    // Midpoint of the exit face's two edge points, each halved first so that the
                    // sum stays within a halfword.
                    for (u32 i = 0; i < 3; ++i) next_point[i] = (s16)(((s16)w0.v[i] >> 1) + ((s16)w1.v[i] >> 1));
                    // The beam leaves along the exit face's normal, whatever angle it came in at.
                    call<matrix_apply_long>(ctx, x.placement(), exit.normal(), frame->next_direction());
                    // The next ray starts on this object's face, so the object must be skipped or
                    // the ray could meet it at once.
                    redirector = x.at;
                    goes_on = true;
                }
            }
        } else if (kind == class_target) {
            // The whole group runs on each trace that ends on the target; nothing here checks
            // whether it has run before.
            impact = true;
            call<message_mark_object_tovak3e>(ctx, xe, x.at, 0);
            call<object_send_message>(ctx, target_object_a, 0u, 0u);
            call<path_vehicle::script_record_switch>(ctx, tovak3e_image.address(script_record_at), 1u, 0u);
            call<event_state_set>(ctx, target_event, 0u);
            relay_beam_target_hit.set(ctx, 1);
            call<object_send_message>(ctx, target_object_b, 4u, 0u);
            call<object_send_message>(ctx, target_object_b, 5u, 0u);
            call<object_send_message>(ctx, target_object_c, 4u, 0u);
            call<object_send_message>(ctx, target_object_c, 5u, 0u);
        } else if (kind == class_stopper && xe.variant() == stopper_variant) {
            // Stops the beam silently.
        } else {
            impact = true;
            const damage_message m = hit_damage_message(ctx);
            m.set_flags(0);
            m.set_damage(hit_damage);
            m.set_damage_class(0);
            m.set_info(hit_info);
            // One word read carries both X and Y, which lie side by side as halfwords; Z follows
            // separately.
            m.set_impact_xy(guest_read32(ctx, result.point_address(0)));
            m.set_impact_z((u16)result.point(2));
            // Posted in the emitter's name on each trace that ends on the object, so an object
            // staying in the beam is hit again every frame.
            call<object_post_hit>(ctx, o.at, x, m);
        }
    }

    for (u32 i = 0; i < 3; ++i) {
        // Written from the working copies for all outcomes that get this far, so a stopped segment
        // has valid ends and normals to show.
        g.start().set_v(i, p[i]);
        g.end().set_v(i, q[i]);
        g.direction().set_v(i, d[i]);
        g.normal().set_v(i, n[i]);
    }
    const u32 flags = g.flags() | relay_beam_segment::shown;
    g.set_flags(flags);
    if (impact) {
        // Impact and redirected exclude each other, so setting one clears what an earlier frame
        // left of the other.
        g.set_flags((flags | relay_beam_segment::shown | relay_beam_segment::impact) & ~relay_beam_segment::redirected);
        return 0;
    }
    if (goes_on) {
        g.set_flags((flags & ~relay_beam_segment::impact) | relay_beam_segment::redirected);
        // Hands the next segment its start, direction and object to skip. This comes after the
        // record above, which needed the old values.
        for (u32 i = 0; i < 3; ++i) point.set_v(i, next_point[i]);
        for (u32 i = 0; i < 3; ++i) direction.set_v(i, frame->next_direction().v(i));
        guest_write32(ctx, skip_slot, redirector);
        return 1;
    }
    // Just the stopper gets here: the segment is shown with neither an impact nor a next segment.
    g.set_flags(flags & ~(relay_beam_segment::redirected | relay_beam_segment::impact));
    return 0;
}

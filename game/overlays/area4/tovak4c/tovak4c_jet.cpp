// Level 4c's jet emitter: a flickering jet mesh with two particle groups and
// two loop sounds. Asked to, it casts a ray along its own z axis from 400
// units above itself and aims its motion at what it hits (that object gets
// message 0, then message 1 in each frame the jet shows), or back home.
// Messages activate, deactivate, disable (saving the state) and enable it.
//
// A mesh or particle group that cannot be made leaves its word 0 (logged
// once, at creation); nothing is written through a zero word, and the
// release destroys only the groups that exist.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/jet_emitter_block.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/view_item.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4c_data;

constexpr u32 group_suspended = 0x200000;  // particle group flags: no new particles, the live ones go on
using namespace jet_emitter_bits;

constexpr s16 cast_height = 400;
constexpr u32 cast_options = 0x100, cast_class_mask = 0x1000000;
// Both users write the three targets first and then OR the command in, so the goal is complete
// when the bit appears and other pending commands stay set.
constexpr u32 motion_to_target = 0x8, motion_to_home = 0x10;  // motion record commands
constexpr u16 actor_disabled = 0x10;                          // actor record +44
constexpr u16 prim_jet_live = 0x10;                           // second collision primitive +58
constexpr u32 prim_jet_off = 0x80000000;                      // its +108
constexpr u32 item_jet_lit = 0x80;                            // the model's view item flags
constexpr s16 jet_depth_bias = -10;
constexpr u32 end_a = 11, end_b = 14;  // the jet's end vertices
constexpr u32 msg_enable = 0, msg_disable = 1, msg_activate = 2, msg_deactivate = 3;
constexpr u32 msg_hit = 0, msg_in_jet = 1;
constexpr u32 burst_spread = 50;

u32 at(u32 offset) { return tovak4c_image.address(offset); }

game_object this_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
jet_emitter_block block_of(guest_context& ctx, const game_object& o) { return jet_emitter_block(ctx, o.private_block()); }

// Scratch space in the guest's stack frame. The cast fills both points; jet_emitter_create borrows
// start alone, to hand the jet's midpoint to the particle group.
struct point_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    using guest_record::guest_record;
};

// The second collision primitive, or none (at 0) without a body.
collision_prim jet_prim(guest_context& ctx, const game_object& o) {
    // Wrapping a zero address reads nothing, so the body may be built before the test. The second
    // primitive lies one record past the first. Callers must check the result's at for 0 before
    // they use it.
    const collision_body body(ctx, o.collision_body());
    const u32 prims = o.collision_body() != 0 ? body.prims() : 0;
    return collision_prim(ctx, prims != 0 ? prims + collision_prim::record_size : 0);
}

void collision_refresh(guest_context& ctx, const game_object& o) {
    if (o.collision_body() == 0) return;
    const collision_body body(ctx, o.collision_body());
    body.set_summary((u16)(body.summary() | summary_stale));
}

// This bit and the one in prim_off lie in different fields and are kept apart: live follows
// activate and deactivate, off follows disable and enable.
void prim_live(guest_context& ctx, const game_object& o, bool live) {
    const collision_prim p = jet_prim(ctx, o);
    if (p.at != 0) p.set_flags((u16)(live ? p.flags() | prim_jet_live : p.flags() & ~prim_jet_live));
}

void prim_off(guest_context& ctx, const game_object& o, bool off) {
    const collision_prim p = jet_prim(ctx, o);
    if (p.at != 0) p.set_surface_flags(off ? p.surface_flags() | prim_jet_off : p.surface_flags() & ~prim_jet_off);
}

void group_suspend(guest_context& ctx, u32 group, bool suspend) {
    // The zero test lets callers pass both group words without knowing whether creation succeeded.
    if (group == 0) return;
    const particle_group g(ctx, group);
    const u32 f = g.flags();
    g.set_flags(suspend ? f | group_suspended : f & ~group_suspended);
}

void groups_suspend(guest_context& ctx, const jet_emitter_block& b, bool suspend) {
    group_suspend(ctx, b.mid_group(), suspend);
    group_suspend(ctx, b.spot_group(), suspend);
}

void mesh_hide(guest_context& ctx, u32 mesh, bool hide) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(hide ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// The index is not checked, and the caller must have ruled out a zero mesh, because the vertex
// address is read through it.
mesh_vertex vertex(guest_context& ctx, const mesh_instance& m, u32 index) {
    return mesh_vertex(ctx, m.vertices() + mesh_vertex::record_size * index);
}

u32 flicker_index(guest_context& ctx, u32 k) { return guest_read32(ctx, at(jet_flicker_list) + 4 * k); }

// Counts the listed vertices' phases down; the mesh hides once all are 0.
void fade(guest_context& ctx, const jet_emitter_block& b) {
    if (b.mesh() == 0) return;
    const mesh_instance m(ctx, b.mesh());
    // A hidden mesh is left alone, so its phases stay as they are until jet_emitter_burst draws
    // new ones. If the jet stops emitting just after a dark flicker frame, there is nothing to
    // fade and the mesh stays hidden.
    if ((m.flags() & mesh_instance_bits::hidden) != 0) return;
    // This counts the vertices that were above 0 before this call, so the mesh hides one call
    // after the last phase reaches 0. With a highest phase of 3, three calls take it to 0 and the
    // fourth hides the mesh.
    u32 counting = 0;
    for (u32 k = 0; k < jet_flicker_count; ++k) {
        charge(ctx, 4);
        const mesh_vertex v = vertex(ctx, m, flicker_index(ctx, k));
        if (v.colour_index() == 0) continue;
        v.set_colour_index((u16)(v.colour_index() - 1));
        ++counting;
    }
    if (counting == 0) mesh_hide(ctx, b.mesh(), true);
}

void cast(guest_context& ctx, const game_object& o, const jet_emitter_block& b) {
    charge(ctx, 30);
    const s16 x = (s16)o.position_x(), y = (s16)o.position_y(), z = (s16)o.position_z();
    guest_frame_of<point_frame> f(ctx);
    const short_vector start = f->start(), end = f->end();
    start.set_x(x), start.set_y((s16)(y - cast_height)), start.set_z(z);
    // Elements 2 and 8 are the x and z parts of the rotation's third column; the y part is left
    // out, so the ray stays level. As 4096 stands for 1.0, an emitter facing straight along z,
    // with elements 0 and 4096, casts 4096 units in z.
    end.set_x((s16)(x + o.rotation(2))), end.set_y((s16)(y - cast_height)), end.set_z((s16)(z + o.rotation(8)));
    const collision_result r = common_collision_result(ctx);
    // On a miss the targets, the commands and the stored target id all keep their earlier values.
    if (call<ray_cast_objects>(ctx, start.at, end.at, cast_options, cast_class_mask, 0u, o.at, r.at) == 0) return;
    const motion_record motion(ctx, o.motion());
    // The ray starts at the emitter's own x and z, so adding the hit's distance from the start
    // gives the hit point: from x 1000 a hit at 3500 gives 1000 + 2500 = 3500. The height stays
    // the emitter's own, without the ray's 400 units.
    motion.set_target(0, (s16)(x + (s16)(r.point(0) - start.x())));
    motion.set_target(1, y);
    motion.set_target(2, (s16)(z + (s16)(r.point(2) - start.z())));
    motion.set_commands(motion.commands() | motion_to_target);
    const s32 id = entity_record(ctx, game_object(ctx, r.object()).entity()).id();
    // The id is kept rather than the object's address; jet_emitter_burst sends its message by this
    // id in later frames.
    b.set_target_id(id);
    call<object_send_message>(ctx, id, msg_hit, 0u);
}

void loop_sounds_start(guest_context& ctx, const game_object& o, const jet_emitter_block& b) {
    // The update calls this in each emitting frame, dark flicker frames included, so the sounds do
    // not cut out along with the mesh.
    for (u32 k = 0; k < 2; ++k)
        held_sound_start(ctx, b.loop_sound(k), at(jet_loop_sounds[k]), o.position_address(0));
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0x11bbc, jet_emitter_create, () -> void) {
    charge(ctx, 60);
    const game_object o = this_object(ctx);
    const entity_record e(ctx, o.entity());
    const jet_emitter_block b = block_of(ctx, o);
    // An entity told to disable while it has no object carries this flag, so the emitter starts
    // with its second primitive off.
    if ((e.flags() & entity_bits::activated) != 0) prim_off(ctx, o, true);
    if (const u32 item = model_instance(ctx, o.model_instance()).view_item(); o.model_instance() != 0 && item != 0) {
        const view_item v(ctx, item);
        v.set_flags(v.flags() | item_jet_lit);
    }
    // The state must be 0 before the disable message at the end of this function, which copies it
    // into the saved state.
    b.set_state(0);
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(jet_asset), o.placement().at);
    b.set_mesh(mesh);
    guest_frame_of<point_frame> f(ctx);
    const short_vector mid = f->start();
    if (mesh != 0) {
        const mesh_instance m(ctx, mesh);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
        m.set_depth_bias(jet_depth_bias);
        const mesh_vertex a = vertex(ctx, m, end_a), c = vertex(ctx, m, end_b);
        // Takes the midpoint between the two end vertices: -10 and 20 give -10 + (30 >> 1) = 5.
        // The subtraction is done in 32 bits so that two distant s16 values cannot overflow it.
        for (u32 k = 0; k < 3; ++k) mid.set_v(k, (s16)(a.v(k) + (((s32)c.v(k) - a.v(k)) >> 1)));
    } else {
        // Without a mesh there are no end vertices to read, so the middle group is placed at the
        // emitter's own origin.
        for (u32 k = 0; k < 3; ++k) mid.set_v(k, 0);
    }
    // This group gets neither a placement nor an offset, because jet_emitter_burst writes its
    // position afresh in each frame the jet shows. The middle group is tied to the emitter's
    // placement instead. Both are suspended at once, so no particles appear before the first
    // burst.
    b.set_spot_group(call<particle_group_create>(ctx, at(jet_spot_template), 0u, 0u));
    group_suspend(ctx, b.spot_group(), true);
    b.set_mid_group(call<particle_group_create>(ctx, at(jet_mid_template), o.placement().at, mid.at));
    group_suspend(ctx, b.mid_group(), true);
    if (mesh == 0 || b.spot_group() == 0 || b.mid_group() == 0)
        log_printf("jet emitter %08x: mesh %08x, groups %08x %08x; the missing parts are left out\n", o.at, mesh,
                   b.spot_group(), b.mid_group());
    // The handles need a definite "nothing playing" value here, since an inactive emitter passes
    // both to held_sound_stop from its first update on.
    b.set_loop_sound(0, -1);
    b.set_loop_sound(1, -1);
    // Going through the message handler switches off the actor and both collision bits together.
    // The flag tested is in the object's own word, not the entity's.
    if ((o.flags_a() & flags_a_bits::activated) != 0) call<jet_emitter_message>(ctx, e, o.at, msg_disable, 0u);
}

// The cast and home requests are one-shot bits served only while the emitter is active, so one
// that is set earlier waits. Whether the jet shows is decided after them: emitting frames flicker,
// and otherwise the groups are suspended and the mesh fades out.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x11d64, jet_emitter_update, () -> void) {
    charge(ctx, 40);
    const game_object o = this_object(ctx);
    const jet_emitter_block b = block_of(ctx, o);
    bool fading = false;
    if ((b.state() & active) != 0) {
        if ((b.state() & cast_request) != 0) {
            cast(ctx, o, b);
            // The request is cleared whether or not the ray hit, so each request gets one cast.
            b.set_state(b.state() & ~cast_request);
        }
        if ((b.state() & home_request) != 0) {
            const motion_record motion(ctx, o.motion());
            const entity_record e(ctx, o.entity());
            // Home is handled after the cast, so its targets replace the cast's when both requests
            // are pending.
            for (u32 k = 0; k < 3; ++k) motion.set_target(k, e.home(k));
            motion.set_commands(motion.commands() | motion_to_home);
            b.set_state(b.state() & ~home_request);
        }
        if ((b.state() & emitting) != 0) {
            loop_sounds_start(ctx, o, b);
            // One value in four darkens the jet for this frame: a draw of 7 leaves 3 and hides it,
            // a draw of 6 leaves 2 and shows it. A dark frame skips the burst and so sends no
            // message to the target.
            if ((game_random_next(ctx) & 3) == 3) {
                mesh_hide(ctx, b.mesh(), true);
                groups_suspend(ctx, b, true);
            } else {
                call<jet_emitter_burst>(ctx);
            }
        } else {
            groups_suspend(ctx, b, true);
            fading = true;
        }
    } else {
        groups_suspend(ctx, b, true);
        fading = true;
        for (u32 k = 0; k < 2; ++k) held_sound_stop(ctx, b.loop_sound(k));
    }
    // The fade runs on the phases left by the last burst. These are at most 49, so a visible mesh
    // is hidden by the 50th fading frame.
    if (fading) fade(ctx, b);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x121bc, jet_emitter_release, () -> void) {
    charge(ctx, 20);
    const jet_emitter_block b = block_of(ctx, this_object(ctx));
    if (b.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.mesh());
        b.set_mesh(0);
    }
    // The loop goes over the addresses of the two words, so each can be cleared after its group is
    // destroyed and a repeated release finds nothing to destroy.
    for (u32 word : {b.mid_group_address(), b.spot_group_address()}) {
        const u32 group = guest_read32(ctx, word);
        if (group == 0) continue;
        call<particle_group_destroy>(ctx, particle_group(ctx, group));
        guest_write32(ctx, word, 0);
    }
    for (u32 k = 0; k < 2; ++k) held_sound_stop(ctx, b.loop_sound(k));
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x1225c, jet_emitter_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 20);
    (void)argument;
    // With no object there is no block to change, so only the entity's flag records the request,
    // for jet_emitter_create to find. Disable sets the flag and enable clears it; activate and
    // deactivate have no effect here.
    if (object == 0) {
        if (message == msg_disable) entity.set_flags(entity.flags() | entity_bits::activated);
        if (message == msg_enable) entity.set_flags(entity.flags() & ~entity_bits::activated);
        return 0;
    }
    const game_object o(ctx, object);
    const jet_emitter_block b = block_of(ctx, o);
    const actor_record actor(ctx, o.actor());
    const auto actor_disable = [&](bool off) {
        if (o.actor() == 0) return;
        actor.set_task_flags((u16)(off ? actor.task_flags() | actor_disabled : actor.task_flags() & ~actor_disabled));
    };
    switch (message) {
        case msg_disable:
            actor_disable(true);
            // The state must be copied before it is zeroed, or enable would have nothing to
            // restore.
            b.set_saved_state(b.state());
            b.set_state(0);
            collision_refresh(ctx, o);
            prim_live(ctx, o, false);
            prim_off(ctx, o, true);
            break;
        case msg_enable:
            actor_disable(false);
            b.set_state(b.saved_state());
            // The primitive is switched back on only if the restored state is active, so an
            // emitter that was off when it was disabled does not gain a live primitive.
            if ((b.state() & active) != 0) {
                collision_refresh(ctx, o);
                prim_live(ctx, o, true);
                prim_off(ctx, o, false);
            }
            break;
        case msg_activate:
            b.set_state(b.state() | active);
            // The saved state gets the same change, so that a later enable does not undo it. An
            // emitter deactivated while disabled therefore comes back inactive.
            b.set_saved_state(b.saved_state() | active);
            collision_refresh(ctx, o);
            prim_live(ctx, o, true);
            break;
        case msg_deactivate:
            b.set_state(b.state() & ~active);
            b.set_saved_state(b.saved_state() & ~active);
            collision_refresh(ctx, o);
            prim_live(ctx, o, false);
            break;
        default: break;
    }
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x125ec, jet_emitter_burst, () -> void) {
    charge(ctx, 80);
    const game_object o = this_object(ctx);
    const jet_emitter_block b = block_of(ctx, o);
    const mesh_instance m(ctx, b.mesh());
    for (u32 k = 0; k < jet_flicker_count; ++k) {
        // The draw is made even without a mesh, so a burst takes the same number of values from
        // the game's random sequence either way.
        const u32 r = game_random_next(ctx);
        if (b.mesh() != 0) vertex(ctx, m, flicker_index(ctx, k)).set_colour_index((u16)(r % burst_spread));
    }
    // t is a fraction of 4096 along the line between the end vertices, so the spot group jumps to
    // a random place on the jet in each burst. With ends 0 and 800, t = 1024 gives 800 * 1024 >>
    // 12 = 200; the largest t, 4095, gives 799.
    const s32 t = (s32)(game_random_next(ctx) & 0xfff);
    if (b.mesh() != 0 && b.spot_group() != 0) {
        const gte_matrix place(ctx, particle_group(ctx, b.spot_group()).local_matrix());
        const mesh_vertex a = vertex(ctx, m, end_a), c = vertex(ctx, m, end_b);
        for (u32 k = 0; k < 3; ++k) place.set_t(k, o.position(k) + a.v(k) + (((s32)c.v(k) - a.v(k)) * t >> 12));
    }
    // These two calls undo what a dark flicker frame or an idle frame did to the mesh and the
    // groups.
    mesh_hide(ctx, b.mesh(), false);
    groups_suspend(ctx, b, false);
    call<object_send_message>(ctx, b.target_id(), msg_in_jet, 0u);
}

// The attitude-jet craft's beacons and jets: their creation on a model
// vertex or face, their per-frame step and their release, one body each
// over an image's layout.
//
// A creation whose service gives back no record (a mesh instance, the
// light, the animator, the particle group) leaves that field 0, skips the
// writes that depend on it and logs; the per-frame steps and the release
// pass over fields that are 0.
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace aligned_gte_actor;

namespace {


// Bone 0's world matrix of the current object's model: the frame the
// beacons' anchors and the jets' faces are given in.
gte_matrix bone_0_matrix(guest_context& ctx) {
    // Bone records start at bones(), so that address without an added offset is bone 0. The result
    // is a view of the matrix in guest memory, not a snapshot: its address (bone.at) is also what
    // the jets' meshes are given as their placement.
    const game_object o(ctx, current_object(ctx));
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    return bone_record(ctx, s.bones()).world();
}

// Writes the three diagonal elements only. It amounts to an even scale, with 4096 as 1.0, as long
// as the other elements are 0.
void set_diagonal(const gte_matrix& m, s16 v) {
    for (u32 i = 0; i < 3; ++i) m.set_rc(i, i, v);
}

// Reads, changes and writes back the word, so flags outside `bits` keep their state. Several
// callers pass an inverted condition because their bit means "off" or "hidden".
void set_bits(guest_context& ctx, u32 address, u32 bits, bool on) {
    const u32 v = guest_read32(ctx, address);
    guest_write32(ctx, address, on ? v | bits : v & ~bits);
}

// A mesh instance from an asset of the image, placed by `placement`, with
// its depth bias, attached to the world view; 0 (logged) when none was made.
u32 mesh_made(guest_context& ctx, u32 asset, u32 placement, s16 depth_bias, const char* what) {
    // The handle returned here is not yet attached to a view. Callers do that themselves with
    // attach_to_world_view after testing it for 0, which lets the flash be hidden first.
    const u32 made = call<mesh_instance_from_asset>(ctx, asset, placement);
    if (made == 0) {
        log_printf("attitude-jet craft: no mesh instance for the %s; left out\n", what);
        return 0;
    }
    const mesh_instance m(ctx, made);
    m.set_depth_bias(depth_bias);
    return made;
}

void attach_to_world_view(guest_context& ctx, u32 instance) {
    // Needs a nonzero instance; each caller tests the handle beforehand.
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, instance), render_view(ctx, main_view(ctx)), 0);
}

// The matrix the lamp follows (its translation is the lamp's place), or 0.
u32 followed_matrix(guest_context& ctx, u32 instance) {
    // Also used for the flash. A handle of 0 passes through as 0, so callers test one value and
    // never form a record at address 0.
    return instance != 0 ? mesh_instance(ctx, instance).placement() : 0;
}

// The lamp's place copied to the flash and to the beacon's own position.
void beacon_place_copy(guest_context& ctx, const aligned_gte_actor_beacon& beacon) {
    // Without a lamp there is no place to copy, so the flash and the beacon's position keep their
    // last values. Without a flash the position is still written, which keeps the light and the
    // animator usable.
    const u32 lamp = followed_matrix(ctx, beacon.lamp());
    if (lamp == 0) return;
    const gte_matrix from(ctx, lamp);
    const u32 flash = followed_matrix(ctx, beacon.flash());
    for (u32 i = 0; i < 3; ++i) {
        if (flash != 0) gte_matrix(ctx, flash).set_t(i, from.t(i));
        // position() holds an address, not a coordinate: creation points it at the translation of
        // the beacon's own placement matrix. The three s32 values lie 4 bytes apart there.
        guest_write32(ctx, beacon.position() + 4 * i, (u32)from.t(i));
    }
}

// The node's flag means disabled, so switching on clears the bit. With no light the call does
// nothing, and the rest of the blink carries on.
void light_switch(guest_context& ctx, const aligned_gte_actor_beacon& beacon, bool on) {
    if (beacon.light() != 0)
        set_bits(ctx, point_light(ctx, beacon.light()).node().flags_address(), point_light_disabled, !on);
}

// Shown and hidden are opposites in the same way: `shown` clears the hidden bit. The mesh stays
// attached throughout the blink.
void flash_show(guest_context& ctx, const aligned_gte_actor_beacon& beacon, bool shown) {
    if (beacon.flash() != 0)
        set_bits(ctx, mesh_instance(ctx, beacon.flash()).flags_address(), mesh_instance_bits::hidden, !shown);
}

// The cast brings the result back to the 16-bit flags field after integer promotion; the
// animator's other flags are kept.
void animator_run(guest_context& ctx, const aligned_gte_actor_beacon& beacon, bool on) {
    if (beacon.animator() == 0) return;
    const value_animator a(ctx, beacon.animator());
    a.set_flags((u16)(on ? a.flags() | value_animator_bits::active : a.flags() & ~value_animator_bits::active));
}

// The jet creation's locals: the slab's frame R and its transpose, the
// axis vectors it is built from, and one corner before and after Rt.
struct jet_frame : guest_record {
    // Adds up to 144 bytes: 16 that no field uses, two matrices of 32, four long vectors of 12 and
    // two short vectors of 8. The field offsets below follow these sizes, so a new field needs
    // both its offset and this sum changed.
    static constexpr u32 record_size = 16 + 2 * gte_matrix::record_size + 4 * long_vector::record_size +
                                       2 * short_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, r, 16);
    GUEST_SUBRECORD(gte_matrix, rt, 48);
    GUEST_SUBRECORD(long_vector, across, 80);  // V3 - V0, then column 0
    GUEST_SUBRECORD(long_vector, side, 92);    // V1 - V0
    GUEST_SUBRECORD(long_vector, normal, 104); // column 2
    GUEST_SUBRECORD(long_vector, up, 116);     // column 1
    // One corner at a time passes through this pair, so `local` has to be read before the next
    // corner is transformed.
    GUEST_SUBRECORD(short_vector, corner, 128);
    GUEST_SUBRECORD(short_vector, local, 136);
    using guest_record::guest_record;
};

// The jet step's locals: the traced axis' start and end, and its reach.
struct axis_frame : guest_record {
    // 40 bytes: 16 that no field uses, then three short vectors of 8.
    static constexpr u32 record_size = 16 + 3 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(short_vector, reach, 32);
    using guest_record::guest_record;
};

// The index is not checked. A slab has vertices 0 to 3 at the face and 4 to 7 at the far end; an
// inner mesh has 0 to 3 only.
mesh_vertex vertex_of(guest_context& ctx, u32 instance, u32 i) {
    return mesh_vertex(ctx, mesh_instance(ctx, instance).vertices() + mesh_vertex::record_size * i);
}

// Copies the values into the mesh's own matrix. Storing the address instead would not do, because
// the source lives in a guest frame that ends with the jet's creation.
void copy_matrix(const gte_matrix& from, const gte_matrix& to) {
    for (u32 i = 0; i < gte_matrix::m_count; ++i) to.set_m(i, from.m(i));
    for (u32 i = 0; i < gte_matrix::t_count; ++i) to.set_t(i, from.t(i));
}

}  // namespace

void aligned_gte_actor_beacon_create(guest_context& ctx, const aligned_gte_actor_layout& l,
                                     const aligned_gte_actor_beacon& beacon, const short_vector& anchor) {
    // x and y are stored as one word because the update loads them into the GTE the same way, as a
    // single packed register.
    beacon.anchor().set_xy_word(anchor.xy_word());
    beacon.anchor().set_z(anchor.z());
    const u32 asset = l.image.address(l.beacon_asset);

    // The lamp is made with placement 0, while the jets' meshes pass the bone matrix. The beacon's
    // update later writes the lamp's translation through placement().
    const u32 lamp = mesh_made(ctx, asset, 0, beacon_depth_bias, "beacon lamp");
    beacon.set_lamp(lamp);
    if (lamp != 0) {
        attach_to_world_view(ctx, lamp);
        // The scale goes into the local matrix. The update changes only the placement's
        // translation, so the size set here lasts.
        set_diagonal(gte_matrix(ctx, mesh_instance(ctx, lamp).local_matrix()), lamp_scale);
    }
    const u32 flash = mesh_made(ctx, asset, 0, beacon_depth_bias, "beacon flash");
    beacon.set_flash(flash);
    if (flash != 0) {
        const mesh_instance m(ctx, flash);
        // Hidden before it is attached, so that the large flash does not appear until the blink
        // first reaches count 1.
        m.set_flags(m.flags() | mesh_instance_bits::hidden);
        attach_to_world_view(ctx, flash);
        m.set_fade(flash_fade);
        set_diagonal(gte_matrix(ctx, m.local_matrix()), flash_scale);
    }
    // The light is created on beacon.at, which is the address of the placement matrix at the start
    // of the record; beacon_place_copy writes that matrix's translation.
    const u32 light = call<light_point_create>(ctx, beacon.at, light_colour(ctx, l.image.address(l.light_vector)),
                                               beacon_light_radius, beacon_light_priority);
    beacon.set_light(light);
    // Switched off at once, as the counter may start anywhere in the period. The light first comes
    // on when the counter wraps to 0.
    if (light != 0)
        light_switch(ctx, beacon, false);
    else
        log_printf("attitude-jet craft: no light for a beacon; it blinks without one\n");

    beacon.placement().set_rotation_identity();
    // This is an address inside the record itself, so the record must stay where it is for as long
    // as the beacon lives. The animator is given the same address.
    beacon.set_position(beacon.placement().t_address(0));
    const u32 animator = call<value_animator_create>(
        ctx, value_animator_template(ctx, l.image.address(l.animator_template)), beacon.placement().t_address(0));
    beacon.set_animator(animator);
    if (animator != 0)
        animator_run(ctx, beacon, false);
    else
        log_printf("attitude-jet craft: no value animator for a beacon; left out\n");

    // The period is drawn first because it is the modulus for the starting count. With base 25 and
    // spread 10, a random 47 gives 47 % 10 + 25 = 32, and a following random 100 starts the
    // counter at 100 % 32 = 4. Separate draws let the beacons blink out of step. The order of the
    // two draws also fixes what later users of the random sequence receive.
    const s32 period = (s32)(game_random_next(ctx) % blink_period_spread + blink_period_base);
    beacon.set_period(period);
    beacon.set_counter((s32)(game_random_next(ctx) % (u32)period));
}

void aligned_gte_actor_beacon_update(guest_context& ctx, const aligned_gte_actor_beacon& beacon) {
    // The lamp follows its vertex: bone 0's matrix applied to the anchor.
    const gte_matrix bone = bone_0_matrix(ctx);
    // The GTE registers are shared state: rotation, translation and vector must all be loaded
    // before the command runs, with no other GTE work in between.
    gte_set_rotation(ctx, bone);
    gte_set_translation(ctx, bone);
    gte_write_data(ctx, gte_vxy0, beacon.anchor().xy_word());
    gte_write_data(ctx, gte_vz0, beacon.anchor().z_word());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    const u32 lamp = followed_matrix(ctx, beacon.lamp());
    // The result is read from MAC1 to MAC3, which hold 32 bits, rather than from the IR registers,
    // which saturate at 16 bits and would clip distant world positions.
    if (lamp != 0)
        for (u32 i = 0; i < 3; ++i) gte_matrix(ctx, lamp).set_t(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));

    // Frames 0 to 3 of each period: light on (0), flash and animator on (1),
    // light off (2), flash and animator off (3).
    beacon.set_counter(beacon.counter() + 1);
    // The equality test is enough because the counter starts below the period and grows by one per
    // call. With a period of 25 it runs 23, 24, then 25 is turned into 0 within the same call, so
    // 25 is never left stored.
    if (beacon.counter() == beacon.period()) {
        beacon.set_counter(0);
        // The place is copied before the light goes on, so the light starts at the vertex's
        // position of this frame and not where the last blink ended.
        beacon_place_copy(ctx, beacon);
        light_switch(ctx, beacon, true);
    }
    // The light is still on here, so light and flash overlap for this one count. The copy moves
    // the flash to the lamp before the step ends.
    if (beacon.counter() == 1) {
        flash_show(ctx, beacon, true);
        animator_run(ctx, beacon, true);
        beacon_place_copy(ctx, beacon);
    }
    // The flash outlasts the light by this count and needs the lamp's new place once more. After
    // this the position stays fixed until the counter wraps.
    if (beacon.counter() == 2) {
        light_switch(ctx, beacon, false);
        beacon_place_copy(ctx, beacon);
    }
    // Flash and animator have then run for counts 1 and 2. Nothing more changes until the wrap
    // except the lamp's place, which is updated on every call.
    if (beacon.counter() == 3) {
        animator_run(ctx, beacon, false);
        flash_show(ctx, beacon, false);
    }
}

// Each handle is tested, released and set to 0 on its own, so a beacon that was only partly
// created is released correctly.
void aligned_gte_actor_beacon_release(guest_context& ctx, const aligned_gte_actor_beacon& beacon) {
    if (beacon.flash() != 0) {
        call<mesh_instance_release_chain>(ctx, beacon.flash());
        beacon.set_flash(0);
    }
    if (beacon.lamp() != 0) {
        call<mesh_instance_release_chain>(ctx, beacon.lamp());
        beacon.set_lamp(0);
    }
    if (beacon.animator() != 0) {
        call<value_animator_destroy>(ctx, value_animator(ctx, beacon.animator()));
        beacon.set_animator(0);
    }
    if (beacon.light() != 0) {
        // Unlike the other releases, this one passes light_slot() instead of the handle. The field
        // is then cleared like the rest, which turns light_switch into a no-op.
        call<draw_node_free>(ctx, beacon.light_slot(), 0u);
        beacon.set_light(0);
    }
}

// `corners` is the address of four consecutive 8-byte vectors. The frame and corner positions are
// computed even when the slab could not be made, because the inner mesh needs them too.
void aligned_gte_actor_jet_create(guest_context& ctx, const aligned_gte_actor_layout& l, const aligned_gte_actor_jet& jet,
                                  u32 corners) {
    const gte_matrix bone = bone_0_matrix(ctx);
    // Both meshes are placed by bone 0's matrix and carry the face's frame in their local matrix,
    // so vertices written in that frame go through R first and then through the bone.
    const u32 slab = mesh_made(ctx, l.image.address(l.slab_asset), bone.at, slab_depth_bias, "jet slab");
    jet.set_slab(slab);
    if (slab != 0) {
        attach_to_world_view(ctx, slab);
        mesh_instance(ctx, slab).set_fade(slab_fade);
    }

    // R: column 0 along V0 -> V3, column 2 the face normal, column 1 their
    // cross product (a mirrored frame); its translation the face centre.
    guest_frame_of<jet_frame> frame(ctx);
    const short_vector v[4] = {short_vector(ctx, corners), short_vector(ctx, corners + 8),
                               short_vector(ctx, corners + 16), short_vector(ctx, corners + 24)};
    // These are views into the guest frame, so writing through them fills the frame's fields, and
    // the services called below work on the same memory.
    const gte_matrix r = frame->r(), rt = frame->rt();
    const long_vector across = frame->across(), side = frame->side(), normal = frame->normal(), up = frame->up();
    for (u32 i = 0; i < 3; ++i) {
        // The difference of two 16-bit coordinates can need 17 bits, which is why the edges are
        // held in long vectors until they are normalised.
        across.set_v(i, v[3].v(i) - v[0].v(i));
        side.set_v(i, v[1].v(i) - v[0].v(i));
    }
    call<vector_normalize>(ctx, across, across);
    call<vector_normalize>(ctx, side, side);
    // The two edges need not meet at a right angle, and then their cross product is shorter than a
    // unit vector; that is why the normal is normalised again. `up` needs no such step, as its two
    // factors are perpendicular unit vectors.
    call<vector_cross_product>(ctx, across, side, normal);
    call<vector_normalize>(ctx, normal, normal);
    // For across (1,0,0) and side (0,1,0) the normal is (0,0,1) and up is (0,-1,0), opposite to
    // side. The determinant is -1, which is the mirroring. Swapping the factors would flip the
    // local y axis.
    call<vector_cross_product>(ctx, across, normal, up);
    for (u32 i = 0; i < 3; ++i) {
        r.set_rc(i, 0, across.v(i));
        r.set_rc(i, 1, up.v(i));
        r.set_rc(i, 2, normal.v(i));
        // Corners 0 and 2 are opposite, so their midpoint is the centre. The sum is narrowed to 16
        // bits before it is halved and so has to fit in that range. The shift rounds down: 100 and
        // -103 sum to -3 and give -2.
        r.set_t(i, (s16)(v[0].v(i) + v[2].v(i)) >> 1);
    }
    // R's columns are perpendicular unit vectors, so its transpose undoes the rotation. This holds
    // for the mirrored frame as well.
    call<matrix_transpose_copy>(ctx, r, rt);

    // The corners in R's frame, 40 units out along the normal.
    s16 local[4][3];
    for (u32 c = 0; c < 4; ++c) {
        // The centre is subtracted first because the transpose reverses only the rotation, not the
        // translation.
        for (u32 i = 0; i < 3; ++i) frame->corner().set_v(i, (s16)(v[c].v(i) - r.t(i)));
        call<matrix_apply_short>(ctx, rt, frame->corner(), frame->local());
        for (u32 i = 0; i < 3; ++i) local[c][i] = frame->local().v(i);
        // On a flat face the corners come out with z near 0, so this puts them at about 40. The
        // array keeps the raised value, and the inner mesh allows for that below.
        local[c][2] = (s16)(local[c][2] + face_offset);
    }
    if (slab != 0) {
        copy_matrix(r, gte_matrix(ctx, mesh_instance(ctx, slab).local_matrix()));
        for (u32 c = 0; c < 4; ++c)
            for (u32 end = 0; end < 2; ++end) {
                // Near corner c and far corner c + 4 get the same position, so the slab starts
                // with no depth; the first update pushes the far corners out. Colour index 1 marks
                // the face end and 0 the far end.
                const mesh_vertex out = vertex_of(ctx, slab, c + 4 * end);
                for (u32 i = 0; i < 3; ++i) out.set_v(i, local[c][i]);
                out.set_colour_index(end == 0 ? 1 : 0);
            }
    }
    // Set whether or not there is a slab, so the record holds a valid length in either case.
    jet.set_length(jet_start_length);

    const u32 inner = mesh_made(ctx, l.image.address(l.inner_asset), bone.at, inner_depth_bias, "jet's inner face");
    jet.set_inner(inner);
    if (inner != 0) {
        attach_to_world_view(ctx, inner);
        copy_matrix(r, gte_matrix(ctx, mesh_instance(ctx, inner).local_matrix()));
        for (u32 c = 0; c < 4; ++c) {
            const mesh_vertex out = vertex_of(ctx, inner, c);
            out.set_v(0, local[c][0]);
            out.set_v(1, local[c][1]);
            // The stored z already includes the 40 units of face_offset. Taking off 20 leaves the
            // inner face at about 20, between the model's face and the slab's near end.
            out.set_v(2, (s16)(local[c][2] - inner_offset));
            out.set_colour_index(1);
        }
    }

    const u32 group = call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.jet_particles)), 0u, 0u);
    jet.set_particles(group);
    // Starts out flagged as unplaced because no point is known yet; the flag is cleared by the
    // first update whose trace hits something.
    if (group != 0)
        set_bits(ctx, particle_group(ctx, group).flags_address(), jet_particles_unplaced, true);
    else
        log_printf("attitude-jet craft: no particle group for a jet; left out\n");
}

void aligned_gte_actor_jet_update(guest_context& ctx, const aligned_gte_actor_jet& jet) {
    if (jet.slab() == 0) return;  // nothing to stretch or trace from
    const mesh_instance slab(ctx, jet.slab());
    for (u32 c = 0; c < 4; ++c) {
        const u32 r = game_random_next(ctx);
        // The far z is rebuilt from the near corner each time, so the flicker does not add up over
        // frames. With near z 40, length 300 and a random 125, it is 40 + 300 + 125 % 60 = 345.
        // Each corner draws its own number, which makes the jet's end uneven. Only the low 16 bits
        // of the length count.
        const s32 z = vertex_of(ctx, jet.slab(), c).v(2) + (s16)jet.length() + (s32)(r % flicker_spread);
        vertex_of(ctx, jet.slab(), c + 4).set_v(2, (s16)z);
    }

    // The axis from the face centre 600 units along R's z, into the world
    // through the slab's placement.
    const gte_matrix r(ctx, slab.local_matrix()), p(ctx, slab.placement());
    guest_frame_of<axis_frame> frame(ctx);
    const short_vector start = frame->start(), end = frame->end(), reach = frame->reach();
    // Only z is nonzero, so applying R gives its column 2, the face normal, scaled to the reach.
    reach.set_x(0), reach.set_y(0), reach.set_z(axis_reach);
    call<matrix_apply_short>(ctx, r, reach, end);
    // matrix_apply_short is used for the rotation alone and the translation is added by hand.
    // `start` has to be set first in each pass, since `end` is offset by it.
    for (u32 i = 0; i < 3; ++i) {
        start.set_v(i, (s16)r.t(i));
        end.set_v(i, (s16)(end.v(i) + start.v(i)));
    }
    // The braced list copies only the views; both copies still refer to the vectors in the guest
    // frame, so start and end themselves are changed. Each point is rotated in place and then
    // moved by the placement's translation.
    for (const short_vector& point : {start, end}) {
        call<matrix_apply_short>(ctx, p, point, point);
        for (u32 i = 0; i < 3; ++i) point.set_v(i, (s16)(point.v(i) + p.t(i)));
    }
    const collision_result result = common_collision_result(ctx);
    const bool hit = call<world_query>(ctx, start, end, 0u, 0u, 0u, current_object(ctx), result) != 0;

    // Tested only now, so a jet without a particle group still has its slab stretched.
    if (jet.particles() == 0) return;
    const particle_group group(ctx, jet.particles());
    // result.point is read only after a hit. On a miss the group keeps its old translation and is
    // flagged unplaced instead.
    if (hit) {
        const gte_matrix at(ctx, group.placement());
        for (u32 i = 0; i < 3; ++i) at.set_t(i, result.point(i));
    }
    // Written on every call, so the flag follows the latest trace: cleared while the axis meets
    // something, set again as soon as it does not.
    set_bits(ctx, group.flags_address(), jet_particles_unplaced, !hit);
}

// Once the slab handle is 0 the update returns at its first test, so a released jet draws no
// random numbers and runs no trace. The length is left as it was.
void aligned_gte_actor_jet_release(guest_context& ctx, const aligned_gte_actor_jet& jet) {
    if (jet.slab() != 0) {
        call<mesh_instance_release_chain>(ctx, jet.slab());
        jet.set_slab(0);
    }
    if (jet.inner() != 0) {
        call<mesh_instance_release_chain>(ctx, jet.inner());
        jet.set_inner(0);
    }
    if (jet.particles() != 0) {
        call<particle_group_destroy>(ctx, particle_group(ctx, jet.particles()));
        jet.set_particles(0);
    }
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_ALIGNED_GTE_ACTOR_PART_ROWS(ov, ...)                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(beacon_create_at), aligned_gte_actor_beacon_create_##ov, \
                           (aligned_gte_actor_beacon beacon, short_vector anchor) -> void) {                         \
        aligned_gte_actor_beacon_create(ctx, aligned_gte_actor_in_##ov, beacon, anchor);                             \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(beacon_update_at), aligned_gte_actor_beacon_update_##ov, \
                           (aligned_gte_actor_beacon beacon) -> void) {                                              \
        aligned_gte_actor_beacon_update(ctx, beacon);                                                                \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(beacon_release_at),                                      \
                           aligned_gte_actor_beacon_release_##ov, (aligned_gte_actor_beacon beacon) -> void) {       \
        aligned_gte_actor_beacon_release(ctx, beacon);                                                               \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(jet_create_at), aligned_gte_actor_jet_create_##ov,       \
                           (aligned_gte_actor_jet jet, u32 corners) -> void) {                                       \
        aligned_gte_actor_jet_create(ctx, aligned_gte_actor_in_##ov, jet, corners);                                  \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(jet_update_at), aligned_gte_actor_jet_update_##ov,       \
                           (aligned_gte_actor_jet jet) -> void) {                                                    \
        aligned_gte_actor_jet_update(ctx, jet);                                                                      \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(jet_release_at), aligned_gte_actor_jet_release_##ov,     \
                           (aligned_gte_actor_jet jet) -> void) {                                                    \
        aligned_gte_actor_jet_release(ctx, jet);                                                                     \
    }
// Makes six entry points for each listed image, placed at its set-up offset plus the routine's
// distance. Only the two creations receive the layout, since they look up assets and templates in
// the image; updates and releases work from the record alone.
QEL_ALIGNED_GTE_ACTOR_IMAGES(QEL_ALIGNED_GTE_ACTOR_PART_ROWS)
#undef QEL_ALIGNED_GTE_ACTOR_PART_ROWS

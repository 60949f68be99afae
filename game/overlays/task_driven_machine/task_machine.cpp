// The task-driven machine's object routines: set-up and release, the pose
// step that places the weapon mount, the event and message handlers, the
// three flag routines, the retreat steering step and the one-time ring
// conversion of the blast sphere's mesh; and the rows of every image.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/overlays/task_driven_machine/task_machine_internal.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/records/collision_body.h"
#include "game/records/mesh_primitive.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace task_machine;

namespace {

// A mesh from an asset of the image, put into the level view; 0 (no
// instance) is kept and not attached.
u32 mesh_make(guest_context& ctx, u32 asset, u32 matrix) {
    const u32 m = call<mesh_instance_from_asset>(ctx, asset, matrix);
    if (m == 0) {
        log_printf("task machine: no mesh instance from asset %08x; the machine goes without it\n", asset);
        return 0;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, m), render_view(ctx, main_view(ctx)), 0);
    return m;
}

// Takes the address of the block's handle word, not the handle, so that it can clear the word
// afterwards. A word that is already 0 is left alone, which covers meshes that could not be made
// and repeated releases.
void mesh_release(guest_context& ctx, u32 word) {
    const u32 m = guest_read32(ctx, word);
    if (m != 0) call<mesh_instance_release_chain>(ctx, m);
    guest_write32(ctx, word, 0);
}

skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

// Scratch matrix in a guest stack frame, placed after 16 leading bytes like the fields of the two
// frames below.
struct tilt_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, tilt, 16);
    using guest_record::guest_record;
};

struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, direction, 16);
    GUEST_SUBRECORD(short_vector, goal, 24);
    using guest_record::guest_record;
};

struct centre_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, centre, 16);
    using guest_record::guest_record;
};

// The low bound is tested first, so it wins if the bounds are ever crossed.
s32 clamp(s32 v, s32 low, s32 high) { return v < low ? low : v > high ? high : v; }

}  // namespace

// Builds all the machine owns from one image's layout: four registered items, three muzzle meshes,
// a pulse mesh and a sphere mesh. Each handle goes into the private block, where
// task_machine_release finds it again.
void task_machine_create(guest_context& ctx, const task_machine_layout& l) {
    charge(ctx, 160);
    const machine m = current_machine(ctx);
    const task_machine_block& b = m.b;
    b.set_flags(0);
    // The options are added with an or, going through unsigned 16 bits, so the bits already in the
    // field survive.
    m.a.set_wait_counter((s16)((u16)m.a.wait_counter() | actor_options));
    m.a.set_target_ref(actor_no_target);

    // Items and muzzle meshes are given the address of the block's mount matrix, which the pose
    // step rewrites on each call. The pulse and the sphere get the object's own placement instead.
    const u32 mount = b.mount().at;
    auto item_add = [&](u32 mode) {
        call<registered_item_create>(ctx, l.image.address(l.item_descriptors[mode]), b.item(mode), mount, 0u);
    };
    item_add(0);
    b.set_muzzle_0(mesh_make(ctx, l.image.address(l.muzzle_assets[0]), mount));
    item_add(1);
    b.set_muzzle_1(mesh_make(ctx, l.image.address(l.muzzle_assets[1]), mount));
    item_add(2);
    item_add(3);
    // Mode 2 has an item but no muzzle mesh, so the third asset belongs to mode 3 and the asset
    // index no longer equals the mode.
    b.set_muzzle_3(mesh_make(ctx, l.image.address(l.muzzle_assets[2]), mount));
    b.set_pulse(mesh_make(ctx, l.image.address(l.pulse_asset), m.o.placement().at));
    b.set_sphere(mesh_make(ctx, l.image.address(l.sphere_asset), m.o.placement().at));

    // The sphere may be missing, in which case there is no matrix to prepare.
    if (b.sphere() != 0) {
        const gte_matrix s = mesh_matrix(ctx, b.sphere());
        s.set_t(1, sphere_low_y);
        // Clearing the diagonal brings the scale to zero, so the sphere starts with no size as
        // well as hidden.
        for (u32 i : {0u, 4u, 8u}) s.set_m(i, 0);
        mesh_hidden(ctx, b.sphere(), true);
    }
    // Sound handles start at -1, since 0 is not used here as the mark for no sound.
    b.set_loop_sound(-1);
    b.set_muzzle_sound(-1);
    b.set_hum_sound(-1);

    // The body's first primitive's shape: 100 by 100.
    const u32 body = m.o.collision_body();
    // Each link from the body to its first primitive's face may be 0, and a 0 is passed down so
    // that one test at the end covers the whole chain.
    const u32 prim = body != 0 ? collision_body(ctx, body).prims() : 0;
    const u32 face = prim != 0 ? collision_prim(ctx, prim).face() : 0;
    if (face == 0) {
        log_printf("task machine: object %08x has no collision shape to size\n", m.o.at);
        // Sizing the shape is the last step, so leaving here skips nothing else of the set-up.
        return;
    }
    // Sizes 0 and 2 are set; size 1 keeps the value from the model.
    model_face(ctx, face).set_size(0, 100);
    model_face(ctx, face).set_size(2, 100);
}

// Undoes the creation step by step. The mesh words are passed by address so that they read 0
// afterwards, and the three held sounds are stopped last.
void task_machine_release(guest_context& ctx) {
    charge(ctx, 60);
    const machine m = current_machine(ctx);
    const task_machine_block& b = m.b;
    call<registered_item_release>(ctx, b.item(0));
    mesh_release(ctx, b.muzzle_0_address());
    call<registered_item_release>(ctx, b.item(1));
    mesh_release(ctx, b.muzzle_1_address());
    call<registered_item_release>(ctx, b.item(2));
    call<registered_item_release>(ctx, b.item(3));
    mesh_release(ctx, b.muzzle_3_address());
    mesh_release(ctx, b.pulse_address());
    mesh_release(ctx, b.sphere_address());
    held_sound_stop(ctx, b.muzzle_sound());
    held_sound_stop(ctx, b.loop_sound());
    held_sound_stop(ctx, b.hum_sound());
}

// Places the weapon mount for this frame in a fixed order: animation, rotation, position, then
// tilt. Each later stage reads what an earlier one has just written.
void task_machine_pose_step(guest_context& ctx) {
    charge(ctx, 120);
    const machine m = current_machine(ctx);
    const task_machine_block& b = m.b;
    // Must come first, so that the rotation and bone matrices read below belong to the pose
    // applied in this frame.
    call<object_anim_apply_request>(ctx);
    // Reloading the mount from the object's rotation on every call keeps the tilt multiplied in at
    // the end from adding up over frames.
    for (u32 i = 0; i < 9; ++i) b.set_mount_rotation(i, m.o.rotation(i));

    // Halfway between two model points, each placed by its bone.
    const skeleton_record s = skeleton_of(ctx, m.o);
    const u32 data = s.model_header();
    // Reads a point as three 16-bit values at a byte offset in the model data and carries it
    // through the world matrix of the given bone.
    auto place = [&](u32 bone, u32 point) {
        auto c = [&](u32 axis) { return (s16)guest_read16(ctx, data + point + 2 * axis); };
        return gte_rotate_translate(ctx, skeleton_bone(s, bone).world(), c(0), c(1), c(2), true);
    };
    const gte_point_result p1 = place(mount_bone_a, mount_point_a), p2 = place(mount_bone_b, mount_point_b);
    // The shift halves the sum and rounds down: 101 and 104 give 102.
    for (u32 i = 0; i < 3; ++i) b.set_mount_position(i, (p1.v[i] + p2.v[i]) >> 1);

    // The tilt turns toward the aim height, 11 a frame at most.
    const s32 a = call<fixed_atan2>(ctx, b.mount_position(1) - b.aim_height(), (s32)b.distance());
    // The difference is cut to signed 16 bits before it is limited. From tilt 0 toward 40 the tilt
    // goes 11, 22, 33, 40, provided tilt_limit allows it.
    const s32 d = clamp((s16)(a - b.tilt()), -tilt_step, tilt_step);
    // The second clamp bounds the tilt itself, so a target far above or below leaves the mount
    // resting at the limit.
    b.set_tilt((s16)clamp(b.tilt() + d, -tilt_limit, tilt_limit));

    guest_frame_of<tilt_frame> frame(ctx);
    call<rotation_about_x>(ctx, (u32)(s32)b.tilt(), frame->tilt());
    call<matrix_multiply>(ctx, b.mount(), frame->tilt());
}

// Marks hits that land close to one bone, then hands every event, changed or not, to the default
// handler.
void task_machine_event(guest_context& ctx, const object_event& e) {
    charge(ctx, 30);
    // Hits that carry the unmarked flag, and events of other types, skip the distance test.
    if (e.type() == event_type::hit && (e.hit_flags() & hit_unmarked) == 0) {
        const game_object o(ctx, current_object(ctx));
        const gte_matrix bone = skeleton_bone(skeleton_of(ctx, o), hit_bone).world();
        // The hit point packs x in the low half and y in the high half. Cutting the difference to
        // 16 bits removes the y part: 0x0010fff0 holds x -16 and y 16, and a bone at x 4 gives
        // -20.
        const s32 dx = (s16)(e.first_xy() - (u32)bone.t(0));
        const s32 dy = (s16)((e.first_xy() >> 16) - (u32)bone.t(1));
        const s32 dz = (s16)(e.first_z() - (u32)bone.t(2));
        // Each square is at most 2 to the power of 30 and fits in a signed word, but three of them
        // may not, so they are added as unsigned values.
        const u32 sum = (u32)(dx * dx) + (u32)(dy * dy) + (u32)(dz * dz);
        // The flag is written into the event itself, so it has to be set before the default
        // handler receives the event.
        if ((s32)call<fixed_sqrt>(ctx, (s32)sum) < near_hit_radius) e.set_hit_flags(e.hit_flags() | hit_near);
    }
    call<object_event_default>(ctx, e);
}

// Handles messages for a machine that may or may not have a live object: an object of 0 means only
// the entity record can be changed. The result is 1 for handled and 0 for refused or unknown.
u32 task_machine_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message, u32 argument) {
    charge(ctx, 20);
    switch (message) {
    case 0:
        // A live machine gets health -1 and is killed at once. Without an object the killed flag
        // on the entity record keeps the result instead.
        if (object != 0) {
            const game_object o(ctx, object);
            o.set_health(-1);
            call<object_kill>(ctx, o, 0u);
        } else {
            entity.set_flags_b(entity.flags_b() | flags_b_bits::killed);
        }
        return 1;
    case 1:
        // The argument becomes the actor's target reference. Without an object nothing is stored,
        // yet the message still counts as handled.
        if (object != 0) {
            const machine m(ctx, object);
            m.set(task_machine_bits::request | task_machine_bits::finishing);
            m.a.set_target_ref(argument);
        }
        return 1;
    case 2:
        // Refused while the object is live. Otherwise the spawned flag is taken off the entity and
        // bit 0 of the object manager's flags is raised.
        if (object != 0) return 0;
        entity.set_flags(entity.flags() & ~flags_a_bits::spawned);
        object_manager_flags.set(ctx, object_manager_flags(ctx) | 1);
        return 1;
    default: return 0;
    }
}

// Any one bit of the mask is enough for a 1, so a mask of several bits asks whether at least one
// is set.
u32 task_machine_flags_test(guest_context& ctx, u32 mask) {
    charge(ctx, 8);
    return (current_machine(ctx).machine_flags() & mask) != 0 ? 1 : 0;
}

// Returns the whole flag word after the change, not just the bits of the mask.
u32 task_machine_flags_set(guest_context& ctx, u32 mask) {
    charge(ctx, 8);
    const machine m = current_machine(ctx);
    m.set(mask);
    return m.machine_flags();
}

// Like the set routine, it returns the complete word as it stands after clearing.
u32 task_machine_flags_clear(guest_context& ctx, u32 mask) {
    charge(ctx, 8);
    const machine m = current_machine(ctx);
    m.clear(mask);
    return m.machine_flags();
}

// Picks a goal on the far side of the machine from its target and lets the path follower steer
// there. The target's address is used directly, so a target must be set before this is called.
void task_machine_retreat_step(guest_context& ctx) {
    charge(ctx, 40);
    const machine m = current_machine(ctx);
    const game_object t(ctx, m.a.target());
    guest_frame_of<point_frame> frame(ctx);
    const short_vector d = frame->direction();
    // Subtracting the target's centre from the machine's own makes the vector point away from the
    // target.
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)(m.o.centre(i) - t.centre(i)));
    call<vector_normalize_short_scaled>(ctx, d, d);
    const short_vector goal = frame->goal();
    // The normalised component is scaled and shifted by 8, so a component of 256 would move the
    // goal by exactly retreat_step_scale.
    goal.set_x((s16)(m.o.position(0) + ((d.x() * retreat_step_scale) >> 8)));
    // The goal keeps the machine's own height. Since the vector was normalised with its y part, a
    // height difference between the two shortens the horizontal step.
    goal.set_y((s16)m.o.position(1));
    goal.set_z((s16)(m.o.position(2) + ((d.z() * retreat_step_scale) >> 8)));
    call<actor_follow_path>(ctx, 0u, goal);
}

// Prepares the sphere's mesh in two passes over its vertices, because the height of the topmost
// one must be known before the others can be graded against it.
void task_machine_rings_convert(guest_context& ctx, const task_machine_layout& l, const mesh_asset& asset) {
    charge(ctx, 80);
    guest_frame_of<centre_frame> frame(ctx);
    const short_vector c = frame->centre();
    // A zero centre makes the rings at the end get built around the origin.
    call<bytes_clear>(ctx, c.at, 0u, (u32)short_vector::record_size);

    const mesh_geometry h(ctx, asset.geometry());
    // One template primitive from the image supplies the copied fields for all faces of the mesh.
    call<primitive_fields_copy>(ctx, h.faces(), mesh_primitive(ctx, l.image.address(l.ring_template)),
                                (s32)h.face_count());
    const u32 n = h.vertex_count();
    auto vertex = [&](u32 k) { return mesh_vertex(ctx, h.vertices() + mesh_vertex::record_size * k); };
    s32 top = 0;
    for (u32 k = n; k-- > 0;) {
        charge(ctx, 4);
        // Height is measured as -y. Starting from 0 means that vertices below the origin do not
        // take part in the maximum.
        const s32 up = -vertex(k).v(1);
        if (up > top) top = up;
    }
    // Without a vertex above y = 0 the divisor is 0: the guest's division
    // answers for every vertex then, as on the console.
    if (top == 0 && n != 0) log_printf("task machine: mesh asset %08x has no vertex above y = 0\n", asset.at);
    for (u32 k = n; k-- > 0;) {
        charge(ctx, 6);
        const mesh_vertex v = vertex(k);
        // Grades each vertex by height: the topmost gets vertex_top_mark, one at y = 0 gets 0, and
        // with top 200 a vertex at y -50 gets a quarter of the mark. Below the origin the quotient
        // is negative and wraps in the unsigned 16-bit field.
        v.set_colour_index((u16)guest_sdiv(-v.v(1) * vertex_top_mark, top).quot);
    }
    blast_sphere_rings_build(ctx, c, l.image.address(l.ring_vertices), l.image.address(l.ring_primitives));
}

// ---- The rows of each image ----------------------------------------------------------

#define QEL_TASK_MACHINE_ROW_BODIES(ov)                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.create, task_machine_create_##ov, () -> void) {                \
        task_machine_create(ctx, task_machine_in_##ov);                                                            \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.release, task_machine_release_##ov, () -> void) {              \
        task_machine_release(ctx);                                                                                 \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.pose_step, task_machine_pose_step_##ov, () -> void) {          \
        task_machine_pose_step(ctx);                                                                               \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.weapon_step, task_machine_weapon_step_##ov, () -> void) {      \
        task_machine_weapon_step(ctx, task_machine_in_##ov);                                                       \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.behaviour, task_machine_behaviour_##ov,                        \
                           (u32 argument) -> void) {                                                               \
        (void)argument;                                                                                            \
        task_machine_behaviour(ctx, task_machine_in_##ov);                                                         \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.message, task_machine_message_##ov,                            \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                 \
        return task_machine_message(ctx, entity, object, message, argument);                                      \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.flags_test, task_machine_flags_test_##ov, (u32 mask) -> u32) { \
        return task_machine_flags_test(ctx, mask);                                                                 \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.flags_set, task_machine_flags_set_##ov, (u32 mask) -> u32) {   \
        return task_machine_flags_set(ctx, mask);                                                                  \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.flags_clear, task_machine_flags_clear_##ov,                    \
                           (u32 mask) -> u32) {                                                                    \
        return task_machine_flags_clear(ctx, mask);                                                                \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.rings_convert, task_machine_rings_convert_##ov,                \
                           (mesh_asset asset) -> void) {                                                           \
        task_machine_rings_convert(ctx, task_machine_in_##ov, asset);                                              \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.retreat_step, task_machine_retreat_step_##ov, () -> void) {    \
        task_machine_retreat_step(ctx);                                                                            \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, task_machine_in_##ov.event, task_machine_event_##ov, (object_event event) -> void) { \
        task_machine_event(ctx, event);                                                                            \
    }
// Expands one set of thin handlers for each image in the list. Creation, weapon step, behaviour
// and ring conversion receive that image's layout, while the others need no image data and share
// their code unchanged. A new handler needs an entry in the macro and an offset in each layout.
QEL_TASK_MACHINE_IMAGES(QEL_TASK_MACHINE_ROW_BODIES)
#undef QEL_TASK_MACHINE_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak4d, 0x6a8c, task_machine_idle_task_tovak4d, (u32 argument) -> void) {
    (void)argument;
    // This handler stands outside the macro because only tovak4d lists a row for it.
    task_machine_idle_task(ctx);
}

// Level 6d's hovering machine: creation, collision shapes and release, the
// small record services, and the matrix turn toward a point.
#include "game/overlays/level_6/tovak6d_machine.h"

#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/game_object.h"
#include "game/records/hud_gauge.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

constexpr s32 entry_mark = 29;  // handed to the level event entry at creation
constexpr u16 first_motion_state = 6;
constexpr s32 first_decay = 7281, first_range = 2000;
constexpr u32 health_element = 7;
constexpr u32 group_follow = 0x200000;  // the machine's particle groups carry it
constexpr u32 bone_7 = 7, bone_4 = 4;
// Model points (s16 x, y, z) in the model's data block: the two pairs whose
// midpoints the items and groups are offset by.
constexpr u32 point_a[2] = {0x8904, 0x8914}, point_b[2] = {0x8334, 0x8344};
constexpr u16 projectile_type = 174;
constexpr s8 projectiles_wanted = 4;
// Twice the number wanted, which leaves room for up to four spawns that register nothing.
constexpr u32 spawn_limit = 8;  // calls before the loop gives up
constexpr u16 shape_flags = 72;
constexpr u32 arena_point_size = 16;
constexpr u32 centre_point = 4;
constexpr s32 target_margin = 200, target_drop = 600;
constexpr u16 far_waypoint_state = 4;
constexpr s32 last_arena_index = 3;
// These stand in for an index and are replaced by the nearest point kept in the record before the
// range check.
constexpr s32 nearest_machine = -1, nearest_player = -2;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

// Arena point i: s32 x, y, z and a spare word.
s32 arena(guest_context& ctx, u32 i, u32 axis) { return long_vector(ctx, at(arena_points + arena_point_size * i)).v(axis); }

collision_prim shape(guest_context& ctx, u32 i) { return collision_prim(ctx, at(shapes + collision_prim_size * i)); }
// The matrix table runs one past the shapes: creation hands entry shape_count to the third item.
u32 shape_matrix(u32 i) { return at(shape_matrices + gte_matrix::record_size * i); }

// Horizontal distance between two arena points; the squares wrap as words.
s32 arena_distance(guest_context& ctx, u32 a, u32 b) {
    const u32 dx = (u32)(arena(ctx, a, 0) - arena(ctx, b, 0)), dz = (u32)(arena(ctx, a, 2) - arena(ctx, b, 2));
    return (s32)call<fixed_sqrt>(ctx, (s32)(dx * dx + dz * dz));
}

u32 bone_matrix(guest_context& ctx, const skeleton_record& s, u32 bone) {
    // Returns the address of the bone's world matrix, not a copy of it.
    return bone_record(ctx, s.bones() + bone_record::record_size * bone).world().at;
}

// The midpoint of two model points: the sum cut to 16 bits, then halved.
void midpoint(guest_context& ctx, u32 block, const u32 (&pair)[2], const auto& store) {
    const short_vector p(ctx, block + pair[0]), q(ctx, block + pair[1]);
    // The shift rounds down: 101 + 50 = 151 gives 75, and a sum of -3 gives -2. The callback lets
    // the result go either to a guest vector or straight into the record.
    for (u32 i = 0; i < 3; ++i) store(i, (s16)((s16)(p.v(i) + q.v(i)) >> 1));
}

// The offset point sits in guest memory because the item and group calls take its address.
struct create_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

// Returns 0 on failure. Callers store that as it is, and the release skips zero handles.
u32 group_create(guest_context& ctx, u32 templ, u32 placement, u32 offset) {
    const u32 g = call<particle_group_create>(ctx, templ, placement, offset);
    if (g != 0) {
        const particle_group p(ctx, g);
        p.set_flags(p.flags() | group_follow);
    } else {
        log_printf("hover machine: a particle group could not be made\n");
    }
    return g;
}

// A mesh of the record from its asset, attached to the level view; 0 when none came.
u32 mesh_create(guest_context& ctx, u32 asset, u32 parent, bool hidden) {
    const u32 m = call<mesh_instance_from_asset>(ctx, at(asset), parent);
    if (m == 0) {
        log_printf("hover machine: mesh instance of asset %x could not be made\n", asset);
        return 0;
    }
    // Attaching comes before the hidden flag, so a hidden mesh is already in the view and later
    // needs only its flag cleared to show.
    call<mesh_instance_attach>(ctx, m, main_view(ctx), 0);
    if (hidden) {
        const mesh_instance mi(ctx, m);
        mi.set_flags(mi.flags() | mesh_instance_bits::hidden);
    }
    return m;
}

void translation_to_centre(guest_context& ctx, u32 matrix) {
    const gte_matrix m(ctx, matrix);
    // Writes only the translation; the matrix keeps whatever rotation it has.
    for (u32 i = 0; i < 3; ++i) m.set_t(i, arena(ctx, centre_point, i));
}

}  // namespace

// Sets up the record, then the shapes, gauge, meshes, items and particle groups, and last the
// projectiles. It works on the current object, and hover_machine_shapes_init relies on that same
// object.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x3f18, hover_machine_create, () -> void) {
    charge(ctx, 400);
    const hover_machine_record r = hover_machine(ctx);
    const game_object o(ctx, current_object(ctx));
    call<entity_cond_prepare>(ctx, entry_mark);
    const motion_record motion(ctx, o.motion());
    for (u32 i = 0; i < 3; ++i) motion.set_spin_target(i, (s16)o.position(i));
    r.set_vertical_decay(first_decay);
    r.set_horizontal_decay(first_decay);
    r.set_motion_state(first_motion_state);
    r.set_motion_flags(hover_motion::entered);
    r.set_preferred_range(first_range);
    r.set_object(o.at);
    // Both the place to fly to and the point to face start at arena point 0.
    for (u32 i = 0; i < 3; ++i) r.set_target(i, arena(ctx, 0, i)), r.set_facing(i, arena(ctx, 0, i));
    call<hover_machine_shapes_init>(ctx);
    r.set_created(1);

    const hud_gauge row(ctx, gauge_top + hud_gauge::record_size * health_element);
    // The gauge is given the address of the object's health, not its value, so it can follow later
    // changes; the weight is the full hit points.
    row.set_values(o.health_address());
    row.set_weight(tovak6d_machine_max_hit_points(ctx));
    call<hud_element_open>(ctx, (s16)health_element);
    const collision_prim first = shape(ctx, 0);
    // This has to come after hover_machine_shapes_init, which sets up each primitive with the
    // common flags.
    first.set_flags((u16)(first.flags() | prim_bits::disabled));

    // Mesh 0 hangs on the matrix of shape 0, the primitive just disabled, and starts hidden like
    // it.
    r.set_mesh(0, mesh_create(ctx, mesh_assets[0], shape_matrix(0), true));
    // Mesh 2 is made first and attached after the phases are drawn.
    const u32 shimmer = call<mesh_instance_from_asset>(ctx, at(mesh_assets[1]), 0u);
    r.set_mesh(1, shimmer);
    // Counts down from the last entry to 0. The order decides which entry gets which number from
    // the shared random sequence, and the mask keeps phases within 0 to 63.
    for (u32 n = seed_phase_count; n-- > 0;) {
        charge(ctx, 10);
        table_entry<hover_phase_entry>(ctx, at(seed_phases), n).set_phase((u16)(game_random_next(ctx) & 0x3f));
    }
    if (shimmer != 0) {
        call<mesh_instance_attach>(ctx, shimmer, main_view(ctx), 0);
        translation_to_centre(ctx, mesh_instance(ctx, shimmer).local_matrix());
    } else {
        log_printf("hover machine: mesh instance of asset %x could not be made\n", mesh_assets[1]);
    }
    // Made visible at first and hidden only after its placement is set, so it ends up hidden as
    // mesh 0 does.
    const u32 beam = mesh_create(ctx, mesh_assets[2], 0, false);
    r.set_mesh(2, beam);
    if (beam != 0) {
        const mesh_instance b(ctx, beam);
        translation_to_centre(ctx, b.placement());
        b.set_flags(b.flags() | mesh_instance_bits::hidden);
    }

    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const u32 data = skeleton.model_header();
    guest_frame_of<create_frame> frame(ctx);
    const short_vector a = frame->point();
    // This midpoint is computed once and used as the offset for items 1 and 2 and for groups 1 and
    // 0, on bones 7 and 4.
    midpoint(ctx, data, point_a, [&](u32 i, s16 v) { a.set_v(i, v); });
    call<registered_item_create>(ctx, at(item_descriptors[0]), r.item_1_address(), bone_matrix(ctx, skeleton, bone_7), a.at);
    r.set_group(1, group_create(ctx, at(bone_group_template), bone_matrix(ctx, skeleton, bone_7), a.at));
    // The second midpoint goes into the record, where it outlasts this call; the first is lost
    // with the frame.
    midpoint(ctx, data, point_b, [&](u32 i, s16 v) { r.set_model_point_b(i, v); });
    for (u32 n = hover_machine_record::salvo_slots; n-- > 0;) {
        const hover_salvo_slot slot = r.salvo(n);
        // The group is tied to the matrix inside its own slot, so moving that matrix moves the
        // group's placement. The zero means no offset.
        slot.set_group(group_create(ctx, at(salvo_group_template), slot.matrix().at, 0));
    }
    // Slot numbers start at 0, so -1 is an index that names no slot.
    r.set_salvo_index(-1);
    call<registered_item_create>(ctx, at(item_descriptors[1]), r.item_2_address(), bone_matrix(ctx, skeleton, bone_4), a.at);
    r.set_group(0, group_create(ctx, at(bone_group_template), bone_matrix(ctx, skeleton, bone_4), a.at));
    call<registered_item_create>(ctx, at(item_descriptors[2]), r.item_3_address(), shape_matrix(shape_count), 0u);
    r.set_attack_timer(-1);
    // Made without group_create because it has no placement and must not carry the follow flag. It
    // starts hidden.
    const u32 free_group = call<particle_group_create>(ctx, at(free_group_template), 0u, 0u);
    r.set_group(2, free_group);
    if (free_group != 0) {
        const particle_group g(ctx, free_group);
        g.set_flags(g.flags() | particle_group_bits::hidden);
    }

    // The projectiles register themselves as they are made. A missing class
    // or a failed spawn would keep the count short, so the calls are bounded.
    r.set_registered_projectiles(0);
    u32 spawns = 0;
    // The loop counts registrations, not calls, so a spawn that registers nothing is simply tried
    // again. The count is tested before the limit, so a fourth projectile arriving on the eighth
    // call still ends the loop without the message.
    while (r.registered_projectiles() < projectiles_wanted) {
        if (spawns == spawn_limit) {
            log_printf("hover machine: %d homing projectiles after %u spawns; going on without the rest\n",
                       r.registered_projectiles(), spawns);
            break;
        }
        charge(ctx, 20);
        // The template is filled in again before each spawn.
        call<spawn_template_set>(ctx, projectile_type, (u8)0, (s16)0, (s16)0, (s16)0, (u16)0);
        call<object_spawn_from_template>(ctx, 0u);
        ++spawns;
    }
    // hover_machine_target_from_arena later takes its stopping radius from this distance.
    r.set_reference_distance(arena_distance(ctx, 2, 5));
    r.set_arena_radius(arena_distance(ctx, 4, 6));
    // Every sound slot gets -1, so the release can pass them all to held_sound_stop even if none
    // was started.
    for (u32 i = 0; i < hover_machine_record::sounds; ++i) guest_write32(ctx, r.sound_address(i), (u32)-1);
    r.set_repair_countdown(0);
}

// Primitive, shape record, matrix and part entry share one index. Adding a shape means extending
// all four tables together with shape_count.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x848c, hover_machine_shapes_init, () -> void) {
    charge(ctx, 20);
    for (u32 i = 0; i < shape_count; ++i) {
        charge(ctx, 16);
        shape(ctx, i).set_own_shape(at(shape_records + collision_shape::record_size * i), shape_matrix(i), shape_flags);
        const hover_part_entry part = table_entry<hover_part_entry>(ctx, at(part_table), i);
        // The part table lives in the overlay image, so hit points lost earlier would remain there
        // if they were not restored on creation.
        part.set_hit_points((s16)part.starting_hit_points());
    }
    const collision_body body(ctx, game_object(ctx, current_object(ctx)).collision_body());
    // The body points at the shared primitive table instead of copying it, so later flag changes
    // on a primitive take effect directly.
    body.set_prims(at(shapes));
    body.set_prim_count((u8)shape_count);
    body.set_summary(shape_flags);
}

// Takes down what creation made, along with salvo meshes and shock cells that appear later.
// Handles are cleared as they are released, and zero ones are skipped, so a partly failed creation
// can be released too.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x4538, hover_machine_release, () -> void) {
    charge(ctx, 80);
    const hover_machine_record r = hover_machine(ctx);
    call<hud_element_close>(ctx, (s16)health_element);
    for (u32 i = 0; i < 3; ++i)
        if (const u32 m = r.mesh(i)) call<mesh_instance_release_chain>(ctx, m), r.set_mesh(i, 0);
    call<registered_item_release>(ctx, r.item_1_address());
    for (u32 n = hover_machine_record::salvo_slots; n-- > 0;) {
        const hover_salvo_slot slot = r.salvo(n);
        if (const u32 m = slot.mesh()) call<mesh_instance_release_chain>(ctx, m), slot.set_mesh(0);
        if (const u32 g = slot.group()) call<particle_group_destroy>(ctx, g), slot.set_group(0);
    }
    call<registered_item_release>(ctx, r.item_3_address());
    call<registered_item_release>(ctx, r.item_2_address());
    for (u32 i = 0; i < 3; ++i)
        if (const u32 g = r.group(i)) call<particle_group_destroy>(ctx, g), r.set_group(i, 0);
    if (const u32 cells = r.shock_cells()) call<nearby_cells_free_tovak6d>(ctx, cells), r.set_shock_cells(0);
    for (u32 i = 0; i < hover_machine_record::sounds; ++i) held_sound_stop(ctx, r.sound(i));
}

// ---- Record services ---------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak6d, 0x86e0, hover_machine_flags_b_test_entry, (u32 index) -> u32) {
    charge(ctx, 8);
    // The index picks a mask word from the table and must lie within it. The answer is 1 if at
    // least one of the mask's bits is set.
    return (hover_machine(ctx).flags_b() & guest_read32(ctx, at(flags_b_masks) + 4 * index)) != 0;
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x870c, hover_machine_flags_b_test_bit, (u32 bit) -> u32) {
    charge(ctx, 6);
    return guest_srl(hover_machine(ctx).flags_b(), bit) & 1;
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8728, hover_machine_flags_b_change, (u32 clear, u32 set) -> void) {
    charge(ctx, 6);
    const hover_machine_record r = hover_machine(ctx);
    // Clearing comes before setting, so a bit in both masks ends up set: flags 6 with clear 2 and
    // set 3 gives 7.
    r.set_flags_b((r.flags_b() & ~clear) | set);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8748, hover_machine_flags_a_test_bit, (u32 bit) -> u32) {
    charge(ctx, 6);
    return guest_srl(hover_machine(ctx).flags_a(), bit) & 1;
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8764, hover_machine_flags_a_change, (u32 clear, u32 set) -> void) {
    charge(ctx, 6);
    const hover_machine_record r = hover_machine(ctx);
    // As with the other flag word, a bit named in both masks ends up set.
    r.set_flags_a((r.flags_a() & ~clear) | set);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8780, hover_machine_motion_flags_test, (u32 mask) -> u32) {
    charge(ctx, 5);
    return (hover_machine(ctx).motion_flags() & mask) != 0;
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8798, hover_machine_motion_state_set, (s16 state, u32 clear, u32 set) -> void) {
    charge(ctx, 12);
    const hover_machine_record r = hover_machine(ctx);
    // The aim_pitch bit is dropped on every call unless set names it, so a caller that wants to
    // keep it must ask for it again.
    r.set_motion_flags((u16)((r.motion_flags() & ~(clear | hover_motion::aim_pitch)) | set));
    // A negative state changes only the flags. Asking for the current state does the same, so its
    // entry step is not started again.
    if (state < 0 || (u16)state == r.motion_state()) return;
    r.set_motion_flags((u16)(r.motion_flags() | hover_motion::entered));
    r.set_motion_state((u16)state);
}

// The index names one of the four waypoints; any other value than those and
// the two nearest-point marks would read past the record's tables, so it is
// refused.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x87e4, hover_machine_target_from_arena, (s32 index) -> void) {
    charge(ctx, 40);
    const hover_machine_record r = hover_machine(ctx);
    if (index == nearest_machine) index = r.point_nearest_machine();
    else if (index == nearest_player) index = r.point_nearest_player();
    // The check comes after the two marks are resolved, so an index taken from the record is
    // tested as well.
    if (index < 0 || index > last_arena_index) {
        log_printf("hover machine target: arena point %d is not a waypoint\n", index);
        return;
    }
    const u32 i = (u32)index;
    const game_object o(ctx, current_object(ctx));
    const u32 d = (u32)r.machine_to_point(i);
    // The target is kept on a circle around the waypoint, 200 units short of the reference
    // distance.
    const u32 radius = (u32)(r.reference_distance() - target_margin);
    const s32 px = arena(ctx, i, 0), pz = arena(ctx, i, 2);
    // Already inside the circle, the machine keeps its own x and z and changes only its height.
    if (d < radius) {
        r.set_target(0, o.position_x());
        r.set_target(2, o.position_z());
    } else {
        // f is radius / d with 12 fraction bits, at most 4096 since d is not below radius. With
        // radius 1000 and d 4000, f is 1024, so a machine 4000 units from the waypoint along x
        // gets a target 1000 units from it.
        const u32 f = guest_udiv(radius * 4096u, d).quot;
        r.set_target(0, px + ((s32)(f * (u32)(o.position_x() - px)) >> 12));
        r.set_target(2, pz + ((s32)(f * (u32)(o.position_z() - pz)) >> 12));
    }
    r.set_target(1, arena(ctx, i, 1) - target_drop);
    r.set_motion_state(far_waypoint_state);
    // The entry flag is raised even if the machine was already in this state, unlike in
    // hover_machine_motion_state_set, so a new target restarts it.
    r.set_motion_flags((u16)(r.motion_flags() | hover_motion::entered));
}

// ---- Matrix turn ---------------------------------------------------------------

namespace {
struct turn_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, forward, 16);
    GUEST_SUBRECORD(long_vector, helper, 28);
    GUEST_SUBRECORD(long_vector, side, 40);
    GUEST_SUBRECORD(long_vector, up, 52);
    using guest_record::guest_record;
};
// Half of full length in 12-bit scale: above it the direction lies more than 30 degrees off the
// horizontal.
constexpr s32 steep = 2048;
// The low half is masked because a negative value would otherwise fill the high half with ones:
// pair(-1, 2) is 0x0002ffff.
u32 pair(s32 low, s32 high) { return ((u32)low & 0xffff) | ((u32)high << 16); }
}  // namespace

// Builds three axes at right angles from the direction to the point and writes them as the
// matrix's rotation. The translation is read but left unchanged, and the point must differ from it
// to give a direction.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x8a40, matrix_turn_toward_point, (gte_matrix m, long_vector point) -> void) {
    charge(ctx, 60);
    guest_frame_of<turn_frame> frame(ctx);
    const long_vector f = frame->forward(), h = frame->helper(), s = frame->side(), u = frame->up();
    for (u32 i = 0; i < 3; ++i) f.set_v(i, point.v(i) - m.t(i));
    call<vector_normalize>(ctx, f, f);
    // The helper must not be parallel to forward. For forward (0, 4096, 0) the second form would
    // be that same vector and the cross product zero; the first form gives (0, 0, 4096), at right
    // angles to it.
    if (f.y() > steep) {
        h.set_x(f.x()), h.set_y(-f.z()), h.set_z(f.y());
    } else {
        h.set_x(f.z()), h.set_y(f.y()), h.set_z(-f.x());
    }
    call<vector_cross_product>(ctx, h, f, s);
    call<vector_normalize>(ctx, s, s);
    // No normalising is needed here, since side and forward already have unit length and stand at
    // right angles.
    call<vector_cross_product>(ctx, s, f, u);
    // Two 16-bit elements share each word, row by row, so the columns come out as up, side and
    // forward.
    m.set_rotation_word(0, pair(u.x(), s.x()));
    m.set_rotation_word(1, pair(f.x(), u.y()));
    m.set_rotation_word(2, pair(s.y(), f.y()));
    m.set_rotation_word(3, pair(u.z(), s.z()));
    m.set_rotation_word(4, (u32)f.z());  // its high half lands beside m22
}

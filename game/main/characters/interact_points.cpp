// Interaction points: the spots of the level the hero can use. Owners embed
// an `interact_point` in their own data and register it; once a frame every
// registered point is measured against the hero, the best one becomes the
// current point with its prompt and marker pulse, and a use request runs its
// callback or opens the inventory screen. A point may carry a marker mesh
// laid over a face of its owner's model.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/interact_point.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {
// Keeps usable spots in a ring around a fixed head record and picks at most one per update.
// interact_points_init must run before the first registration; after that interact_points_update
// has measure score each linked point, then shows the prompt, pulses the marker and serves a use
// request for the lowest score. The winner stays in current_interact_point until the next update
// or until it is unregistered, which is how interact_point_poll finds it when an item is offered.
// Callbacks run with current_object set to the point's owner, and it is 0 afterwards. A face
// marker goes on after registration, because registering resets the flags and facing.
constexpr s32 no_choice = 0x3fffffff, blocked = -1;
constexpr s32 pulse_step = 176, pulse_peak = 2816;
constexpr s16 highlight_on = 11, prompt_a_parameter = 45, prompt_parameter = -5;
// Angles count 4096 to the turn, so these limits are 90, about 70 and about 30 degrees to either
// side.
constexpr s32 point_facing_limit = 1024, hero_facing_limit = 796, hero_facing_free = 341;
constexpr u32 use_request = 0x200000;
constexpr s32 no_item = -1;

interact_point list_head(guest_context& ctx) { return interact_point(ctx, interact_point_list.address); }

// v = R x (x, y, z) >> 12 on the geometry coprocessor, no translation.
void rotate(guest_context& ctx, const gte_matrix& r, s32 x, s32 y, s32 z, s32 out[3]) {
    // This replaces the rotation loaded in the coprocessor and does not put the old one back. x
    // and y share one register as low and high halves, so each is cut to 16 bits.
    gte_set_rotation(ctx, r);
    gte_write_data(ctx, gte_vxy0, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0, (u32)z);
    gte_command(ctx, gte_mvmva_rt_v0);
    for (int i = 0; i < 3; ++i) out[i] = (s32)gte_read_data(ctx, gte_ir1 + i);
}

// An angle difference brought into -2048..2048 by one turn at most.
s32 wrap_angle(s32 n) {
    // For example, 3000 becomes -1096, the same direction reached the shorter way round.
    if (n > 2048) return n - 4096;
    if (n < -2048) return n + 4096;
    return n;
}

// A point's world position and the horizontal part of its facing, as used for one frame's tests.
struct placement {
    s16 p[3];
    s16 fx, fz;
};

// A local point is carried through its transform on every call, so it follows a moving owner; a
// fixed point returns its stored values and ignores later changes of the transform.
placement place(guest_context& ctx, const interact_point& pt) {
    placement out{};
    if ((pt.flags() & interact_bits::local) == 0) {
        for (u32 i = 0; i < 3; ++i) out.p[i] = pt.position(i);
        out.fx = pt.facing_x();
        out.fz = pt.facing_z();
        return out;
    }
    const gte_matrix t(ctx, pt.transform());
    s32 v[3];
    // The facing is a direction, so it is only rotated; the position below also gets the
    // translation.
    rotate(ctx, t, pt.facing_x(), 0, pt.facing_z(), v);
    out.fx = (s16)v[0];
    out.fz = (s16)v[2];
    rotate(ctx, t, pt.position(0), pt.position(1), pt.position(2), v);
    for (u32 i = 0; i < 3; ++i) out.p[i] = (s16)(v[i] + t.t(i));
    return out;
}

// The marker shows only while the point's facing turns toward the camera.
void cull_marker(guest_context& ctx, const mesh_instance& marker, const placement& at) {
    const gte_matrix camera(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
    // The dot product of the facing with the third column of the camera matrix, height left out. A
    // facing of (0, 4096) with m(8) at 4096 gives a positive value, so the marker is hidden; a
    // result of exactly 0 leaves it visible.
    const s32 toward = at.fx * camera.m(2) + at.fz * camera.m(8);
    marker.set_flags(toward > 0 ? marker.flags() | mesh_instance_bits::hidden
                                : marker.flags() & ~mesh_instance_bits::hidden);
}

// Score of one point for the hero this frame, or false when it cannot be chosen.
bool measure(guest_context& ctx, const interact_point& pt, const game_object& hero, s32 best, s32& score) {
    // Even a rejected point can leave here changed: its marker may be culled or faded and its
    // in_range bit set before the later tests fail. Those effects therefore do not depend on the
    // point being chosen.
    const placement at = place(ctx, pt);
    const u32 flags = pt.flags();
    const mesh_instance marker(ctx, pt.marker());
    if ((flags & interact_bits::any_side) == 0 && pt.marker() != 0) cull_marker(ctx, marker, at);

    const s32 range = pt.range();
    const s32 dy = hero.centre(1) - at.p[1];
    // Together with the distance test below this makes the reach an upright cylinder: range up,
    // range down and range around, with the limits themselves included.
    if (dy < -range || dy > range) return false;
    const s32 dx = hero.centre(0) - at.p[0], dz = hero.centre(2) - at.p[2];
    const s32 d = (s32)call<fixed_sqrt>(ctx, (u32)dx * (u32)dx + (u32)dz * (u32)dz);
    // Set before the distance test, so markers beyond the range fade with distance too. The value
    // starts at the pulse's peak and grows by half the distance; for the point that wins,
    // pulse_marker overwrites it later in the same update.
    if (pt.marker() != 0) marker.set_fade((s16)((d >> 1) + pulse_peak));
    if (range < d) return false;
    pt.set_flags(flags | interact_bits::in_range);
    // The angle terms below only add to the score, so a point whose half distance already exceeds
    // the best cannot win. With best at blocked (-1) this rejects every point that gets here, yet
    // in_range is already set.
    if ((flags & interact_bits::disabled) != 0 || best < (d >> 1)) return false;
    score = d >> 1;

    if ((flags & interact_bits::any_side) == 0) {
        const s32 to_hero = (s32)call<fixed_atan2>(ctx, (u32)(hero.position_z() - at.p[2]),
                                                   (u32)(hero.position_x() - at.p[0]));
        const s32 facing = (s32)call<fixed_atan2>(ctx, (u32)(s32)at.fz, (u32)(s32)at.fx);
        // The angle between the way the point faces and the direction from it to the hero; beyond
        // a quarter turn the hero stands behind it.
        const s32 n = wrap_angle(facing - to_hero);
        if (n < -point_facing_limit || n > point_facing_limit) return false;
        // Standing off to the side of the point costs four times the angle, so it weighs more than
        // the hero's own heading below. At distance 200, 100 units off the point's facing and 400
        // off the hero's heading, the score is 100 + 400 + 400 = 900.
        score += 4 * (n < 0 ? -n : n);
    }
    if ((flags & interact_bits::any_heading) == 0) {
        const s32 to_point = (s32)call<fixed_atan2>(ctx, (u32)(at.p[2] - hero.position_z()),
                                                    (u32)(at.p[0] - hero.position_x()));
        // Elements 8 and 2 are the z and x of the rotation's third column, taken as the hero's
        // forward direction.
        const s32 forward = (s32)call<fixed_atan2>(ctx, (u32)(s32)hero.rotation(8), (u32)(s32)hero.rotation(2));
        const s32 n = wrap_angle(forward - to_point);
        if (n < -hero_facing_limit || n > hero_facing_limit) return false;
        // Within the free angle the heading costs nothing, but past it the whole angle counts, not
        // just the excess: 341 adds 0 and 342 adds 342.
        if (n > hero_facing_free || n < -hero_facing_free) score += n < 0 ? -n : n;
    }
    // The flags are read again because in_range was added after the local copy was taken. The bit
    // goes to any point that passes the tests, even if its final score then loses to the best in
    // interact_points_update.
    pt.set_flags(pt.flags() | interact_bits::chosen_once);
    return true;
}

// A negative prompt means none, which is what registration leaves. If both prompt bits are set,
// prompt_a wins.
void show_prompt(guest_context& ctx, const interact_point& c) {
    const s16 text = c.prompt();
    if (text < 0) return;
    if ((c.flags() & interact_bits::prompt_a) != 0)
        call<message_prompt_set>(ctx, interact_prompt_a_text, (s32)prompt_a_parameter, (s32)text);
    else if ((c.flags() & interact_bits::prompt_b) != 0)
        call<message_prompt_set>(ctx, (s32)text, (s32)prompt_parameter, 0u);
    else
        call<message_prompt_set>(ctx, interact_prompt_text, (s32)prompt_parameter, (s32)text);
}

// The current point's marker pulses in a triangle wave of 33 frames.
void pulse_marker(guest_context& ctx, const interact_point& c, bool still_current) {
    // The pulse value is shared by all points, so a newly chosen point restarts it at 0 rather
    // than taking over the last one's phase.
    const mesh_instance marker(ctx, c.marker());
    if (still_current) {
        s32 pulse = interact_marker_pulse(ctx) + pulse_step;
        // The peak is 16 steps of 176, so the wave hits both ends and 0 exactly. Jumping from 2816
        // to -2816 leaves the absolute value unchanged, and the fade then falls to 0 and rises
        // again without a break.
        if (pulse > pulse_peak) pulse = -pulse_peak;
        interact_marker_pulse.set(ctx, pulse);
    } else {
        if ((c.flags() & interact_bits::highlight) != 0) marker.set_colour_offset(highlight_on);
        interact_marker_pulse.set(ctx, 0);
    }
    const s32 pulse = interact_marker_pulse(ctx);
    marker.set_fade((s16)(pulse < 0 ? -pulse : pulse));
}

// face_effect_spawn's frame: two edges of the face and their cross product.
struct normal_frame : guest_record {
    // The vectors lie in guest memory because the cross product and normalize routines take
    // addresses.
    static constexpr u32 record_size = 16 + 3 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, edge_a, 16);
    GUEST_SUBRECORD(long_vector, edge_b, 28);
    GUEST_SUBRECORD(long_vector, normal, 40);
    using guest_record::guest_record;
};

// Precondition: the point is the current one and the hero's use request is set. A point that opens
// the inventory is not marked used here and its callback is not run.
void use_point(
guest_context& ctx, const interact_point& c, const character_record& hero) {
    // Cleared before the callback runs, so the callback no longer sees the request; for other
    // points the bit is left set.
    if ((c.flags() & interact_bits::immediate_use) != 0) hero.set_state(hero.state() & ~use_request);
    current_object.set(ctx, c.owner());
    if ((c.flags() & interact_bits::opens_inventory) != 0) {
        call<sound_play>(ctx, inventory_open_sound, 0u, 0u, 0u, 0u);
        call<inventory_screen_open>(ctx);
    } else if (c.callback() == 0 || call_address(ctx, c.callback(), c.at, (u32)no_item) != 0) {
        c.set_flags(c.flags() | interact_bits::used);
    }
    current_object.set(ctx, 0);
}
}  // namespace

GUEST_FUNCTION(0x80055bf4, interact_points_init, () -> void) {
    charge(ctx, 4);
    // An empty ring is the head linked to itself, which lets insertion and removal work without
    // special cases for the ends.
    const interact_point head = list_head(ctx);
    head.set_next(head.at);
    head.set_previous(head.at);
}

// Links the point at the tail, with the current object as its owner, so current_object must be
// right at the call. The point must not already be in the ring, or the links break. The marker
// field is left as it is, so it must already hold 0 or a valid mesh, and a local point's position
// must be set separately.
GUEST_FUNCTION(0x800562a0, interact_point_register,
               (interact_point pt, u32 flags, u32 transform, u32 callback, s32 range) -> void) {
    charge(ctx, 30);
    pt.set_flags(flags);
    pt.set_callback(callback);
    pt.set_prompt(-1);
    pt.set_item(-1);
    pt.set_transform(transform);
    pt.set_range(range);
    pt.set_owner(current_object(ctx));
    if ((flags & interact_bits::local) == 0) {
        const gte_matrix t(ctx, transform);
        // A fixed point takes the transform's translation once, here.
        for (u32 i = 0; i < 3; ++i) pt.set_position(i, (s16)t.t(i));
    }
    const interact_point head = list_head(ctx);
    const interact_point last(ctx, head.previous());
    last.set_next(pt.at);
    pt.set_next(head.at);
    pt.set_previous(last.at);
    head.set_previous(pt.at);
    pt.set_facing_x(0);
    pt.set_facing_z(4096);
}

// A next link of 0 marks a point as not linked, so calling this again leaves the ring alone.
// Clearing the current point keeps interact_point_poll and the next update from reaching a record
// its owner may be about to discard.
GUEST_FUNCTION(0x80056328, interact_point_unregister, (interact_point pt) -> void) {
    charge(ctx, 20);
    if (pt.next() != 0) {
        interact_point(ctx, pt.previous()).set_next(pt.next());
        interact_point(ctx, pt.next()).set_previous(pt.previous());
        pt.set_next(0);
        pt.set_previous(0);
    }
    if (pt.marker() != 0) {
        call<mesh_instance_release_chain>(ctx, pt.marker());
        pt.set_marker(0);
    }
    if (current_interact_point(ctx) == pt.at) current_interact_point.set(ctx, 0);
}

// Offers an item to the point chosen by the last update and returns nonzero if it is accepted. The
// callback decides if there is one; otherwise the item must equal the one stored in the point.
GUEST_FUNCTION(0x800563ac, interact_point_poll, (u32 item) -> u32) {
    charge(ctx, 16);
    const u32 at = current_interact_point(ctx);
    if (at == 0) return 0;
    const interact_point c(ctx, at);
    current_object.set(ctx, c.owner());
    u32 result;
    if (c.callback() != 0)
        result = call_address(ctx, c.callback(), c.at, item);
    else
        result = (s32)c.item() == (s32)item ? 1 : 0;
    // The next interact_points_update turns took_item into used.
    if (result != 0) c.set_flags(c.flags() | interact_bits::took_item);
    current_object.set(ctx, 0);
    return result;
}

GUEST_FUNCTION(0x80055c08, interact_points_update, () -> void) {
    charge(ctx, 24);
    const u32 previous = current_interact_point(ctx);
    current_interact_point.set(ctx, 0);
    const game_object hero(ctx, player_object(ctx));
    const character_record hero_character(ctx, hero.character());
    const aim_targets aim = player_private(ctx, hero.private_block()).weapon_state();
    s32 best = no_choice;
    // An aim candidate, or a grabbable object found by object_probe_ahead, takes precedence over
    // every point. The loop still runs, so range flags and marker fades stay up to date.
    if (aim.candidate() != 0 || hero_character.grab_ahead() != 0) best = blocked;

    const interact_point head = list_head(ctx);
    // The test for 0 ends the walk at once if the head was never initialised and still holds
    // zeros.
    for (u32 at = head.next(); at != head.at && at != 0;) {
        charge(ctx, 60);
        const interact_point pt(ctx, at);
        at = pt.next();
        const u32 old = pt.flags();
        u32 flags = old & ~interact_bits::frame_bits;
        // Tested on the old flags, so the result does not depend on whether frame_bits includes
        // took_item.
        if ((old & interact_bits::took_item) != 0) flags = (flags & ~interact_bits::took_item) | interact_bits::used;
        pt.set_flags(flags);
        s32 score = 0;
        if (!measure(ctx, pt, hero, best, score)) continue;
        // On a tie the point registered earlier keeps its place.
        if (score < best) {
            best = score;
            current_interact_point.set(ctx, pt.at);
        }
    }

    const u32 now = current_interact_point(ctx);
    // Takes the highlight off a point that has just lost its place. An unregistered point cannot
    // turn up here, since unregistering sets the current point to 0.
    if (previous != 0 && previous != now) {
        const interact_point p(ctx, previous);
        if (p.marker() != 0 && (p.flags() & interact_bits::highlight) != 0)
            mesh_instance(ctx, p.marker()).set_colour_offset(0);
    }
    if (now == 0) return;
    const interact_point c(ctx, now);
    c.set_flags(c.flags() | interact_bits::current);
    show_prompt(ctx, c);
    if (c.marker() != 0) pulse_marker(ctx, c, now == previous);
    // Callbacks run only after the walk over the ring has finished, so one that registers or
    // unregisters points cannot upset the loop.
    if ((hero_character.state() & use_request) != 0) use_point(ctx, c, hero_character);
}

namespace {
// One triangle of a marker: corner holds indices into the marker's own vertices in the order they
// were appended, so the tables below fit only an instance that starts empty.
struct marker_primitive_row {
    u8 kind;
    u16 corner[3];
    u16 key[4];
};
// Vertex 4 is the midpoint. The first four rows fan around it along the outline 0, 1, 3, 2, with
// key 0 at the middle; the last two cover the whole face, split along the diagonal from 0 to 3.
constexpr marker_primitive_row quad_rows[] = {
    {11, {0, 1, 4}, {42, 42, 0, 0}},  {11, {1, 3, 4}, {42, 42, 0, 0}},  {11, {3, 2, 4}, {42, 42, 0, 0}},
    {11, {2, 0, 4}, {42, 42, 0, 0}},  {27, {0, 1, 3}, {43, 43, 43, 0}}, {27, {3, 2, 0}, {43, 43, 43, 0}},
};
constexpr marker_primitive_row triangle_rows[] = {
    {11, {0, 1, 2}, {42, 42, 42, 0}},
    {28, {0, 1, 2}, {43, 43, 43, 43}},
};
constexpr s16 marker_depth_bias = -5;

// Returns the next free slot and counts it at once, so the caller must fill it. Capacity is not
// checked: a quad marker needs room for 5 vertices and 6 primitives, a triangle marker for 3 and
// 2.
mesh_vertex append_vertex(guest_context& ctx, const mesh_instance& inst) {
    const u16 i = inst.vertex_count();
    inst.set_vertex_count((u16)(i + 1));
    return table_entry<mesh_vertex>(ctx, inst.vertices(), i);
}

void append_primitive(guest_context& ctx, const mesh_instance& inst, const marker_primitive_row& row) {
    const u16 i = inst.primitive_count();
    inst.set_primitive_count((u16)(i + 1));
    const mesh_primitive prim = table_entry<mesh_primitive>(ctx, inst.primitives(), i);
    prim.set_kind(row.kind);
    for (u32 k = 0; k < 3; ++k) prim.set_vertex_index(k, row.corner[k]);
    for (u32 k = 0; k < 4; ++k) prim.set_colour_key(k, row.key[k]);
    prim.set_prim_flags(1);
    prim.set_colour_lookup(0);
    prim.set_page_byte(0x20);
    prim.set_vertex_index(3, 0);
    prim.set_texture_word_a(default_texture_word_a(ctx));
    prim.set_texture_word_b(default_texture_word_b(ctx));
}
}  // namespace

// Builds a marker over the face P0 P1 P2 (P3), places the point at the face's
// centre and turns its facing to the face's normal.
GUEST_FUNCTION(0x80056534, face_effect_spawn,
               (interact_point pt, u32 corner_0, u32 corner_1, u32 corner_2, u32 corner_3) -> void) {
    // The point must be registered first, as its transform and flags are used here. The corners
    // are addresses of vertices in that transform's space, and a corner_3 of 0 means a triangle.
    charge(ctx, 120);
    const u32 corner_at[4] = {corner_0, corner_1, corner_2, corner_3};
    const bool quad = corner_at[3] != 0;
    const u32 count = quad ? 4 : 3;
    s32 c[4][3];
    for (u32 k = 0; k < count; ++k)
        for (u32 i = 0; i < 3; ++i) c[k][i] = mesh_vertex(ctx, corner_at[k]).v(i);

    const mesh_instance inst(ctx, call<mesh_instance_create>(ctx, quad ? marker_quad_mesh : marker_triangle_mesh,
                                                             pt.transform()));
    for (u32 k = 0; k < count; ++k) {
        const mesh_vertex from(ctx, corner_at[k]), to = append_vertex(ctx, inst);
        for (u32 h = 0; h < 4; ++h) to.set_halfword(h, from.halfword(h));
    }
    s32 centre[3];
    if (quad) {
        // P0 and P3 are opposite corners in the meshes' quad order.
        for (u32 i = 0; i < 3; ++i) centre[i] = (c[0][i] + c[3][i]) >> 1;
        const mesh_vertex mid = append_vertex(ctx, inst);
        for (u32 i = 0; i < 3; ++i) mid.set_v(i, (s16)centre[i]);
        // The corners bring their colour index along in the copied halfwords; the midpoint has no
        // source vertex, so its index is set here.
        mid.set_colour_index(0);
        for (const auto& row : quad_rows) append_primitive(ctx, inst, row);
    } else {
        for (u32 i = 0; i < 3; ++i) centre[i] = (c[0][i] + c[1][i] + c[2][i]) / 3;
        for (const auto& row : triangle_rows) append_primitive(ctx, inst, row);
    }
    inst.set_depth_bias(marker_depth_bias);
    call<mesh_instance_attach>(ctx, inst.at, main_view(ctx), 0u);
    pt.set_marker(inst.at);
    pt.set_flags(pt.flags() | interact_bits::highlight);

    // The normal (P2 - P0) x (P1 - P0), 4096 long.
    guest_frame_of<normal_frame> f(ctx);
    const long_vector a = f->edge_a(), b = f->edge_b(), n = f->normal();
    for (u32 i = 0; i < 3; ++i) {
        a.set_v(i, c[2][i] - c[0][i]);
        b.set_v(i, c[1][i] - c[0][i]);
    }
    // The corner order decides which way the point faces: P0 (0,0,0), P1 (100,0,0) and P2
    // (0,100,0) give (0,0,-10000), normalized to (0,0,-4096).
    call<vector_cross_product_raw>(ctx, a.at, b.at, n.at);
    call<vector_normalize>(ctx, n.at, n.at);
    s32 normal[3] = {n.x(), n.y(), n.z()};

    // A fixed point goes to the world through the marker's placement; a local
    // one stays in its transform's space for the per-frame placement.
    if ((pt.flags() & interact_bits::local) == 0) {
        const gte_matrix r(ctx, inst.placement());
        s32 v[3];
        rotate(ctx, r, normal[0], normal[1], normal[2], v);
        for (u32 i = 0; i < 3; ++i) normal[i] = v[i];
        rotate(ctx, r, centre[0], centre[1], centre[2], v);
        for (u32 i = 0; i < 3; ++i) centre[i] = (s16)(v[i] + r.t(i));
    }
    for (u32 i = 0; i < 3; ++i) pt.set_position(i, (s16)centre[i]);
    // The height part of the normal is dropped. A level face thus leaves a facing of 0, for which
    // cull_marker never hides the marker.
    pt.set_facing_x((s16)normal[0]);
    pt.set_facing_z((s16)normal[2]);
}

// A marker over face i of a mesh; the face itself takes the marker texture.
GUEST_FUNCTION(0x80056430, mesh_face_effect_spawn, (u32 point, mesh_instance mesh, u32 face_index) -> void) {
    charge(ctx, 40);
    const mesh_primitive face = table_entry<mesh_primitive>(ctx, mesh.primitives(), face_index);
    auto corner = [&](u32 k) { return table_entry<mesh_vertex>(ctx, mesh.vertices(), face.vertex_index(k)).at; };
    // The fourth index is looked up only for a four-cornered face; 0 makes face_effect_spawn build
    // the triangle form.
    const u32 p3 = (face.kind() & mesh_primitive_bits::four_corners) != 0 ? corner(3) : 0;
    call<face_effect_spawn>(ctx, point, corner(0), corner(1), corner(2), p3);
    const texture_frame t(ctx, texture_frame_table(ctx, marker_texture_frame));
    face.set_colour_lookup(t.clut());
    // The face keeps its own blending bits and takes the rest of the page byte from the marker
    // texture. These writes go to the mesh's own primitive, so they outlast the marker.
    face.set_page_byte((u8)(t.page() | (face.page_byte() & mesh_primitive_bits::blending_mask)));
    face.set_texture_pair(0, t.corner0_uv());
    face.set_texture_pair(1, t.corner1_uv());
    face.set_texture_pair(2, t.corner2());
    face.set_texture_pair(3, t.corner3());
}

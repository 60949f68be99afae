// Level 4a's rail car: a car on a path of numbered nodes, moving on
// Catmull-Rom segments between them, driven forward and back by its two
// interaction points and rolling to a stop when neither is used. At junction
// nodes the switches of the level's state byte pick the normal or the
// alternate links. Its node and segment parameter live in its entity record.
//
// The node table holds 28 nodes (their points follow the words): a node
// index or link past them is refused and logged, and the car stands where
// it is instead of reading past the table.
#include <algorithm>

#include "game/library/debug_point_mark.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/debug_text_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/rail_car_record.h"
#include "game/records/short_vector.h"
#include "game/records/view_item.h"
#include "runtime/core/log.h"

using namespace tovak4a_data;

namespace {

// Creation prepares the car's shapes, mesh and points, then loads and places it if its saved node
// is usable. Each update turns the points' used bits into a speed, adds that to the parameter in
// state B and, when the sum leaves 0 to 4095, moves state A to a neighbouring node. The segment
// load caches links and point addresses in the private record, so it must follow each change of
// node and precede the place routine, which reads only the cached points. The running sound
// starts, changes pitch and stops with the motion.
constexpr u16 shape_flags = 320;
constexpr u32 shape_surface = 0xc000c000;
constexpr u32 view_item_car = 0x80;
constexpr u32 point_flags = 9;
constexpr s32 point_range = 400;
constexpr u32 unselectable = interact_bits::disabled, used = interact_bits::used;
// Per frame, in units of 1/4096 segment: from rest, 20 driven frames reach 80, and 40 undriven
// ones bring it back to 0.
constexpr s32 top_speed = 80, drive_step = 4, roll_step = 2;
constexpr s32 rest_pitch = 7680, top_pitch = 8320, low_pitch = 7168, rest_step = 256, roll_step_limit = 32;
constexpr u32 place_commands = motion_cmd::place | motion_cmd::rebuild;  // goal and angles this frame

rail_car_record car_of(guest_context& ctx, const game_object& o) { return rail_car_record(ctx, o.private_block()); }
// Does not check n; the caller must have found it below rail_node_count.
rail_node_word node_word(guest_context& ctx, u32 n) {
    return {guest_read32(ctx, tovak4a_image.address(rail_nodes) + 4 * n)};
}
u32 node_point(u32 n) { return tovak4a_image.address(rail_points) + short_vector::record_size * n; }

// Whether the junction switches send the path at this node along its
// alternate links.
bool alternate(guest_context& ctx, const rail_node_word& w) {
    // A node whose junction field is zero keeps its normal links whatever the switches say.
    return (w.junction() & tovak4a_state::byte(ctx) & tovak4a_state::switch_bits) != 0;
}

// With node n itself these give the curve's four control points; the car runs between n and next.
struct segment_links {
    u32 previous, next, after;
};
// The links of a segment from node n, or false (logged when `quiet` is not
// set) when n or a link lies past the table.
bool segment_links_of(guest_context& ctx, u32 n, segment_links& out, bool quiet = false) {
    if (n < rail_node_count) {
        const rail_node_word w = node_word(ctx, n);
        const bool alt = alternate(ctx, w);
        out.previous = alt ? w.previous_alternate() : w.previous();
        out.next = alt ? w.next_alternate() : w.next();
        // The next link is checked before it serves as an index for the second read. On a false
        // answer `out` may be partly filled and must not be used.
        if (out.next < rail_node_count) {
            // The next node has its own junction field, so its switch is tested separately from
            // that of node n.
            const rail_node_word w2 = node_word(ctx, out.next);
            out.after = alternate(ctx, w2) ? w2.next_alternate() : w2.next();
            if (out.previous < rail_node_count && out.after < rail_node_count) return true;
        }
    }
    if (!quiet) log_printf("rail car: node %u or one of its links lies past the %u nodes; the car stands\n", n, rail_node_count);
    return false;
}
bool segment_loadable(guest_context& ctx, u32 n, bool quiet = false) {
    segment_links l;
    return segment_links_of(ctx, n, l, quiet);
}

// The four points' x (or z) values in path order.
struct four_values {
    s32 v[4];
};
four_values axis_values(guest_context& ctx, const rail_car_record& p, u32 axis) {
    four_values out;
    for (u32 i = 0; i < 4; ++i) out.v[i] = short_vector(ctx, p.point(i)).v(axis);
    return out;
}

// The rest step lies above the roll limit, so a car that starts rolling before any driven pitch
// frame drops by the full 32: 7680 becomes 7648.
void running_sound_end(const rail_car_record& p) {
    p.set_pitch(rest_pitch);
    p.set_pitch_step(rest_step);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4a, 0x1cd8, rail_car_segment_load, (u32 node) -> void) {
    charge(ctx, 30);
    const rail_car_record p = car_of(ctx, game_object(ctx, current_object(ctx)));
    segment_links l;
    // Tested before the first write, so a refused node leaves the former segment whole. The links
    // stay as read here: a switch thrown later takes effect at the next load, not on the segment
    // under the car.
    if (!segment_links_of(ctx, node, l)) return;
    p.set_current_point(node_point(node));
    p.set_previous_node((s32)l.previous);
    p.set_next_node((s32)l.next);
    p.set_previous_point(node_point(l.previous));
    p.set_next_point(node_point(l.next));
    p.set_after_node((s32)l.after);
    p.set_after_point(node_point(l.after));
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x19f4, rail_car_place, () -> void) {
    charge(ctx, 400);
    const game_object o(ctx, current_object(ctx));
    const rail_car_record p = car_of(ctx, o);
    const entity_record e(ctx, o.entity());
    const motion_record mr(ctx, o.motion());
    const s32 t = (s32)e.state_b();
    const four_values x = axis_values(ctx, p, 0), z = axis_values(ctx, p, 2);
    mr.set_spin_target(0, (s16)call<catmull_rom>(ctx, x.v[0], x.v[1], x.v[2], x.v[3], t));
    mr.set_spin_target(2, (s16)call<catmull_rom>(ctx, z.v[0], z.v[1], z.v[2], z.v[3], t));
    // Height is not interpolated: it is the current node's y for the whole segment and changes
    // when the node does.
    mr.set_spin_target(1, short_vector(ctx, p.current_point()).y());
    // The tangent follows the path's direction, not the sign of the speed, so the car keeps its
    // heading when it backs up.
    const s32 dx = call<catmull_rom_tangent>(ctx, x.v[0], x.v[1], x.v[2], x.v[3], t);
    const s32 dz = call<catmull_rom_tangent>(ctx, z.v[0], z.v[1], z.v[2], z.v[3], t);
    mr.set_yaw((s16)(call<angle_from_xy>(ctx, dx, dz) + 2048));
    mr.set_commands(mr.commands() | place_commands);
    // The trail ring gets the goal, then is marked from the newest point back.
    const image_variable<s32> index{tovak4a_image, trail_index};
    s32 k = index(ctx);
    if (k < 0 || k >= (s32)trail_length) k = 0;  // image data: keep the ring inside its table
    const u32 ring = tovak4a_image.address(trail_ring);
    const short_vector entry(ctx, ring + short_vector::record_size * (u32)k);
    for (u32 i = 0; i < 3; ++i) entry.set_v(i, mr.spin_target(i));
    // The value fades from 255 for the newest entry but stays at 128 or more, as the integer
    // quotient is below 128 for each i in the loop.
    for (u32 i = 0; i < trail_length; ++i) {
        call<debug_point_mark>(ctx, ring + short_vector::record_size * (u32)k, (255 - i * 128 / trail_length) * 256, 3u, 1u);
        k = k == 0 ? (s32)trail_length - 1 : k - 1;
    }
    // A full walk round the ring brings k back to the newest entry, so one step forward is the
    // oldest, which the next call overwrites. With a length of 8 and the newest at 7, the index
    // becomes 0.
    index.set(ctx, k == (s32)trail_length - 1 ? 0 : k + 1);
    for (u32 i = 0; i < 4; ++i) call<debug_point_mark>(ctx, p.point(i), 255u, 5u, 1u);
    call<debug_text_at>(ctx, 388u, 20u, 0xffff00u, tovak4a_image.address(car_texts[0]));
    call<debug_text_at>(ctx, 388u, 30u, 0xff4040u, tovak4a_image.address(car_texts[1]), (u32)p.previous_node(),
                        e.state_a(), (u32)p.next_node(), (u32)p.after_node());
    call<debug_text_at>(ctx, 388u, 45u, 0xff4080u, tovak4a_image.address(car_texts[2]), e.state_b());
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x1498, rail_car_create, () -> void) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    const rail_car_record p = car_of(ctx, o);
    const entity_record e(ctx, o.entity());
    const collision_body body(ctx, o.collision_body());
    // The test comes before the decrement, so the body sees count - 1 down to 0 and a body without
    // shapes is skipped.
    for (u32 i = body.prim_count(); i-- > 0;) {
        const collision_prim shape(ctx, body.prims() + collision_prim::record_size * i);
        shape.set_flags(shape_flags);
        shape.set_surface_flags(shape_surface);
        body.set_summary((u16)(body.summary() | summary_stale));
    }
    const view_item item(ctx, model_instance(ctx, o.model_instance()).view_item());
    item.set_flags(item.flags() | view_item_car);
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak4a_image.address(car_asset), o.placement().at);
    p.set_mesh(mesh);
    call<mesh_instance_attach>(ctx, mesh, main_view(ctx), 0);
    mesh_instance(ctx, mesh).set_depth_bias(-1);
    const interact_point points[2] = {p.forward_point(), p.back_point()};
    for (u32 face = 0; face < 2; ++face) {
        // Passes 0 where the twin lock gives its use handler; the update polls the used bits
        // instead. Point 0 goes on mesh face 0 and drives forward, point 1 on face 1 and drives
        // back.
        call<interact_point_register>(ctx, points[face], point_flags, o.placement().at, 0u, point_range);
        call<mesh_face_effect_spawn>(ctx, points[face].at, mesh, face);
    }
    p.set_spare(0);
    p.set_speed(0);
    const u32 node = e.state_a();
    // This test logs a refusal, while the update's opening test is quiet to avoid a line each
    // frame. Placing needs the cached points, so it is skipped along with the load.
    if (segment_loadable(ctx, node)) {
        call<rail_car_segment_load>(ctx, node);
        call<rail_car_place>(ctx);
    }
    // -1 means no running sound; the update starts one when it finds this value.
    p.set_sound(-1);
    running_sound_end(p);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x1654, rail_car_update, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const rail_car_record p = car_of(ctx, o);
    const entity_record e(ctx, o.entity());
    const interact_point forward = p.forward_point(), back = p.back_point();
    // The flags are copied before both points are disabled, so the used bits below come from this
    // copy. While the level's enabled bit is clear the points stay disabled, and speed and
    // parameter are left as they were.
    const u32 f0 = forward.flags(), f1 = back.flags();
    forward.set_flags(f0 | unselectable);
    back.set_flags(f1 | unselectable);
    if ((tovak4a_state::byte(ctx) & tovak4a_state::enabled) == 0) return;
    forward.set_flags(f0 & ~unselectable);
    back.set_flags(f1 & ~unselectable);
    if (!segment_loadable(ctx, e.state_a(), true)) return;  // refused at creation: the car stands
    s32 v = p.speed();
    const bool driven = (f0 & used) != 0 || (f1 & used) != 0;
    // Forward wins when both points are used. Driving against the motion brakes by 4 a frame,
    // twice the rolling loss.
    if ((f0 & used) != 0)
        v = std::min(v + drive_step, top_speed);
    else if ((f1 & used) != 0)
        v = std::max(v - drive_step, -top_speed);
    else
        v = v > 1 ? v - roll_step : v < -1 ? v + roll_step : 0;
    p.set_speed(v);
    if (v == 0) {
        held_sound_stop(ctx, p.sound());
        running_sound_end(p);
        return;
    }
    // Signed, since backing can take it below 0; the branches below bring the stored value back
    // into range before it is used. With the speed at most 80 either way, one frame crosses at
    // most one node.
    const s32 t = (s32)e.state_b() + v;
    e.set_state_b((u32)t);
    bool path_end = false;
    if (t > 4095) {
        const u32 next = (u32)p.next_node();
        // A next node that links on to itself ends the path, so the car halts at 4095 of the
        // segment leading to it.
        if (p.after_node() == p.next_node() || !segment_loadable(ctx, next)) {
            e.set_state_b(4095);
            path_end = true;
        } else {
            // The overshoot is carried over to keep the motion even: 4060 + 80 = 4140 becomes 44
            // on the next segment.
            e.set_state_b((u32)(t - 4096));
            e.set_state_a(next);
            call<rail_car_segment_load>(ctx, next);
        }
    } else if (t < 0) {
        const u32 previous = (u32)p.previous_node();
        // The path's start is a node whose previous link is itself.
        if ((s32)e.state_a() == p.previous_node() || !segment_loadable(ctx, previous)) {
            e.set_state_b(0);
            path_end = true;
        } else {
            // Enters the earlier segment from its far end: 20 - 80 = -60 becomes 4036.
            e.set_state_b((u32)(t + 4096));
            e.set_state_a(previous);
            call<rail_car_segment_load>(ctx, previous);
        }
    }
    if (path_end) p.set_speed(0);
    // Runs at a path end too, so the car takes up the clamped parameter.
    call<rail_car_place>(ctx);
    if (!path_end) {
        if (p.sound() == -1) {
            held_sound_start(ctx, p.sound(), tovak4a_image.address(car_running_sound));
            return;
        }
        const motion_record mr(ctx, o.motion());
        u32 sum = 0;
        for (u32 i = 0; i < 3; ++i) {
            const s32 d = (s16)(o.position(i) - mr.whole_position(i));
            // Squared as unsigned, where a negative difference still gives its true square: -3
            // gives 9.
            sum = sum + (u32)d * (u32)d;
        }
        // A root of 30 gives 240 and a driven pitch of 7920; from 80 upward the pitch is held at
        // 8320.
        const s32 moved = (s32)call<fixed_sqrt>(ctx, (s32)sum) * 8;
        s32 pitch;
        if (driven) {
            // Restarts the roll-off gently: after release the pitch drops by 3, 5, 7 and so on, up
            // to 32 a frame.
            p.set_pitch_step(1);
            pitch = std::min(rest_pitch + moved, top_pitch);
        } else {
            p.set_pitch_step(std::min(p.pitch_step() + roll_step, roll_step_limit));
            pitch = std::max(p.pitch() - p.pitch_step(), low_pitch);
        }
        p.set_pitch(pitch);
        call<sound_pitch_set>(ctx, (u32)p.sound(), 1u, pitch);
        return;
    }
    // A car still driven against the path's end comes here each frame; the playing test limits the
    // stop sound to the frame that cuts the running sound. Rolling to rest along the way plays
    // none.
    if (p.sound().playing()) {
        held_sound_stop(ctx, p.sound());
        call<sound_play>(ctx, tovak4a_image.address(car_stop_sound), 0u, 0u, 0u, 0);
        running_sound_end(p);
    }
}

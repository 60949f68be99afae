// The clinger's patrol (state 1): walking and hopping its path node by
// node, the bite on contact and the watch for the player ahead.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/clinger/clinger_internal.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/ground_record.h"
#include "game/records/path_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/log.h"

using namespace clinger;

namespace {

// Both path messages share this note, so whichever comes first is the only one printed.
log_note path_note;  // logged once a run

void log_path_once(const char* what, u32 path) {
    if (path_note.first()) log_printf("clinger: path %08x %s; it stands on its node\n", path, what);
}

s32 magnitude(s32 v) { return v < 0 ? -v : v; }

// Plans the walk from start to the current node: whether it is a hop, the velocity, and the number
// of steps. move then spends those steps.
void segment_setup(const creature& c) {
    guest_context& ctx = c.ctx;
    const clinger_record r = c.r;
    call<path_node_walk_point>(ctx, short_vector(ctx, r.target_address(0)), path_node(ctx, r.node()));
    s16 d[3];
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)(r.target(i) - r.start(i));
    c.o.set_flags_d(magnitude(d[1]) < level_band ? c.o.flags_d() | d_level : c.o.flags_d() & ~d_level);
    for (u32 i = 0; i < 3; ++i) r.set_travelled(i, 0);
    // Upward is negative y, so a rise of more than 100 units or a fall of more than 300 is hopped;
    // anything between is walked.
    const bool hop = d[1] < walk_low || d[1] > walk_high;
    c.set_flag(clinger_flags::hop, hop);
    const short_vector v = view_work_vector(ctx);
    for (u32 i = 0; i < 3; ++i) v.set_v(i, d[i]);
    const u32 sq = call<vector_normalize_short_scaled>(ctx, v, v);
    const s32 length = (s32)call<fixed_sqrt>(ctx, (s32)sq);
    if (length < 1) {  // zero length: arrives at once, set up again next frame
        for (u32 i = 0; i < 3; ++i) r.set_velocity(i, 0);
        r.set_steps_left(0);
        return;
    }
    // 157 / 4096 is close to 1 / 26, the inverse of the speed. A length of 520 gives 19 steps
    // covering about 494 units, and the arrival frame closes the rest. Lengths under 27 give no
    // steps and arrive at once.
    const s32 steps = (length * steps_per_length) >> 12;
    r.set_steps_left(steps);
    for (u32 i = 0; i < 3; ++i) r.set_velocity(i, v.v(i) * speed);
    // The lift is half of gravity times the step count, so the rise and fall nearly cancel over
    // the segment. With 19 steps it adds 28.5 units a frame at first and ends about 28.5 above the
    // node, which the arrival corrects.
    if (hop) r.set_velocity_y(v.y() * speed - steps * hop_lift);
    c.set_flag(clinger_flags::segment_due, false);
    c.request(hop ? anim_hop : anim_walk);
}

// At an arrival: the link that scores best becomes the next node. A node
// without links, or a chosen link outside the path, keeps the node.
void next_node(const creature& c, const path_record& path) {
    guest_context& ctx = c.ctx;
    const clinger_record r = c.r;
    const path_node node(ctx, r.node());
    // The direction of the segment just finished; it has to be taken before start is overwritten
    // with target below.
    const s32 heading = heading_between(ctx, r.start_address(0), r.target_address(0));
    s32 best = score_start;
    // The first link is the fallback when no score reaches 0. It has not been checked against the
    // path at this point, hence the range test after the loop.
    s32 chosen = node.link_count() != 0 ? (s16)guest_read16(ctx, node.links()) : -1;
    for (u32 k = 0; k < node.link_count(); ++k) {
        charge(ctx, 30);
        const s32 index = (s16)guest_read16(ctx, node.links() + 2 * k);
        // Drawn before the link is checked, so a rejected link still uses up one random number.
        const s32 random = (s32)(game_random_next(ctx) & 0x7ff);
        if (index < 0 || index >= (s32)path.node_count()) continue;
        const path_node to(ctx, path.nodes() + path_node::record_size * (u32)index);
        const s32 yaw = heading_between(ctx, r.target_address(0), to.position_address(0));
        // A link straight ahead scores 257 to 2304 and one straight back, 2048 away, -1791 to 256.
        // Straight on therefore beats a full reversal whatever the draw, while links in between
        // are left to chance.
        const s32 score = score_base - random - magnitude(call<angle_difference>(ctx, (u32)yaw, (u32)heading));
        if (score > best) {
            best = score;
            chosen = index;
        }
    }
    for (u32 i = 0; i < 3; ++i) r.set_start(i, r.target(i));
    c.set_flag(clinger_flags::segment_due, true);
    if (chosen < 0 || chosen >= (s32)path.node_count()) {
        log_path_once("has a node the walk cannot leave", path.at);
    } else {
        r.set_node_index(chosen);
        r.set_node(path.nodes() + path_node::record_size * (u32)chosen);
    }
    // The floor at the new start: the listed contact nearest in height.
    const u32 n = call<ground_contacts_collect>(ctx, short_vector(ctx, r.start_address(0)), 0u, 0u);
    // Starting at the largest value lets the first accepted contact win, and on equal gaps the
    // earlier one stays.
    u32 winner = 0, nearest = 0xffffffffu;
    for (u32 i = 0; i < n && i < ground_contacts_max; ++i) {
        const collision_result contact(ctx, ground_contact_order(ctx, i));
        if ((contact.flags() & contact_skipped) != 0) continue;
        const u32 gap = (u32)magnitude((s32)contact.point(1) - (s32)r.start(1));
        if (gap < nearest) {
            nearest = gap;
            winner = contact.at;
        }
    }
    // The contact is copied into the object's own ground record. With no usable contact the
    // previous ground stays in place.
    if (winner != 0) call<mem_copy>(ctx, c.o.ground(), winner, (u32)collision_result::record_size);
}

// Advances one frame along the segment. The count is tested before its decrement takes effect, so
// 19 steps take 19 moving frames and a twentieth that arrives.
void move(const creature& c, const path_record& path) {
    const clinger_record r = c.r;
    const motion_record m = c.motion();
    const s32 f = r.steps_left();
    r.set_steps_left(f - 1);
    if (f != 0) {
        for (u32 i = 0; i < 3; ++i) {
            // The velocity is added before gravity changes it; the hop's lift is worked out for
            // that order.
            r.set_travelled(i, r.travelled(i) + r.velocity(i));
            m.set_target(i, (s16)(r.start(i) + (r.travelled(i) >> 12)));
            m.set_aim(i, r.target(i));
        }
        m.set_commands(m.commands() | face_point | place);
        if (c.flag(clinger_flags::hop)) {
            r.set_velocity_y(r.velocity_y() + gravity);
            if (r.velocity_y() > 0) c.request(anim_fall);
        }
        return;
    }
    // Arriving sets the exact node position, which removes the rounding of the steps before the
    // next segment starts from it.
    for (u32 i = 0; i < 3; ++i) m.set_target(i, r.target(i));
    m.set_commands(m.commands() | place);
    next_node(c, path);
}

// The player ahead, near, level with the clinger and in clear sight.
bool spotted(const creature& c, const game_object& p) {
    guest_context& ctx = c.ctx;
    const short_vector v = view_work_vector(ctx);
    for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)(p.position(i) - c.o.position(i)));
    // Height is judged on the world offset, before the rotation below replaces the vector with
    // local axes.
    if (magnitude(v.y()) >= sight_height) return false;
    const gte_matrix t = arc_scratch_matrix(ctx);
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col) t.set_rc(row, col, c.o.rotation(3 * col + row));
    gte_load_rotation_words(ctx, t.at);
    const gte_point_result l = gte_rotate_loaded(ctx, v.x(), v.y(), v.z());
    for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)l.v[i]);
    // Keeps a wedge of 45 degrees to either side of straight ahead: a local x of 100 with z of 150
    // passes, x of 200 with z of 150 does not.
    if (v.z() < magnitude(v.x())) return false;
    // The line of sight is traced only when the timer reads 0; until then the last answer stands
    // in the sight_blocked flag.
    if (c.r.timer() == 0) {
        c.r.set_timer(sight_spacing);
        const u32 hit = call<world_query>(ctx, short_vector(ctx, c.o.centre_address(0)),
                                          short_vector(ctx, p.centre_address(0)), 0u, sight_exclude, 1u, 0u,
                                          common_collision_result(ctx));
        c.set_flag(clinger_flags::sight_blocked, hit != 0);
    }
    return !c.flag(clinger_flags::sight_blocked);
}

}  // namespace

s32 clinger::heading_between(guest_context& ctx, u32 from, u32 to) {
    // The result passes through the shared work vector, so a caller must not keep values of its
    // own there across this call.
    call<angles_toward_point_short>(ctx, short_vector(ctx, from), short_vector(ctx, to), view_work_vector(ctx), 0u);
    return view_work_vector(ctx).y();
}

// The message record is reached through the context alone, so the fields a bite depends on are
// written afresh each time before posting.
void clinger::bite_player(const creature& c, const game_object& player, u32 kind, u16 knock_back) {
    const damage_message d = hit_damage_message(c.ctx);
    d.set_flags(kind);
    for (u32 i = 0; i < 3; ++i) d.set_impact(i, c.o.centre(i));
    d.set_info(bite_info);
    d.set_damage(bite_damage);
    d.set_damage_class(0);
    d.set_knock_back(1);
    d.set_knock_back_strength(knock_back);
    call<object_post_hit>(c.ctx, c.o.at, player, d);
}

// Walks first, then bites, then looks for a chance to engage. Without a path it does nothing at
// all, not even bite.
void clinger_state_patrol(guest_context& ctx, const clinger_layout& l) {
    charge(ctx, 40);
    const creature c(ctx, l);
    const clinger_record r = c.r;
    if (r.path() == 0) return;
    const path_record path(ctx, r.path());
    if (c.entering()) {
        c.set_c(c_moving, true);
        const u32 index = call<path_nearest_node>(ctx, short_vector(ctx, c.o.centre_address(0)), path, prefer_height);
        // No node near enough (0xffff) or one outside the path: no walk.
        if (index >= path.node_count()) {
            log_path_once("has no node to start from", path.at);
            // A node of 0 switches off the walk below, but biting and watching for the player go
            // on.
            r.set_node_index(-1);
            r.set_node(0);
        } else {
            r.set_node_index((s32)index);
            r.set_node(path.nodes() + path_node::record_size * index);
        }
        for (u32 i = 0; i < 3; ++i) r.set_start(i, (s16)c.o.position(i));
        c.set_flag(clinger_flags::segment_due, true);
        // A timer of 0 makes the first sighting trace afresh rather than trust an old flag.
        r.set_timer(0);
    }
    if (r.node() != 0) {
        // The set-up must run before move in the same frame, since move spends the step count and
        // velocity it writes.
        if (c.flag(clinger_flags::segment_due)) segment_setup(c);
        move(c, path);
    }
    const game_object p(ctx, player_object(ctx));
    const s32 d2 = flat_distance_sq(p, c.o);
    if (d2 < bite_range_sq && p.position_y() - c.o.position_y() < bite_height)
        bite_player(c, p, patrol_bite_kind, patrol_knock_back);
    // spotted comes last because it may trace a line and restart the timer. The slot is only
    // tested here; the face state takes it on entry.
    if (c.engaged() == 0 && r.delay() == 0 && d2 < sight_range_sq && spotted(c, p)) c.go(face);
}

// The armed character's patrol (state 2) and its firing states (7 and 8)
// with the weapon's launch.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/kernel/render_start.h"
#include "game/overlays/armed_char/armed_char_internal.h"
#include "game/records/long_vector.h"
#include "game/records/path_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace armed_char;

namespace {

// Moves the character along the nodes of its path and, in the firing states, aims at the player
// and launches projectiles. Entering the patrol picks the nearest node; segment_setup turns the
// stretch to that node into per-frame steps, walk spends them, and next_node picks the following
// node on arrival. The segment_due flag links them: an arrival sets it, and the next patrol frame
// sets the new segment up before walking. Firing derives a speed from the player's distance and
// calls the launch through the image's own address, while the counter is between 0 and 2.
struct segment_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, d, 16);
    using guest_record::guest_record;
};

log_note path_note;  // logged once a run

// Both callers share path_note, so only the first of the two conditions to occur is reported.
void log_path_once(const char* what, u32 path) {
    if (path_note.first()) log_printf("armed character: path %08x %s; it stands in its patrol\n", path, what);
}

// The angles land in the shared view work vector, so the y is read back at once, before another
// call overwrites it.
s32 yaw_short(guest_context& ctx, u32 from, u32 to) {
    call<angles_toward_point_short>(ctx, short_vector(ctx, from), short_vector(ctx, to), view_work_vector(ctx), 0u);
    return view_work_vector(ctx).y();
}

// Dropping the sign makes a turn to either side count the same in the link scores.
s32 abs_difference(guest_context& ctx, s32 a, s32 b) {
    const s32 d = call<angle_difference>(ctx, (u32)a, (u32)b);
    return d < 0 ? -d : d;
}

// Expects start and node to be set already. The covered distance restarts at 0 and the steps keep
// 12 fraction bits, which walk shifts out again.
void segment_setup(const character& c) {
    guest_context& ctx = c.ctx;
    const armed_char_record r = c.r;
    call<path_node_walk_point>(ctx, short_vector(ctx, r.walk_point_address(0)), path_node(ctx, r.node()));
    guest_frame_of<segment_frame> frame(ctx);
    const long_vector d = frame->d();
    for (u32 i = 0; i < 3; ++i) {
        d.set_v(i, r.walk_point(i) - r.start(i));
        r.set_covered(i, 0);
    }
    // Normalises in place and returns the squared length, which is why the length is taken from
    // the result and not from d afterwards.
    const u32 sq = call<vector_normalize_scaled>(ctx, d, d);
    const s32 length = (s32)call<fixed_sqrt>(ctx, (s32)sq);
    if (length > 0) {
        // 204 / 4096 is about 1 / 20, matching walk_speed: a length of 1000 gives 49 frames, which
        // cover about 980 units, and the arrival frame sets the exact node position. Lengths of 1
        // to 20 give 0 frames, so walk arrives at once.
        r.set_frames_left((length * frames_per_length) >> 12);
        for (u32 i = 0; i < 3; ++i) r.set_step(i, walk_speed * d.v(i));
        r.set_flags(r.flags() & ~armed_char_flags::segment_due);
    } else {
        // Two equal points give no direction. With 0 frames walk arrives in this same frame, and
        // segment_due stays set, so the set-up runs again next frame.
        r.set_frames_left(0);
        for (u32 i = 0; i < 3; ++i) r.set_step(i, 0);
    }
}

// At an arrival: the link that scores best becomes the target. A node
// without links, or a best link whose index lies outside the path, keeps
// the current node.
void next_node(const character& c, const path_record& path) {
    guest_context& ctx = c.ctx;
    const armed_char_record r = c.r;
    const path_node node(ctx, r.node());
    // The direction of the segment just walked; it has to be taken before start is moved to the
    // reached node below.
    const s32 heading = yaw_short(ctx, r.start_address(0), r.walk_point_address(0));
    const bool keep_away = (r.flags() & armed_char_flags::keep_away) != 0;
    s32 away = 0;
    if (keep_away) {
        call<angles_toward_point>(ctx, long_vector(ctx, c.o.position_address(0)),
                                  long_vector(ctx, r.keep_away_point()), view_work_vector(ctx), 0u);
        away = view_work_vector(ctx).y();
    }
    s32 best = score_floor;
    // The first link is only a fallback. A negative link, sign-extended and then read as unsigned,
    // becomes a huge index and fails the node_count checks.
    u32 best_node = (u32)(s16)guest_read16(ctx, node.links());
    for (u32 i = 0; i < node.link_count(); ++i) {
        charge(ctx, 30);
        const u32 index = (u32)(s16)guest_read16(ctx, node.links() + 2 * i);
        // Drawn before the index check, so a rejected link still advances the random sequence.
        const s32 random = (s32)(game_random_next(ctx) & 0x7ff);
        if (index >= path.node_count()) continue;
        const path_node candidate(ctx, path.nodes() + path_node::record_size * index);
        const s32 yaw = yaw_short(ctx, r.walk_point_address(0), candidate.position_address(0));
        // Going straight on is favoured, with chance mixed in: a random 500 and a turn of 300
        // score 2304 - 500 - 300 = 1504. With keep_away, the further a link points from the
        // keep-away point, the more it gains. On a tie the earlier link stays.
        s32 score = score_base - random - abs_difference(ctx, yaw, heading);
        if (keep_away) score += abs_difference(ctx, yaw, away);
        if (score > best) {
            best = score;
            best_node = index;
        }
    }
    // Start moves even when no link can be taken. The next segment then has length 0, and the
    // character stands at the node.
    for (u32 i = 0; i < 3; ++i) r.set_start(i, r.walk_point(i));
    r.set_flags(r.flags() | armed_char_flags::segment_due);
    if (node.link_count() == 0 || best_node >= path.node_count()) {
        log_path_once("has a node the walk cannot leave", path.at);
        return;
    }
    r.set_node_index((s32)best_node);
    r.set_node(path.nodes() + path_node::record_size * best_node);
}

void walk(const character& c, const path_record& path) {
    const armed_char_record r = c.r;
    const motion_record m = c.motion();
    // The count is tested as it was before the decrement, so a segment of n frames takes n steps
    // and arrives on the frame after.
    const s32 n = r.frames_left();
    r.set_frames_left(n - 1);
    if (n != 0) {
        for (u32 i = 0; i < 3; ++i) {
            r.set_covered(i, r.covered(i) + r.step(i));
            // The target is rebuilt from start plus the whole covered distance, so rounding does
            // not add up over the frames.
            m.set_target(i, (s16)(r.start(i) + (r.covered(i) >> 12)));
            m.set_aim(i, r.walk_point(i));
        }
        m.set_commands(m.commands() | 0x201);
        return;
    }
    for (u32 i = 0; i < 3; ++i) m.set_target(i, r.walk_point(i));
    m.set_commands(m.commands() | 0x1);
    next_node(c, path);
}

}  // namespace

void armed_char_state_patrol(guest_context& ctx, const armed_char_layout&) {
    charge(ctx, 40);
    const character c(ctx);
    const armed_char_record r = c.r;
    if (r.path() == 0) return;
    const path_record path(ctx, r.path());
    if (c.entering()) {
        c.request(anim_walk);
        const u32 index = call<path_nearest_node>(ctx, short_vector(ctx, c.o.centre_address(0)), path, (u32)height_band);
        // No selectable node (0xffff) or one outside the path: no walk.
        if (index >= path.node_count()) {
            log_path_once("has no node to start from", path.at);
            r.set_node(0);
        } else {
            r.set_node_index((s32)index);
            r.set_node(path.nodes() + path_node::record_size * index);
        }
        for (u32 i = 0; i < 3; ++i) r.set_start(i, (s16)c.o.position(i));
        r.set_requested(react);
        r.set_counter(0);
        // Without a node the flag is left alone and the walk below is skipped; the check for a
        // target still runs.
        r.set_flags(r.node() != 0 ? r.flags() | armed_char_flags::segment_due : r.flags());
    }
    if (r.node() != 0) {
        if ((r.flags() & armed_char_flags::segment_due) != 0) segment_setup(c);
        walk(c, path);
    }
    if (c.e(e_target) && (r.flags() & armed_char_flags::keep_away) == 0) c.go(alert);
}

void armed_char_state_fire(guest_context& ctx, const armed_char_layout& l, s32 state) {
    charge(ctx, 60);
    const character c(ctx);
    const bool a = state == fire_a;
    if (c.entering()) {
        c.request(a ? anim_fire_a : anim_fire_b);
        // Replaces the return state that go() stored when this state was requested.
        c.r.set_return_state(engage);
        c.r.set_counter(a ? fire_a_frames : fire_b_frames);
        c.r.set_requested(react);
    }
    const game_object player(ctx, player_object(ctx));
    const motion_record m = c.motion();
    for (u32 i = 0; i < 3; ++i) m.set_aim(i, player.position(i));
    m.set_commands(m.commands() | 0x200);
    c.shown(true);
    // The player in the character's frame.
    const gte_matrix scratch = arc_scratch_matrix(ctx);
    const short_vector v = view_work_vector(ctx);
    for (u32 row = 0; row < 3; ++row) {
        // Indexing by 3 * col + row transposes the rotation, which inverts it, so the player's
        // offset is turned from world axes into the character's own.
        for (u32 col = 0; col < 3; ++col) scratch.set_rc(row, col, c.o.rotation(3 * col + row));
        v.set_v(row, (s16)(player.position(row) - c.o.position(row)));
    }
    gte_load_rotation_words(ctx, scratch.at);
    const gte_point_result local = gte_rotate_loaded(ctx, v.x(), v.y(), v.z());
    for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)local.v[i]);
    // A forward distance of 2800 gives 100 in state 7, plus 0 to 7 at random.
    const s32 speed = v.z() / (a ? 28 : 26) + (s32)(game_random_next(ctx) & 7);
    static constexpr s32 chances[2][3] = {{512, 1536, 4096}, {1024, 2048, 4096}};
    const s32 counter = c.r.counter();
    // The counter picks the chance out of 4096: at 2 the launch always passes its draw, at 0 it
    // passes one time in eight in state 7 and one in four in state 8.
    if (counter >= 0 && counter <= 2) call_address(ctx, l.image.address(l.launch), speed, chances[a ? 0 : 1][counter]);
    if (c.e(e_anim_done)) c.go(engage);
}

void armed_char_shot_launch(guest_context& ctx, const armed_char_layout& l, s32 speed, s32 chance) {
    charge(ctx, 80);
    if ((s32)(game_random_next(ctx) & 0xfff) >= chance) return;
    const character c(ctx);
    const u32 at = call<mesh_instance_from_asset>(ctx, l.image.address(l.shot_asset), identity_matrix_b.address);
    if (at == 0) return;  // no mesh left: nothing is launched
    const mesh_instance shot(ctx, at);
    const gte_matrix gun(ctx, c.r.gun_matrix());
    const gte_point_result muzzle = gte_rotate_translate(ctx, gun, c.r.muzzle(0), c.r.muzzle(1), c.r.muzzle(2), false);
    const gte_matrix world(ctx, shot.placement());
    for (u32 i = 0; i < 3; ++i) world.set_t(i, muzzle.v[i]);
    shot.set_slot(shot_slot);
    shot.set_darkening_level(shot_darkening);
    shot.set_fade(0);
    const armed_char_shot_block b(ctx, shot.extra_area());
    // The gun's third column is its forward axis with 4096 as one: a component of 2048 at speed
    // 100 gives a velocity of 50.
    for (u32 i = 0; i < 3; ++i) b.set_velocity(i, (s16)((gun.at_rc(i, 2) * speed) >> 12));
    b.set_size(shot_size);
    b.set_mode(armed_shot_modes::flying);
    b.set_owner(c.o.at);
    for (u32 i = 0; i < 3; ++i) b.set_spin(i, (s16)(game_random_next(ctx) & 0xfff));
    for (u32 i = 0; i < 3; ++i) b.set_wobble(i, (s16)(game_random_next(ctx) & 0xfff));
    call<mesh_instance_attach>(ctx, shot, render_view(ctx, main_view(ctx)), 0);
    const u32 position = c.o.position_address(0);
    call<sound_play>(ctx, sound_shot + (game_random_next(ctx) & 1), 0u, position, 0u, 0);
    // One shot in sixteen goes without the held sound.
    if ((game_random_next(ctx) & 0xf) == 0) return;
    const u32 r = game_random_next(ctx);
    held_sound_start(ctx, c.r.held_sound(), sound_held + (r & 1), position);
}

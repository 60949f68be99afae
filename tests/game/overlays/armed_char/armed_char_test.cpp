// The armed character of level 4a against stand-in services: the driver,
// its states, the set-up, the patrol, the firing and the launch, and the
// projectile's impact and its ride on a moving primitive.
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/armed_char/armed_char.h"
#include "game/library/geometry.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/path_record.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using area4_test::at;

namespace {

constexpr u32 obj = 0x80160000, actor_at = 0x80161000, motion_at = 0x80162000, model_at = 0x80163000,
              skeleton_at = 0x80163100, parts_at = 0x80164000, first_part_at = 0x80164100, cell_at = 0x80165000,
              point_at = 0x80165100, path_at = 0x80166000, nodes_at = 0x80166100, links_at = 0x80166800;

// A character with its records wired together, plus a recorder that answers for the services
// around it. The handlers read cell and nearest when they are called, so a test may set them after
// construction. They hold a pointer to this object, so it must not be copied or moved once built.
struct armed_machine : area4_test::area4_machine {
    call_recorder rec;
    u32 cell = 0;
    u16 nearest = 0;
    armed_machine() {
        // The driver finds its state routines through this table of 13 words, so a state number
        // only works when its word holds the routine's address.
        for (u32 n = 0; n < 13; ++n) guest_write32(ctx, at(0x350 + 4 * n), at(0x90bc + 16 * n));
        const game_object o(ctx, obj);
        // r() builds its record from the same offset of 196, so the two must change together.
        o.set_private_block(obj + 196);
        o.set_actor(actor_at);
        o.set_motion(motion_at);
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        o.set_part_set(parts_at);
        part_set(ctx, parts_at).set_first_part(first_part_at);
        // The driver and the state routines take no object argument; they work on the one this
        // global names.
        current_object.set(ctx, obj);
        rec.watch(map_cell_lookup::address, 0, [this](guest_context& c) { c.v0() = cell; });
        rec.watch(path_nearest_node::address, 0, [this](guest_context& c) { c.v0() = nearest; });
        rec.watch_all({actor_set_mover::address, sound_stop::address, object_event_default::address,
                   object_anim_apply_request::address, path_node_walk_point::address});
        // Starting a sound answers 77, the handle that later shows up as the held sound.
        rec.watch(sound_play::address, 77);
    }
    game_object o() { return game_object(ctx, obj); }
    armed_char_record r() { return armed_char_record(ctx, obj + 196); }
    // The entered flag means the entry work is still to be done: with it a state sets up its
    // counter, requests or phase on the next call, without it the state carries on from the values
    // already written. The other flags are wiped, so keep_away has to be set after this call.
    void in_state(s32 s, bool entered = true) {
        r().set_state(s);
        r().set_flags(entered ? armed_char_flags::entered : 0);
    }
};

TEST(armed_char, driver_first_frame_culling_counter_and_table) {
    struct cell_case {
        u32 cell;
        u8 flags;
        bool hidden;
    };
    // Only a cell whose flags lack 1 hides the character. Having no cell counts as visible, and
    // the countdown from 3 to 2 goes on while hidden.
    for (const cell_case& k : {cell_case{0, 0, false}, cell_case{cell_at, 1, false}, cell_case{cell_at, 0, true}}) {
        armed_machine m;
        m.cell = k.cell;
        grid_cell(m.ctx, cell_at).set_flags(k.flags);
        m.in_state(1, false);
        m.r().set_counter(3);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.o().map_cell(), k.cell);
        EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags() == 0x21, k.hidden);
        EXPECT_EQ(m.o().flags_d() == 0x10001, k.hidden);
        EXPECT_EQ(m.r().counter(), 2);
    }
    {
        armed_machine m;
        // With 0x400 set the driver returns before its first watched service, the cell lookup
        // included.
        m.o().set_flags_a(0x400);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_TRUE(m.rec.calls.empty());
    }
    // States outside 0..12 run nothing; a table word that leads elsewhere runs as the image's code.
    for (s32 s : {13, -1}) {
        armed_machine n;
        n.in_state(s);
        call<armed_char_dispatch_tovak4a>(n.ctx);
        EXPECT_EQ(n.r().state(), s);
        // The entry flag is still set, so no state routine has used it up.
        EXPECT_EQ(n.r().flags(), 1u);
    }
    armed_machine w;
    // Word 0 now leads to a watched address, which shows that the driver jumps by the table's
    // content and not by the state number.
    guest_write32(w.ctx, at(0x350), 0x80170400);
    w.rec.watch(0x80170400);
    w.in_state(0);
    call<armed_char_dispatch_tovak4a>(w.ctx);
    EXPECT_EQ(w.rec.to(0x80170400).size(), 1u);
    EXPECT_EQ(w.r().flags(), 1u);  // state 0's entry did not run
}

TEST(armed_char, keep_away_distance_and_dying) {
    struct case_ {
        s32 dx;
        u32 flags_e;
        s32 state;
    };
    // The limit is 1600, exclusive. The last two rows fit a squared distance kept in 32 unsigned
    // bits: 65536 squared wraps to 0 and counts as near, while 46341 squared, 2147488281, would be
    // negative if signed but still counts as far.
    for (const case_& k : {case_{1599, 0, 5}, case_{1600, 0, 2}, case_{1599, 0x40000, 5}, case_{65536, 0, 5},
                           case_{46341, 0, 2}}) {
        armed_machine m;
        m.in_state(3, false);
        m.o().set_flags_e(k.flags_e);
        m.o().set_position_x(100);
        // Only x is written, so the distance to the point lies along x and equals dx.
        guest_write32(m.ctx, point_at, (u32)(100 + k.dx));
        m.r().set_flags(armed_char_flags::keep_away);
        m.r().set_keep_away_point(point_at);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), k.state) << k.dx;
    }
}

TEST(armed_char, start_react_and_engage_transitions) {
    {
        armed_machine m;
        m.in_state(0);
        m.o().set_flags_e(0x9);
        // Called without the driver, so the counter reads 30 as the state left it, before the
        // driver takes one off.
        call<armed_char_state_start_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 2);
        EXPECT_EQ(m.r().return_state(), 9);
        EXPECT_EQ(m.r().counter(), 30);
        EXPECT_EQ(m.r().requested(), 11);
        EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), 1);
        EXPECT_EQ(m.o().anim_request(0), 1);
    }
    {
        armed_machine m;
        m.in_state(4, false);
        m.r().set_requested(11);
        // The pending request is used up here: state 11 is entered, the slot goes to -1 and both
        // flag bits are cleared.
        m.o().set_flags_e(0x800000 | 0x10000);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 11);
        EXPECT_EQ(m.r().requested(), -1);
        EXPECT_EQ(m.o().flags_e(), 0u);
        // 0x80000 sends the character back to the state it came from and leaves -1 in the return
        // slot, so a further call stays in 4.
        m.o().set_flags_e(0x80000);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 4);
        EXPECT_EQ(m.r().return_state(), -1);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 4);  // once
    }
    struct health_case {
        s16 health;
        s32 state;
        u32 mover;
    };
    // Against a full health of 100, state 8 takes the band from 26 to 75 and state 7 takes both
    // ends, so the rows sit on either side of three quarters and one quarter.
    for (const health_case& k : {health_case{76, 7, at(0x115b4)}, health_case{75, 8, at(0x115d0)},
                                  health_case{26, 8, at(0x115d0)}, health_case{25, 7, at(0x115b4)}}) {
        armed_machine m;
        guest_write16(m.ctx, at(0x1148c), 100);
        m.o().set_health(k.health);
        m.o().set_flags_e(0x8);
        game_random_seed.set(m.ctx, 0);  // the next draw is 0: fire
        m.in_state(6);
        call<armed_char_state_engage_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), k.state) << k.health;
        EXPECT_EQ(m.rec.to(actor_set_mover::address).front().a0, k.mover);
    }
}

TEST(armed_char, message_event_and_hit_sounds) {
    armed_machine m;
    // After the entity come the object, the message and the point. Message 0 stores the point and
    // sets flag 4, message 1 clears both, and a zero object or the unknown message 2 is answered
    // with 0.
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), obj, 0u, point_at), 1u);
    EXPECT_EQ(m.r().flags(), 4u);
    EXPECT_EQ(m.r().keep_away_point(), point_at);
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), 0u, 1u, 0u), 0u);
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), obj, 2u, 0u), 0u);
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), obj, 1u, 0u), 1u);
    EXPECT_EQ(m.r().flags(), 0u);
    EXPECT_EQ(m.r().keep_away_point(), 0u);
    const object_event e(m.ctx, 0x80167000);
    e.set_type(1);
    e.set_hit_flags(0);
    game_random_seed.set(m.ctx, 0);
    // The low bit of the first draw picks between sounds 257 and 258. From seed 0 the generator's
    // state becomes 12345, which has nothing at bit 16 or above, so 257 is expected.
    const u32 r = ((0u * 0x41c64e6du + 12345u) >> 16) & 1;
    call<armed_char_event_tovak4a>(m.ctx, e);
    e.set_hit_flags(8);
    call<armed_char_event_tovak4a>(m.ctx, e);
    // Of the two events, with hit flags 0 and 8, just one makes a sound, yet both are passed on to
    // the default handler.
    ASSERT_EQ(m.rec.to(sound_play::address).size(), 1u);
    EXPECT_EQ(m.rec.to(sound_play::address)[0].a0, 257 + r);
    EXPECT_EQ(m.rec.to(object_event_default::address).size(), 2u);
}

TEST(armed_char, patrol_without_a_start_node_stands) {
    // 0xffff means that no node was found, and 2 is one past the last index of a two-node path.
    // Both leave the node pointer at 0, and no walking point is asked for.
    for (u16 nearest : {(u16)0xffff, (u16)2}) {
        armed_machine m;
        m.nearest = nearest;
        path_record(m.ctx, path_at).set_node_count(2);
        path_record(m.ctx, path_at).set_nodes(nodes_at);
        m.r().set_path(path_at);
        m.in_state(2);
        call<armed_char_state_patrol_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().node(), 0u);
        EXPECT_TRUE(m.rec.to(path_node_walk_point::address).empty());
        EXPECT_EQ(m.r().state(), 2);
    }
}

TEST(armed_char, patrol_zero_segment_picks_the_straight_link) {
    armed_machine m;
    m.nearest = 0;
    const path_record p(m.ctx, path_at);
    p.set_node_count(4);
    p.set_nodes(nodes_at);
    // Node 0 links to 1 (turns back), 2 (straight on), 7 (outside the path).
    const path_node n0(m.ctx, nodes_at);
    n0.set_link_count(3);
    n0.set_links(links_at);
    guest_write16(m.ctx, links_at, 1), guest_write16(m.ctx, links_at + 2, 2), guest_write16(m.ctx, links_at + 4, 7);
    m.rec.watch(angles_toward_point_short::address, 0, [&](guest_context& c) {
        // The yaw: 0 toward +z, 2048 toward -z.
        const s16 fz = (s16)guest_read16(c, c.a0() + 4), tz = (s16)guest_read16(c, c.a1() + 4);
        guest_write16(c, c.a2() + 2, tz >= fz ? 0 : 2048);
    });
    // No wrap around the turn is done, since the yaws given above are only 0 and 2048.
    m.rec.watch(angle_difference::address, 0, [](guest_context& c) { c.v0() = (u32)((s32)c.a0() - (s32)c.a1()); });
    m.rec.watch(vector_normalize_scaled::address, 0);
    // The square root answers 0, and a segment of length 0 counts as walked, so a link is chosen
    // within this one call.
    m.rec.watch(fixed_sqrt::address, 0);
    // Nodes are 28 bytes apart, so these are nodes 1 and 2, one behind and one ahead.
    path_node(m.ctx, nodes_at + 28).set_position(2, -500);
    path_node(m.ctx, nodes_at + 56).set_position(2, 500);
    m.r().set_path(path_at);
    m.in_state(2);
    game_random_seed.set(m.ctx, 1);
    call<armed_char_state_patrol_tovak4a>(m.ctx);
    EXPECT_EQ(m.r().node_index(), 2);
    EXPECT_EQ(m.r().node(), nodes_at + 56);
    EXPECT_EQ(m.r().flags() & 3, 2u);
    u32 seed = 1;
    // The link to node 7 cannot be taken but still costs a draw, so three steps are expected and
    // not two.
    for (int k = 0; k < 3; ++k) seed = seed * 0x41c64e6du + 12345u;  // one draw per link
    EXPECT_EQ(game_random_seed(m.ctx), seed);
}

TEST(armed_char, shot_impact_slide_and_object_without_body) {
    constexpr u32 shot_at = 0x80168000, world_at = 0x80168100, local_at = 0x80168200, block_at = 0x80168300,
                  target = 0x80169000;
    struct case_ {
        s32 kind, surface;
        u32 body;
        s32 mode, slides;
    };
    // The surface value is judged by its size: 1535 slides, -1536 does not. An object hit without
    // a collision body ends in mode 1 as kind 2 does, and posts no damage. Kind 0 is no hit: no
    // particles, no countdown, and the mode is still 0.
    for (const case_& k : {case_{2, 1535, 0, 1, 1}, case_{2, -1536, 0, 1, 0}, case_{1, 0, 0, 1, 1},
                           case_{0, 0, 0, 0, 0}}) {
        armed_machine m;
        const mesh_instance shot(m.ctx, shot_at);
        shot.set_placement(world_at);
        shot.set_instance_matrix(local_at);
        shot.set_extra_area(block_at);
        const armed_char_shot_block b(m.ctx, block_at);
        // These two change with or without a hit: size 516 comes down to 512, and the y velocity
        // of 10 goes up to 12.
        b.set_size(516);
        b.set_velocity(1, 10);
        game_object(m.ctx, target).set_collision_body(k.body);
        m.rec.watch(shot_segment_cast::address, 0, [&](guest_context& c) {
            // The cast's answer goes into the query record whose address is in a0, so that is
            // where the hit is written.
            const armed_char_shot_query q(c, c.a0());
            q.set_hit_kind(k.kind);
            q.set_surface(k.surface);
            q.set_hit_object(target);
        });
        m.rec.watch_all({shot_surface_align::address, particle_group_create::address, object_post_hit::address,
                         rotation_from_angles::address, matrix_premultiply::address});
        call<armed_char_shot_update_tovak4a>(m.ctx, shot);
        EXPECT_EQ(b.mode(), k.mode) << k.kind;
        EXPECT_EQ(b.slides(), k.slides) << k.surface;
        EXPECT_EQ(b.size(), 512);
        EXPECT_EQ(b.velocity(1), 12);
        EXPECT_EQ(m.rec.to(object_post_hit::address).size(), 0u);
        EXPECT_EQ(m.rec.to(particle_group_create::address).size(), k.kind != 0 ? 2u : 0u);
        EXPECT_EQ(shot.countdown(), k.kind != 0 ? 36 : 0);
    }
}

// The game's random generator, for the seeds and draws the tests expect.
u32 lcg(u32 s) { return s * 0x41c64e6du + 12345u; }
// Advances the caller's copy of the seed and gives bits 16 to 30 of the new state, so repeated
// calls follow the game's own sequence.
u32 draw(u32& s) {
    s = lcg(s);
    return (s >> 16) & 0x7fff;
}
// The seed from which `steps` draws end at `after`.
u32 seed_before(u32 after, int steps) {
    // An odd number is its own inverse modulo 8, so the starting value is right to 3 bits. Each
    // round doubles that to 6, 12, 24 and 48, so the full 32 bits are reached by the fourth.
    u32 inverse = 0x41c64e6du;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 0x41c64e6du * inverse;
    // Undoes one generator step: the 12345 comes off first, then the multiplication is reversed.
    for (int i = 0; i < steps; ++i) after = (after - 12345u) * inverse;
    return after;
}
// Counts the draws made between two seeds, from 0 to 39; -1 means the second seed was not met in
// that span.
int steps_between(u32 from, u32 to) {
    for (int n = 0; n < 40; ++n, from = lcg(from))
        if (from == to) return n;
    return -1;
}

constexpr u32 projectile_at = 0x8016a000, projectile_world = 0x8016a100, projectile_local = 0x8016a200,
              projectile_block = 0x8016a300, player_at = 0x8016b000, gun_at = 0x8016b100;

// Writes the three pointers only. The block's contents stay as they are, so a test can mark them
// before the launch.
mesh_instance projectile(guest_context& ctx) {
    const mesh_instance shot(ctx, projectile_at);
    shot.set_placement(projectile_world);
    shot.set_instance_matrix(projectile_local);
    shot.set_extra_area(projectile_block);
    return shot;
}

void fire_row(armed_machine& m, s32 state) {
    if (state == 7) call<armed_char_state_fire_a_tovak4a>(m.ctx);
    else call<armed_char_state_fire_b_tovak4a>(m.ctx);
}

// The character faces world x (a quarter turn about y), the player stands
// `dx` along world x from it.
void face_player(armed_machine& m, s32 dx) {
    m.o().set_rotation(2, 4096), m.o().set_rotation(4, 4096), m.o().set_rotation(6, -4096);
    // Both stand at z -700, so the player's whole offset in the ground plane is dx along x, which
    // the turn makes the character's local z.
    m.o().set_position_x(500), m.o().set_position_z(-700);
    const game_object p(m.ctx, player_at);
    p.set_position_x(500 + dx), p.set_position_y(30), p.set_position_z(-700);
    player_object.set(m.ctx, player_at);
}

TEST(armed_char, firing_schedule_chances_and_speed) {
    // The counter decides the chance of a launch: at 3 none is tried, at 2 even the highest draw
    // passes, and after that the draw's low twelve bits must be under a limit out of 4096. State 7
    // uses 1536 at counter 1 and 512 at 0; state 8 uses 2048 and 1024. 0x71ff keeps 0x1ff, which
    // is 511, and so passes the limit of 512.
    struct case_ {
        s32 state, counter;
        u32 draw;       // the launch's draw
        s32 player_dx;  // the player's local z
        s32 quotient;   // local z / 28 (state 7) or / 26 (state 8), toward zero
        bool launched;
    };
    const case_ cases[] = {
        {7, 3, 0, 2800, 100, false},  // no call: the frame's one draw only
        {7, 2, 0xfff, 2800, 100, true},  {8, 2, 0xfff, -2800, -107, true},
        {7, 1, 1535, 2800, 100, true},   {7, 1, 1536, 2800, 100, false},
        {8, 1, 2047, 2800, 107, true},   {8, 1, 2048, 2800, 107, false},
        {7, 0, 511, -2800, -100, true},  {7, 0, 512, 2800, 100, false},
        {7, 0, 0x71ff, 2800, 100, true},  // only the low twelve bits count
        {8, 0, 1023, 2800, 107, true},   {8, 0, 1024, 2800, 107, false},
    };
    for (const case_& k : cases) {
        armed_machine m;
        m.in_state(k.state, false);
        m.r().set_counter(k.counter);
        m.r().set_gun_matrix(gun_at);
        gte_matrix(m.ctx, gun_at).set_rc(2, 2, 4096);  // the gun's axis is z: velocity z = speed
        face_player(m, k.player_dx);
        // Starts out as a hidden character, so the zeros checked below show that firing makes it
        // visible again.
        skeleton_record(m.ctx, skeleton_at).set_flags(0x21);
        m.o().set_flags_d(0x10001);
        projectile(m.ctx);
        m.rec.watch(mesh_instance_from_asset::address, projectile_at);
        m.rec.watch(mesh_instance_attach::address);
        // The frame draws once before the launch does, so the wanted value has to be the second
        // draw from the seed. A draw is taken from bit 16 up, hence the shift.
        const u32 seed = seed_before(k.draw << 16, 2);
        u32 s = seed;
        const u32 r = draw(s);  // the frame's draw
        game_random_seed.set(m.ctx, seed);
        fire_row(m, k.state);
        const motion_record mo(m.ctx, motion_at);
        EXPECT_EQ(mo.aim(0), 500 + k.player_dx);
        EXPECT_EQ(mo.aim(1), 30);
        EXPECT_EQ(mo.commands(), 0x200u);
        EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags(), 0u);
        EXPECT_EQ(m.o().flags_d(), 0u);
        ASSERT_EQ(m.rec.to(mesh_instance_from_asset::address).size(), k.launched ? 1u : 0u) << k.state << " " << k.draw;
        const int steps = steps_between(seed, game_random_seed(m.ctx));
        if (!k.launched) {
            // The frame's draw is made even when no launch is tried; a refused launch adds one
            // more.
            EXPECT_EQ(steps, k.counter > 2 ? 1 : 2);
            continue;
        }
        // One draw for the frame plus the 9 or 10 of a completed launch, the last one made only
        // when a held sound is chosen.
        EXPECT_TRUE(steps == 10 || steps == 11) << steps;
        // The speed is the player's local z over 28 or 26, plus 0 to 7 from the frame's draw.
        // -2800 / 26 gives -107, where rounding down would give -108.
        EXPECT_EQ(armed_char_shot_block(m.ctx, projectile_block).velocity(2), (s16)(k.quotient + (s32)(r & 7)));
    }
}

TEST(armed_char, firing_states_launch_ten_and_twenty_two_frames_after_entry) {
    for (s32 state : {7, 8}) {
        armed_machine m;
        face_player(m, 2800);
        m.r().set_gun_matrix(gun_at);
        int frame = 0;
        std::vector<int> launches;
        // Answering 0 gives the launch no mesh to work on, so the call itself is enough to mark
        // the frame.
        m.rec.watch(mesh_instance_from_asset::address, 0, [&](guest_context&) { launches.push_back(frame); });
        m.in_state(state);
        // Differs from 6, so the first frame can be seen to replace it.
        m.r().set_return_state(2);
        for (; frame < 30 && launches.empty(); ++frame) {
            call<armed_char_dispatch_tovak4a>(m.ctx);
            if (frame == 0) {
                EXPECT_EQ(m.r().counter(), state == 7 ? 12 : 24);
                EXPECT_EQ(m.r().return_state(), 6);
                EXPECT_EQ(m.r().requested(), 11);
                EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), state == 7 ? 26 : 27);
            }
        }
        // Entry leaves the counter at 12 or 24 and each later frame takes one off, so it reads 2,
        // the sure launch, in frame 10 or 22.
        EXPECT_EQ(launches, (std::vector<int>{state == 7 ? 10 : 22}));
        m.o().set_flags_e(0x80000);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 6);
        // The two slots have swapped: the character is back in 6, with the firing state noted as
        // the one it came from.
        EXPECT_EQ(m.r().return_state(), state);
    }
}

TEST(armed_char, launch_places_the_projectile_at_the_muzzle_and_keeps_a_held_sound) {
    struct case_ {
        bool made;         // mesh_instance_from_asset answers a mesh
        s32 held;          // the held sound before
        bool nibble_zero;  // the ninth draw & 0xf is 0: no held sound
        int steps;
        u32 sounds;
        s32 held_after;
    };
    // The ninth draw decides whether a held sound is due, the tenth which one. With sound 5
    // already held the tenth draw is still made, but nothing is started and 5 stays. Without a
    // mesh the launch stops after its first draw, the one for the chance.
    const case_ cases[] = {
        {true, -1, false, 10, 2, 77},
        {true, -1, true, 9, 1, -1},
        {true, 5, false, 10, 1, 5},  // a held sound playing: the shot sound only
        {false, -1, false, 1, 0, -1},
    };
    // The gun part's matrix and the muzzle in its frame.
    const s16 g[9] = {3547, 0, 1024, 0, 4096, -2048, -2048, 0, 3547};
    const s32 t[3] = {10000, -500, 20000};
    const s16 muzzle[3] = {100, -40, 300};
    const s32 speed = -100;  // a player behind: against the gun's axis
    for (const case_& k : cases) {
        armed_machine m;
        const gte_matrix gun(m.ctx, gun_at);
        for (u32 i = 0; i < 9; ++i) gun.set_m(i, g[i]);
        for (u32 i = 0; i < 3; ++i) gun.set_t(i, t[i]), m.r().set_muzzle(i, muzzle[i]);
        m.r().set_gun_matrix(gun_at);
        m.r().set_held_sound(k.held);
        main_view.set(m.ctx, 0x80171000);
        const mesh_instance shot = projectile(m.ctx);
        // A mark for both outcomes: a launch resets the fade to 0, and when no mesh is made it
        // must still read 0x55.
        shot.set_fade(0x55);
        const armed_char_shot_block b(m.ctx, projectile_block);
        b.set_mode(1);
        m.rec.watch(mesh_instance_from_asset::address, k.made ? projectile_at : 0);
        m.rec.watch(mesh_instance_attach::address);
        std::vector<u32> fifth;
        // A recorded call holds the four argument registers. The fifth argument lies on the stack
        // at sp + 16 and has to be read while the call is running.
        m.rec.watch(sound_play::address, 77, [&](guest_context& c) { fifth.push_back(guest_read32(c, c.sp() + 16)); });
        // Fixes the ninth draw: 0x10 has a low nibble of 0, 0x13 has one of 3.
        const u32 seed = seed_before((k.nibble_zero ? 0x10u : 0x13u) << 16, 9);
        // Counted from 1, so d[9] is the ninth draw and d[0] is left unset.
        u32 s = seed, d[11];
        for (u32 i = 1; i <= 10; ++i) d[i] = draw(s);
        game_random_seed.set(m.ctx, seed);
        // A limit of 4096 is above the largest twelve-bit draw, so chance cannot refuse this
        // launch.
        call<armed_char_shot_launch_tovak4a>(m.ctx, speed, 4096);
        EXPECT_EQ(steps_between(seed, game_random_seed(m.ctx)), k.steps);
        const auto sounds = m.rec.to(sound_play::address);
        ASSERT_EQ(sounds.size(), k.sounds);
        EXPECT_EQ(m.r().held_sound(), k.held_after);
        const auto made = m.rec.to(mesh_instance_from_asset::address);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].a0, at(0x11504));
        EXPECT_EQ(made[0].a1, 0x801030d0u);
        const auto attached = m.rec.to(mesh_instance_attach::address);
        if (!k.made) {
            EXPECT_TRUE(attached.empty());
            EXPECT_EQ(shot.fade(), 0x55);
            continue;
        }
        ASSERT_EQ(attached.size(), 1u);
        EXPECT_EQ(attached[0].a0, projectile_at);
        EXPECT_EQ(attached[0].a1, 0x80171000u);
        EXPECT_EQ(attached[0].a2, 0u);
        const gte_matrix world(m.ctx, projectile_world);
        // The rows of the gun's matrix times the muzzle, shifted down and added to its
        // translation. For x, 3547 * 100 + 1024 * 300 is 661900, shifted down 161, so the
        // projectile starts at 10161. The velocity uses the third column alone, the gun's axis.
        for (u32 i = 0; i < 3; ++i) {
            s32 sum = 0;
            for (u32 j = 0; j < 3; ++j) sum += g[3 * i + j] * muzzle[j];
            EXPECT_EQ(world.t(i), t[i] + (sum >> 12)) << i;
            EXPECT_EQ(b.velocity(i), (s16)((g[3 * i + 2] * speed) >> 12)) << i;
            EXPECT_EQ(b.spin(i), (s16)(d[2 + i] & 0xfff)) << i;
            EXPECT_EQ(b.wobble(i), (s16)(d[5 + i] & 0xfff)) << i;
        }
        EXPECT_EQ(b.velocity(2), -87);  // rounded down, not toward zero
        EXPECT_EQ(shot.slot(), 0xffff);
        EXPECT_EQ(shot.darkening_level(), 80);
        EXPECT_EQ(shot.fade(), 0);
        EXPECT_EQ(b.size(), 768);
        EXPECT_EQ(b.mode(), 0);
        EXPECT_EQ(b.owner(), obj);
        // The low bit of a draw picks one of two sounds: 251 or 252 by the eighth draw, and for
        // the held sound 255 or 256 by the tenth.
        EXPECT_EQ(sounds[0], (recorded_call{sound_play::address, 251 + (d[8] & 1), 0, obj + 40, 0}));
        EXPECT_EQ(fifth[0], 0u);
        if (k.sounds < 2) continue;
        EXPECT_EQ(sounds[1], (recorded_call{sound_play::address, 255 + (d[10] & 1), 0, obj + 40, obj + 196 + 104}));
        EXPECT_EQ(fifth[1], 0u);
    }
}

TEST(armed_char, setup_binds_the_parts_finds_the_muzzle_and_starts_in_state_0) {
    constexpr u32 entry = 0x8016c000, group_ref = 0x8016c100, group = 0x8016c200, colour = 0x8016c300,
                  entity = 0x8016c400, bones = 0x8016d000, points = 0x80174000;
    armed_machine m;
    m.rec.watch(archive_entry_address::address, entry);
    // The parts are reached in steps: the word at entry + 12, then the word 20 into that, then 24
    // added to it. Storing group - 24 makes the result come out as group.
    guest_write32(m.ctx, entry + 12, group_ref);
    guest_write32(m.ctx, group_ref + 20, group - 24);
    // These start at 1, so the zeros checked later must have been read during the call.
    u32 zero_word = 1, fifth = 1, sixth = 1;
    m.rec.watch(model_parts_bind::address, 0, [&](guest_context& c) {
        // a3 is a pointer, so the word behind it is read while the call runs, together with the
        // two stack arguments.
        zero_word = guest_read32(c, c.a3());
        fifth = guest_read32(c, c.sp() + 16), sixth = guest_read32(c, c.sp() + 20);
    });
    m.rec.watch(model_animate_parts::address);
    m.rec.watch(level_ref_find::address, 0);  // no type-3 item linked
    model_instance(m.ctx, model_at).set_view_item(colour);
    guest_write32(m.ctx, colour + 12, 0x3);
    const skeleton_record k(m.ctx, skeleton_at);
    k.set_bones(bones);
    k.set_model_header(points);
    // The two model points whose midpoint is the muzzle: sums in 32 bits, shifted down.
    const s16 a[3] = {-3, 30000, 7}, bpt[3] = {0, 30001, -8};
    for (u32 i = 0; i < 3; ++i) {
        guest_write16(m.ctx, points + 11216 + 2 * i, (u16)a[i]);
        guest_write16(m.ctx, points + 11248 + 2 * i, (u16)bpt[i]);
    }
    m.o().set_entity(entity);
    m.r().set_flags(armed_char_flags::keep_away);
    // Old values in the fields that set-up resets. A path is given as well, and with no item
    // linked it has to end at 0.
    m.r().set_state(7), m.r().set_counter(9), m.r().set_keep_away_point(point_at), m.r().set_held_sound(3);
    m.r().set_path(path_at);
    call<armed_char_setup_tovak4a>(m.ctx);
    // No fallback search once no item is linked.
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{archive_entry_address::address, model_parts_bind::address,
                                               model_animate_parts::address, level_ref_find::address}));
    EXPECT_EQ(m.rec.calls[0].a0, 531u);
    EXPECT_EQ(m.rec.calls[1].a0, skeleton_at);
    EXPECT_EQ(m.rec.calls[1].a1, group);
    EXPECT_EQ(m.rec.calls[1].a2, 0u);
    EXPECT_EQ(zero_word, 0u);
    EXPECT_EQ(fifth, 0u);
    EXPECT_EQ(sixth, 0u);
    EXPECT_EQ(m.rec.calls[2].a0, skeleton_at);
    EXPECT_EQ(m.rec.calls[3], (recorded_call{level_ref_find::address, 8, 0, entity, m.rec.calls[3].a3}));
    // Bit 0x80 is added and the 0x3 already there is kept.
    EXPECT_EQ(guest_read32(m.ctx, colour + 12), 0x83u);
    // -3 + 0 shifted down gives -2, where division would give -1. 30000 + 30001 no longer fits in
    // 16 bits but halves to 30000, and 7 - 8 gives -1.
    EXPECT_EQ(m.r().muzzle(0), -2);
    EXPECT_EQ(m.r().muzzle(1), 30000);
    EXPECT_EQ(m.r().muzzle(2), -1);
    // The matrix of bone 13: bones are 112 bytes apart and the matrix lies 48 bytes into one.
    EXPECT_EQ(m.r().gun_matrix(), bones + 13 * 112 + 48);
    EXPECT_EQ(m.r().path(), 0u);
    // keep_away survives set-up although its point is cleared, and the entered flag makes state 0
    // do its entry work on its first call.
    EXPECT_EQ(m.r().flags(), armed_char_flags::keep_away | armed_char_flags::entered);
    EXPECT_EQ(m.r().state(), 0);
    EXPECT_EQ(m.r().return_state(), 7);
    EXPECT_EQ(m.r().requested(), 11);
    EXPECT_EQ(m.r().counter(), 0);
    EXPECT_EQ(m.r().keep_away_point(), 0u);
    EXPECT_EQ(m.r().held_sound(), -1);
    EXPECT_EQ(actor_record(m.ctx, actor_at).wait_counter(), 1);
}

// Arrivals on a segment of length 0. The stand-in yaw toward a point is that
// point's x, so each node's x is the direction its link leads in; the walk
// heads along yaw 0.
TEST(armed_char, patrol_arrival_scores_and_links_that_keep_the_node) {
    // A seed whose first draw (& 0x7ff) lies 512 above its second.
    u32 seed = 1;
    // A link's score is the size of the turn it needs plus a draw from 0 to 2047, and the lowest
    // score wins. With the first draw 512 above the second, a first link straight ahead ties with
    // a second link 512 off, which two of the rows below rely on.
    for (;; ++seed) {
        u32 s = seed;
        const u32 first = draw(s) & 0x7ff, second = draw(s) & 0x7ff;
        if (first == second + 512) break;
    }
    struct case_ {
        u16 from;
        std::vector<u16> links;
        u16 count;
        s16 x[4];
        bool keep_away;  // the keep-away point lies at yaw 0, straight ahead
        s32 node;
    };
    // In the tie the earlier link stays chosen; at 511 the second link is one lower and wins.
    // Index 5 lies past the four nodes, so it costs a draw but is not taken, and with a count of 0
    // the character keeps its node without drawing.
    const case_ cases[] = {
        {0, {1, 2}, 2, {0, 0, 1024, 0}, false, 1},  // straight on beats a quarter turn
        {0, {1, 2}, 2, {0, 0, 1024, 0}, true, 2},   // away from the point gains the turn back and more
        {0, {3, 1}, 2, {0, 512, 0, 0}, false, 3},   // equal scores: the earlier link
        {0, {3, 1}, 2, {0, 511, 0, 0}, false, 1},
        {1, {2}, 0, {}, false, 1},                  // no links
        {1, {5}, 1, {}, false, 1},                  // the only link lies past the path: still one draw
        {1, {5, 2}, 2, {}, false, 2},
    };
    for (const case_& k : cases) {
        armed_machine m;
        m.nearest = k.from;
        const path_record p(m.ctx, path_at);
        p.set_node_count(4);
        p.set_nodes(nodes_at);
        for (u32 i = 0; i < 4; ++i) path_node(m.ctx, nodes_at + 28 * i).set_position(0, k.x[i]);
        const path_node from(m.ctx, nodes_at + 28 * k.from);
        from.set_link_count(k.count);
        from.set_links(links_at);
        for (u32 i = 0; i < k.links.size(); ++i) guest_write16(m.ctx, links_at + 2 * i, k.links[i]);
        m.rec.watch(angles_toward_point_short::address, 0,
                    [](guest_context& c) { guest_write16(c, c.a2() + 2, guest_read16(c, c.a1())); });
        m.rec.watch(angles_toward_point::address, 0,
                    [](guest_context& c) { guest_write16(c, c.a2() + 2, (u16)guest_read32(c, c.a1())); });
        m.rec.watch(angle_difference::address, 0, [](guest_context& c) {
            // Folds the difference into -2048 to 2047, the shorter way round a turn of 4096: 3072
            // becomes -1024.
            c.v0() = (u32)((((s32)c.a0() - (s32)c.a1() + 2048) & 0xfff) - 2048);
        });
        m.rec.watch_all({vector_normalize_scaled::address, fixed_sqrt::address});
        m.r().set_path(path_at);
        m.in_state(2);
        if (k.keep_away) {
            m.r().set_flags(m.r().flags() | armed_char_flags::keep_away);
            m.r().set_keep_away_point(point_at);
        }
        const motion_record mo(m.ctx, motion_at);
        // The marks 7, 8 and 9 show that the zeros read afterwards were written by the patrol.
        for (u32 i = 0; i < 3; ++i) mo.set_target(i, (s16)(7 + i));
        game_random_seed.set(m.ctx, seed);
        call<armed_char_state_patrol_tovak4a>(m.ctx);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(mo.target(i), 0);  // exactly on the walking point
        EXPECT_EQ(mo.commands() & 1, 1u);
        EXPECT_EQ(m.r().node_index(), k.node) << k.links.size() << k.keep_away;
        EXPECT_EQ(m.r().node(), nodes_at + 28 * (u32)k.node);
        EXPECT_EQ(m.r().flags() & 3, 2u);  // the next segment is due
        EXPECT_EQ(steps_between(seed, game_random_seed(m.ctx)), (int)k.count);
        if (k.keep_away) {
            const auto away = m.rec.to(angles_toward_point::address);
            // The direction of the keep-away point is asked for once, though two links are scored
            // against it.
            ASSERT_EQ(away.size(), 1u);
            EXPECT_EQ(away[0].a0, obj + 40);
            EXPECT_EQ(away[0].a1, point_at);
        }
    }
}

TEST(armed_char, pause_phases) {
    {
        armed_machine m;
        m.in_state(5);
        // A phase left over from before; the entry work has to put it back to 0.
        m.r().set_pause_phase(2);
        m.r().set_requested(11);
        call<armed_char_state_pause_tovak4a>(m.ctx);
        EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), 18);
        ASSERT_EQ(m.rec.to(actor_set_mover::address).size(), 1u);
        EXPECT_EQ(m.rec.to(actor_set_mover::address)[0].a0, 0u);
        EXPECT_EQ(m.r().requested(), -1);
        EXPECT_EQ(m.r().pause_phase(), 0);
        EXPECT_EQ(m.r().state(), 5);
    }
    struct case_ {
        s32 phase;
        bool keep_away, done;
        s32 phase_after;
        s16 anim;  // requested, -1 none
        s32 state;
    };
    // A phase moves on only with 0x80000 set. Phase 0 leads to 1 with animation 15; phase 1
    // repeats while keep_away is set and otherwise leads to 2 with animation 17; phase 2 hands
    // over to state 2. Phase 3 has no step, so nothing changes.
    for (const case_& k : {case_{0, false, true, 1, 15, 5}, case_{1, true, true, 1, 15, 5},
                           case_{1, false, true, 2, 17, 5}, case_{2, false, true, 2, -1, 2},
                           case_{3, false, true, 3, -1, 5}, case_{0, false, false, 0, -1, 5}}) {
        armed_machine m;
        m.in_state(5, false);
        m.r().set_pause_phase(k.phase);
        if (k.keep_away) m.r().set_flags(armed_char_flags::keep_away);
        m.o().set_flags_e(k.done ? 0x80000 : 0);
        // -1 stands for no request, so the rows that ask for nothing can be told from those that
        // do.
        actor_record(m.ctx, actor_at).set_primary_request(-1);
        call<armed_char_state_pause_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().pause_phase(), k.phase_after) << k.phase << k.keep_away << k.done;
        EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), k.anim) << k.phase;
        EXPECT_EQ(m.r().state(), k.state);
        if (k.state == 2) {
            // Leaving notes the state it came from and marks the next state's entry work as due.
            EXPECT_EQ(m.r().return_state(), 5);
            EXPECT_EQ(m.r().flags() & armed_char_flags::entered, armed_char_flags::entered);
        }
    }
}

// A projectile that hits an object's primitive posts the damage and then
// follows the primitive: the expected matrices are products computed here,
// each element shifted down by 12 as the coprocessor does.
TEST(armed_char, shot_on_a_moving_primitive_follows_it_and_posts_the_damage) {
    constexpr u32 target = 0x80169000, body = 0x80169400, prim = 0x80169800, message = 0x800f1284;
    const s16 p0[9] = {3547, 0, 2048, 0, 4096, 0, -2048, 0, 3547};
    const s32 t0[3] = {1000, -200, 3000};
    const s16 p1[9] = {2896, -2896, 0, 2896, 2896, 0, 0, 0, 4096};
    const s32 t1[3] = {-4000, 700, 90000};
    const s16 w[9] = {4096, 0, 0, 0, 2896, -2896, 0, 2896, 2896};  // the rotation the alignment gives
    const s16 hit[3] = {1200, -150, 3400};
    // Every element is shifted by itself, so low bits are lost in each product and the grouping of
    // the products matters. out must be a different array from a and b, which are still being read
    // while it is filled.
    auto product = [](const s16* a, const s16* b, s16* out) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) {
                s32 sum = 0;
                for (u32 i = 0; i < 3; ++i) sum += a[3 * r + i] * b[3 * i + c];
                out[3 * r + c] = (s16)(sum >> 12);
            }
    };
    s16 p0t[9], local[3];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) p0t[3 * r + c] = p0[3 * c + r];
    // The hit point in the primitive's frame: hit - t0 is (200, 50, 400), and the transpose, which
    // undoes the rotation, takes it to (-27, 50, 446), with the negative sum rounded down.
    for (u32 r = 0; r < 3; ++r) {
        s32 sum = 0;
        for (u32 i = 0; i < 3; ++i) sum += p0t[3 * r + i] * (hit[i] - t0[i]);
        local[r] = (s16)(sum >> 12);
    }
    s16 s[9], rotation[9];
    // The transpose takes the primitive's old rotation out and p1 puts the new one in, so the
    // projectile's alignment turns by the difference.
    product(p1, p0t, s);
    product(s, w, rotation);
    s32 place[3];
    // From that local point the new place is (-4055, 716, 90446). The z does not fit in 16 bits,
    // so the translation has to be carried in 32.
    for (u32 r = 0; r < 3; ++r) {
        s32 sum = 0;
        for (u32 i = 0; i < 3; ++i) sum += p1[3 * r + i] * local[i];
        place[r] = t1[r] + (sum >> 12);
    }
    for (s32 surface : {2000, 0}) {  // steep: no slide; flat: slides and stretches
        const bool slides = surface == 0;
        armed_machine m;
        const mesh_instance shot = projectile(m.ctx);
        const armed_char_shot_block b(m.ctx, projectile_block);
        b.set_size(600);
        const game_object t(m.ctx, target);
        t.set_collision_body(body);
        t.set_centre(0, 11), t.set_centre(1, -22), t.set_centre(2, 33);
        const collision_body cb(m.ctx, body);
        cb.set_prims(body + 76);
        cb.set_prim_count(2);
        // Only entry 1 is given a matrix here, so the primitive index in the query has to be
        // followed.
        table_entry<collision_prim>(m.ctx, body + 76, 1).set_transform(prim);
        const gte_matrix p(m.ctx, prim);
        for (u32 i = 0; i < 9; ++i) p.set_m(i, p0[i]);
        for (u32 i = 0; i < 3; ++i) p.set_t(i, t0[i]);
        m.rec.watch(shot_segment_cast::address, 0, [&](guest_context& c) {
            const armed_char_shot_query q(c, c.a0());
            q.set_hit_kind(1);
            q.set_hit_object(target);
            q.set_prim_index(1);
            q.set_surface(surface);
            for (u32 i = 0; i < 3; ++i) q.set_end(i, hit[i]);
        });
        m.rec.watch(shot_surface_align::address, 0, [&](guest_context& c) {
            for (u32 i = 0; i < 9; ++i) gte_matrix(c, c.a0()).set_m(i, w[i]);
        });
        std::vector<s32> stretches;  // the scratch diagonal's y as the world matrix is stretched
        m.rec.watch(matrix_premultiply::address, 0, [&](guest_context& c) {
            // Calls on other matrices are passed over; the stretch is the one applied to the world
            // matrix.
            if (c.a1() != projectile_world) return;
            const gte_matrix d(c, c.a0());
            EXPECT_EQ(d.m(0), 4096);
            EXPECT_EQ(d.m(8), 4096);
            stretches.push_back(d.m(4));
        });
        m.rec.watch_all({rotation_from_angles::address, particle_group_create::address, object_post_hit::address});
        call<armed_char_shot_update_tovak4a>(m.ctx, shot);

        ASSERT_EQ(m.rec.to(object_post_hit::address).size(), 1u);
        EXPECT_EQ(m.rec.to(object_post_hit::address)[0].a0, 0u);
        EXPECT_EQ(m.rec.to(object_post_hit::address)[0].a1, target);
        EXPECT_EQ(m.rec.to(object_post_hit::address)[0].a2, message);
        EXPECT_EQ(guest_read32(m.ctx, message), 11u);
        // x goes in the low half and y in the high half. The casts to u16 keep a negative
        // coordinate's sign bits out of the other half.
        EXPECT_EQ(guest_read32(m.ctx, message + 4), (u32)(u16)hit[0] | (u32)(u16)hit[1] << 16);  // the hit point
        EXPECT_EQ(guest_read16(m.ctx, message + 8), (u16)hit[2]);
        EXPECT_EQ(guest_read32(m.ctx, message + 12), 11u | (u32)(u16)-22 << 16);  // the object's position
        EXPECT_EQ(guest_read16(m.ctx, message + 16), 33);
        EXPECT_EQ(guest_read16(m.ctx, message + 20), 6);
        EXPECT_EQ(guest_read16(m.ctx, message + 22), 0x1064);
        EXPECT_EQ(guest_read8(m.ctx, message + 24), 0);
        EXPECT_EQ(guest_read8(m.ctx, message + 25), 1);
        EXPECT_EQ(guest_read16(m.ctx, message + 26), 512);
        EXPECT_EQ(b.mode(), 2);
        EXPECT_EQ(b.slides(), slides ? 1 : 0);
        EXPECT_EQ(b.prim_matrix(), prim);
        // The slide begins with the next update: the impact itself leaves no offset and a stretch
        // of 4096, which is a factor of 1.
        EXPECT_EQ(b.slide_step(), 0);
        EXPECT_EQ(b.stretch(), 4096);
        const gte_matrix world(m.ctx, projectile_world);
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_EQ(b.impact_rotation(i), w[i]) << i;
            EXPECT_EQ(b.prim_transpose(i), p0t[i]) << i;
        }
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(b.local_point(i), local[i]) << i;
            EXPECT_EQ(world.t(i), hit[i]) << i;
        }
        // The primitive turns and moves; the projectile keeps its place on it.
        for (u32 i = 0; i < 9; ++i) p.set_m(i, p1[i]);
        for (u32 i = 0; i < 3; ++i) p.set_t(i, t1[i]);
        // The size factors change while the time is above 32, the fade rises below 18.
        const s32 steps[2] = {2, 4}, stretch[2] = {4192, 4290}, time[2] = {33, 17};
        // The second row repeats the first, because at time 17 the size factors hold still.
        const s16 spin[2][3] = {{4096 + 128, 4096 + 128, 4096 - 832}, {4096 + 128, 4096 + 128, 4096 - 832}};
        const s16 fade[2] = {0, 227};
        for (u32 frame = 0; frame < 2; ++frame) {
            shot.set_countdown(time[frame]);
            call<armed_char_shot_update_tovak4a>(m.ctx, shot);
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(b.spin(i), spin[frame][i]) << frame << " " << i;
            // The local matrix starts from the identity (the stand-in products leave it so).
            for (u32 i = 0; i < 9; ++i) EXPECT_EQ(gte_matrix(m.ctx, projectile_local).m(i), i % 4 == 0 ? 4096 : 0) << i;
            EXPECT_EQ(shot.fade(), fade[frame]);
            // This holds for the sliding projectile too, because the watched product records the
            // stretch without applying it.
            for (u32 i = 0; i < 9; ++i) EXPECT_EQ(world.m(i), rotation[i]) << frame << " " << i;
            // The slide is added to the world y after the primitive has been followed: the place's
            // y is 716, so a sliding projectile is at 718 and then at 720.
            for (u32 i = 0; i < 3; ++i)
                EXPECT_EQ(world.t(i), place[i] + (slides && i == 1 ? steps[frame] : 0)) << frame << " " << i;
            EXPECT_EQ(b.slide_step(), slides ? steps[frame] : 0);
            EXPECT_EQ(b.stretch(), slides ? stretch[frame] : 4096);
        }
        EXPECT_EQ(stretches, slides ? (std::vector<s32>{4192, 4290}) : std::vector<s32>{});
    }
}

}  // namespace

namespace {

// A projectile stuck in the world (no slide) with time t: its size factors
// after one update, and the fade.
struct stuck_row { s32 time; bool spins, fades; };

}  // namespace

// The size factors change while the time is above 32, the fade rises while it
// is below 18: at 33 and 32, 18 and 17.
TEST(armed_char, stuck_shot_spins_above_32_and_fades_below_18) {
    const stuck_row rows[] = {{33, true, false}, {32, false, false}, {18, false, false}, {17, false, true}};
    for (const stuck_row& r : rows) {
        SCOPED_TRACE(r.time);
        armed_machine m;
        const mesh_instance shot = projectile(m.ctx);
        const armed_char_shot_block b(m.ctx, projectile_block);
        // Mode 1 is the stuck state with no primitive to follow, the one a kind 2 hit leads to.
        b.set_mode(1);
        for (u32 i = 0; i < 3; ++i) b.set_spin(i, 4096);
        shot.set_countdown(r.time);
        // Not 0, so the row at 17 shows that 227 is added to the fade and not stored over it.
        shot.set_fade(100);
        call<armed_char_shot_update_tovak4a>(m.ctx, shot);
        EXPECT_EQ(b.spin(0), r.spins ? 4096 + 128 : 4096);
        EXPECT_EQ(b.spin(1), r.spins ? 4096 + 128 : 4096);
        EXPECT_EQ(b.spin(2), r.spins ? 4096 - 832 : 4096);
        EXPECT_EQ(shot.fade(), r.fades ? 100 + 227 : 100);
    }
}

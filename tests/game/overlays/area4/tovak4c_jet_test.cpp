// Level 4c's jet emitter on an object built from its records.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/records/jet_emitter_block.h"
#include "tests/game/overlays/area4/tovak4c_classes_fixture.h"

using namespace area4_test;

namespace {

using namespace jet_emitter_bits;

// The flag bit of a particle group that is set while the jet is not emitting and cleared in a
// frame that shows it.
constexpr u32 suspended = 0x200000;
// The two ends of the jet, relative to the object. They differ by 200, 800 and -200, and their
// midpoint is 200, 200, -50.
constexpr s16 end_a[3] = {100, -200, 50}, end_b[3] = {300, 600, -150};
constexpr u32 flicker_first = 20;  // the listed vertices: 20 to 39
constexpr u32 sounds[2] = {image + 0x18f38, image + 0x18f54};

// The game's generator, stepped independently of the code under test.
struct lcg {
    // The tests mask the returned upper half themselves. As the seed moves with every draw, the
    // number and order of the draws must match the emitter's exactly.
    u32 seed;
    u32 next() {
        seed = seed * 0x41c64e6du + 12345u;
        return seed >> 16;
    }
};

// An emitter's object, records and mesh, filled in before creation. Tests may still change the
// records or the groups to be handed out, then call create() or jet_emitter_create.
struct jet_machine : tovak4c_classes {
    // Must stay ahead of b, whose initializer reads k.block; members are initialized in the order
    // of declaration.
    class_object k = class_object_at(ctx);
    jet_emitter_block b{ctx, k.block};
    jet_machine() {
        // Vertices 11 and 14 of the mesh carry the ends of the jet, from which the emitter takes
        // the midpoint and the line for the spot.
        for (u32 i = 0; i < 3; ++i) {
            test_vertex(ctx, mesh_at, 11).set_v(i, end_a[i]);
            test_vertex(ctx, mesh_at, 14).set_v(i, end_b[i]);
        }
        // Fills the image's list of vertex indices, one word each, so that entry i names vertex 20
        // + i.
        for (u32 i = 0; i < 20; ++i) guest_write32(ctx, image + 0x21c30 + 4 * i, flicker_first + i);
        // The x position does not fit in 16 bits. Ray points, kept as s16, show its low half,
        // 1000, whereas the spot's matrix must show the full 66536.
        k.o.set_position_x(0x10000 + 1000), k.o.set_position_y(-500), k.o.set_position_z(2000);
    }
    // Empties the log after creation, so that a test sees only the calls of its own steps.
    void create() {
        call<jet_emitter_create>(ctx);
        calls.clear();
    }
    u32 mesh_flags() const { return mesh_instance(ctx, mesh_at).flags(); }
    u32 group_flags(u32 g) const { return particle_group(ctx, group_at[g]).flags(); }
};

}  // namespace

TEST(jet_emitter, creation_builds_the_mesh_and_groups_suspended) {
    for (bool entity_active : {false, true}) {
        jet_machine m;
        // The entity's activated flag decides the top bit of the second primitive's surface flags
        // at creation: set when active, clear when not.
        m.k.e.set_flags(entity_active ? entity_bits::activated : 0);
        m.k.item.set_flags(0x3);
        call<jet_emitter_create>(m.ctx);
        // Creation adds 0x80 and keeps the two bits that were there.
        EXPECT_EQ(m.k.item.flags(), 0x83u);
        EXPECT_EQ(m.k.second.surface_flags(), entity_active ? 0x80000000u : 0u);
        EXPECT_EQ(m.of(mesh_instance_from_asset::address),
                  (std::vector<timed_call>{{mesh_instance_from_asset::address, image + 0x21c00, object_at + 20, 0, 0}}));
        EXPECT_EQ(m.of(mesh_instance_attach::address),
                  (std::vector<timed_call>{{mesh_instance_attach::address, mesh_at, classes_view_at, 0, 0}}));
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -10);
        const auto groups = m.of(particle_group_create::address);
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups[0], (timed_call{particle_group_create::address, image + 0x21cac, 0, 0, 0}));
        EXPECT_EQ(groups[1].a0, image + 0x21d20);
        EXPECT_EQ(groups[1].a1, object_at + 20);
        // The midpoint of the jet's ends, halved with an arithmetic shift.
        EXPECT_EQ(std::vector<s16>(m.group_position, m.group_position + 3), (std::vector<s16>{200, 200, -50}));
        // The first group created becomes the spot group and the second the mid group. Both start
        // suspended and wait for the first frame that shows the jet.
        EXPECT_EQ(m.b.spot_group(), group_at[0]);
        EXPECT_EQ(m.b.mid_group(), group_at[1]);
        EXPECT_EQ(m.group_flags(0), suspended);
        EXPECT_EQ(m.group_flags(1), suspended);
        EXPECT_EQ(m.b.mesh(), mesh_at);
        // -1 marks a slot with no loop sound playing; 0 is not used for this.
        EXPECT_EQ(m.b.loop_sound(0), -1);
        EXPECT_EQ(m.b.loop_sound(1), -1);
        EXPECT_EQ(m.b.state(), 0u);
    }
}

TEST(jet_emitter, created_active_it_is_disabled_then_enabled_and_activated) {
    jet_machine m;
    m.k.o.set_flags_a(flags_a_bits::activated);
    m.k.e.set_flags(entity_bits::activated);
    // A leftover value that creation must replace: disabling the active object saves its state,
    // which is 0 at that moment.
    m.b.set_saved_state(0x77);
    m.create();
    EXPECT_EQ(m.b.state(), 0u);
    EXPECT_EQ(m.b.saved_state(), 0u);
    EXPECT_EQ(m.k.actor.task_flags(), 0x10u);
    // Message 0 clears the 0x10 that disabling set in the task flags and brings back the saved
    // state. That state is 0, so message 2 is still needed to make the emitter active.
    call<jet_emitter_message>(m.ctx, m.k.e, m.k.o.at, 0u, 0u);
    EXPECT_EQ(m.b.state(), 0u);  // still inactive
    EXPECT_EQ(m.k.actor.task_flags(), 0u);
    call<jet_emitter_message>(m.ctx, m.k.e, m.k.o.at, 2u, 0u);
    EXPECT_EQ(m.b.state(), active);
    EXPECT_EQ(m.b.saved_state(), active);
}

TEST(jet_emitter, messages_with_and_without_a_live_object) {
    struct message_case {
        bool live;
        u32 message, state, saved;
        u16 prim_flags;
        u32 prim_surface;
        u32 want_state, want_saved;
        u16 want_prim_flags;
        u32 want_surface;
        bool refresh;
        u32 want_entity;  // entity flags from 0x21
        u16 want_actor;   // actor +44 from 0x101
    };
    // Message 1 saves state 0x15 and clears it; message 0 restores it. A saved 0x14 lacks the
    // active bit, so the primitive stays off and nothing is refreshed. Messages 2 and 3 set and
    // clear bit 1 in both the state and the saved state, and 7 changes nothing. Without a live
    // object only the entity's 0x10 changes, by messages 1 and 0.
    const std::vector<message_case> cases = {
        {true, 1, 0x15, 0, 0x30, 0, 0, 0x15, 0x20, 0x80000000, true, 0x21, 0x111},
        {true, 0, 0, 0x15, 0x20, 0x80000001, 0x15, 0x15, 0x30, 1, true, 0x21, 0x101},
        {true, 0, 0, 0x14, 0x20, 0x80000001, 0x14, 0x14, 0x20, 0x80000001, false, 0x21, 0x101},
        {true, 2, 0, 0x4, 0x20, 0x80000000, 1, 5, 0x30, 0x80000000, true, 0x21, 0x101},
        {true, 3, 0x5, 0x5, 0x30, 0, 4, 4, 0x20, 0, true, 0x21, 0x101},
        {true, 7, 0x5, 0x5, 0x30, 0, 5, 5, 0x30, 0, false, 0x21, 0x101},
        {false, 1, 0x5, 0x5, 0x30, 0, 5, 5, 0x30, 0, false, 0x31, 0x101},
        {false, 0, 0x5, 0x5, 0x30, 0, 5, 5, 0x30, 0, false, 0x21, 0x101},
        {false, 2, 0x5, 0x5, 0x30, 0, 5, 5, 0x30, 0, false, 0x21, 0x101},
        {false, 3, 0x5, 0x5, 0x30, 0, 5, 5, 0x30, 0, false, 0x21, 0x101},
    };
    for (const message_case& c : cases) {
        jet_machine m;
        m.b.set_state(c.state), m.b.set_saved_state(c.saved);
        m.k.second.set_flags(c.prim_flags), m.k.second.set_surface_flags(c.prim_surface);
        m.k.body.set_summary(0);
        // Message 0 starts with 0x10 already set, here for the case without an object and below in
        // the actor, so that clearing it can be seen.
        m.k.e.set_flags(c.message == 0 && !c.live ? 0x31 : 0x21);
        m.k.actor.set_task_flags(c.message == 0 ? 0x111 : 0x101);
        EXPECT_EQ(call<jet_emitter_message>(m.ctx, m.k.e, c.live ? m.k.o.at : 0u, c.message, 9u), 0u);
        const std::string what = std::to_string(c.live) + " " + std::to_string(c.message);
        EXPECT_EQ(m.b.state(), c.want_state) << what;
        EXPECT_EQ(m.b.saved_state(), c.want_saved) << what;
        EXPECT_EQ(m.k.second.flags(), c.want_prim_flags) << what;
        EXPECT_EQ(m.k.second.surface_flags(), c.want_surface) << what;
        // The summary starts at 0, so 0x8000 appears only if the message asked for a refresh.
        EXPECT_EQ(m.k.body.summary(), c.refresh ? 0x8000 : 0) << what;
        EXPECT_EQ(m.k.e.flags(), c.want_entity) << what;
        if (c.live && c.message <= 1) {
            EXPECT_EQ(m.k.actor.task_flags(), c.want_actor) << what;
        }
    }
}

TEST(jet_emitter, a_cast_aims_at_the_hit_and_the_request_is_cleared_hit_or_not) {
    for (u32 hit : {0u, 0x80145000u}) {
        jet_machine m;
        m.create();
        // Rotation entries 2 and 8 give the ray its x and z reach: from 1000 to 1000 + 4096 =
        // 5096, and from 2000 to 2000 - 300 = 1700. Both ends lie at y -900, 400 less than the
        // object's own -500.
        m.k.o.set_rotation(2, 4096), m.k.o.set_rotation(8, -300);
        // The target's records are built in both rounds, so that no view is made at address 0;
        // only hit_object decides whether the ray finds it.
        const game_object target(m.ctx, hit != 0 ? hit : 0x80145000u);
        const entity_record te(m.ctx, target.at + 0x100);
        target.set_entity(te.at);
        te.set_id(4321);
        m.hit_object = hit;
        m.hit_point[0] = 3000, m.hit_point[1] = -850, m.hit_point[2] = 1900;
        // A command bit set earlier must survive: a hit adds 0x8 and gives 0x9, while a miss
        // leaves 0x1.
        m.k.motion.set_commands(0x1);
        // Markers which show that a miss leaves the aim untouched.
        for (u32 i = 0; i < 3; ++i) m.k.motion.set_target(i, 7);
        m.b.set_state(active | cast_request);
        call<jet_emitter_update>(m.ctx);
        EXPECT_EQ(std::vector<s16>(m.ray_from, m.ray_from + 3), (std::vector<s16>{1000, -900, 2000}));
        EXPECT_EQ(std::vector<s16>(m.ray_to, m.ray_to + 3), (std::vector<s16>{5096, -900, 1700}));
        const auto rays = m.of(ray_cast_objects::address);
        ASSERT_EQ(rays.size(), 1u);
        EXPECT_EQ(rays[0].a2, 0x100u);
        EXPECT_EQ(m.ray_mask, 0x1000000u);
        EXPECT_EQ(m.ray_left_out, object_at);
        EXPECT_EQ(m.ray_result, 0x800f91b4u);
        EXPECT_EQ(m.b.state(), active);
        const std::vector<s16> aim = {m.k.motion.target(0), m.k.motion.target(1), m.k.motion.target(2)};
        if (hit != 0) {
            // The aim takes x and z from the hit point, while y is -500, equal to the object's own
            // y, and not the hit's -850.
            EXPECT_EQ(aim, (std::vector<s16>{3000, -500, 1900}));
            EXPECT_EQ(m.k.motion.commands(), 0x9u);
            // The id of the entity hit is kept for the messages of later emitting frames, and
            // message 0 goes to it at once.
            EXPECT_EQ(m.b.target_id(), 4321);
            EXPECT_EQ(m.messages(), (std::vector<std::pair<s32, u32>>{{4321, 0}}));
        } else {
            EXPECT_EQ(aim, (std::vector<s16>{7, 7, 7}));
            EXPECT_EQ(m.k.motion.commands(), 0x1u);
            EXPECT_EQ(m.b.target_id(), 0);
            EXPECT_TRUE(m.messages().empty());
        }
    }
}

TEST(jet_emitter, requests_wait_for_activity_and_home_aims_at_the_entity_home) {
    for (bool on : {false, true}) {
        jet_machine m;
        m.create();
        m.k.e.set_home(0, 10), m.k.e.set_home(1, -20), m.k.e.set_home(2, 30);
        // Both requests are pending together. While inactive they stay set and nothing is done;
        // once active, a single update serves and clears both, and as the ray hits nothing only
        // command 0x10 is set.
        m.b.set_state((on ? active : 0) | home_request | cast_request);
        call<jet_emitter_update>(m.ctx);
        EXPECT_EQ(m.b.state(), on ? active : home_request | cast_request);
        EXPECT_EQ(m.of(ray_cast_objects::address).size(), on ? 1u : 0u);
        EXPECT_EQ(m.k.motion.commands(), on ? 0x10u : 0u);
        EXPECT_EQ(m.k.motion.target(0), on ? 10 : 0);
        EXPECT_EQ(m.k.motion.target(1), on ? -20 : 0);
        EXPECT_EQ(m.k.motion.target(2), on ? 30 : 0);
    }
}

TEST(jet_emitter, emitting_frames_show_or_hide_the_jet_by_the_seed) {
    jet_machine m;
    m.create();
    m.b.set_state(active | emitting);
    const u32 seed = 0x2468ace1;
    game_random_seed.set(m.ctx, seed);
    // Starts from the same seed as the game's generator and is stepped alongside it, which makes
    // each frame predictable.
    lcg r{seed};
    int hidden = 0, shown = 0;
    for (int frame = 0; frame < 16; ++frame) {
        m.calls.clear();
        call<jet_emitter_update>(m.ctx);
        std::vector<std::pair<s32, u32>> want;
        // The first draw of a frame picks one of two courses. If its low two bits are 3 the jet is
        // hidden and nothing more is drawn. Otherwise 20 draws for the vertices and one for the
        // spot follow, 22 in all.
        if ((r.next() & 3) == 3) {
            ++hidden;
            EXPECT_EQ(m.mesh_flags() & 1, 1u) << frame;
            EXPECT_EQ(m.group_flags(0) & suspended, suspended);
            EXPECT_EQ(m.group_flags(1) & suspended, suspended);
        } else {
            ++shown;
            for (u32 i = 0; i < 20; ++i)
                EXPECT_EQ(test_vertex(m.ctx, mesh_at, flicker_first + i).colour_index(), (r.next() & 0x7fff) % 50)
                    << frame << " " << i;
            const s32 t = (s32)(r.next() & 0xfff);
            const s32 position[3] = {0x10000 + 1000, -500, 2000};
            const gte_matrix place(m.ctx, group_at[0] + 0x100);
            // The spot lies between the ends by t / 4096. With t = 2048, x would be 66536 + 100 +
            // ((200 * 2048) >> 12) = 66736.
            for (u32 i = 0; i < 3; ++i)
                EXPECT_EQ(place.t(i), position[i] + end_a[i] + (((end_b[i] - end_a[i]) * t) >> 12)) << frame;
            EXPECT_EQ(m.mesh_flags() & 1, 0u);
            EXPECT_EQ(m.group_flags(0) & suspended, 0u);
            EXPECT_EQ(m.group_flags(1) & suspended, 0u);
            want.push_back({0, 1});  // nothing hit yet: id 0
        }
        EXPECT_EQ(m.messages(), want) << frame;
        // Both loop sounds start in the first frame and are kept.
        std::vector<timed_call> plays;
        // The sounds start in frame 0 whether that frame shows or hides the jet. Later frames find
        // the handles in their slots and do not play them again.
        if (frame == 0)
            for (u32 s : sounds) plays.push_back({play, s, 0, object_at + 40, 0});
        EXPECT_EQ(m.of(play), plays);
    }
    // Equal seeds at the end mean that the emitter drew exactly as often as the model did.
    EXPECT_EQ(game_random_seed(m.ctx), r.seed);
    // Ensures that the 16 frames really covered both courses.
    EXPECT_GT(hidden, 0);
    EXPECT_GT(shown, 0);
    EXPECT_EQ(m.b.loop_sound(0), 100);
    EXPECT_EQ(m.b.loop_sound(1), 101);
}

TEST(jet_emitter, the_jet_fades_by_the_50th_update_and_sounds_stop_only_when_inactive) {
    jet_machine m;
    m.create();
    m.b.set_state(active | emitting);
    game_random_seed.set(m.ctx, 77);
    // Gives the listed vertices their colour indices directly, without the hide-or-show draw that
    // an update makes first.
    call<jet_emitter_burst>(m.ctx);
    m.b.set_loop_sound(0, 100), m.b.set_loop_sound(1, 101);
    m.b.set_state(active);  // emission ends, the emitter stays active
    u32 longest = 0;
    // Fading lasts as long as the highest colour index. If that were 7, updates 1 to 7 would still
    // show the mesh and update 8 would hide it; the largest possible index, 49, gives the 50th
    // update.
    for (u32 i = 0; i < 20; ++i) longest = std::max<u32>(longest, test_vertex(m.ctx, mesh_at, flicker_first + i).colour_index());
    ASSERT_LT(longest, 50u);
    for (u32 update = 1; update <= longest + 1; ++update) {
        call<jet_emitter_update>(m.ctx);
        EXPECT_EQ(m.mesh_flags() & 1, update == longest + 1 ? 1u : 0u) << update;
        EXPECT_EQ(m.group_flags(0) & suspended, suspended);
        EXPECT_EQ(m.group_flags(1) & suspended, suspended);
    }
    // The end of emission alone does not stop the sounds while the emitter is active. Message 3
    // clears the active bit, and the update after it stops both and frees their slots.
    EXPECT_TRUE(m.of(stop).empty());
    call<jet_emitter_message>(m.ctx, m.k.e, m.k.o.at, 3u, 0u);
    call<jet_emitter_update>(m.ctx);
    EXPECT_EQ(m.of(stop), (std::vector<timed_call>{{stop, 100, 1, 0, 0}, {stop, 101, 1, 0, 0}}));
    EXPECT_EQ(m.b.loop_sound(0), -1);
    EXPECT_EQ(m.b.loop_sound(1), -1);
}

TEST(jet_emitter, release_destroys_only_the_groups_that_exist) {
    for (u32 missing : {2u, 0u, 1u}) {  // 2: none missing
        jet_machine m;
        // Must come before create(), because creation then gets 0 for this group and stores it in
        // the block.
        if (missing < 2) m.groups[missing] = 0;
        m.create();
        // Slot 0 stays at -1, so release must stop sound 55 alone.
        m.b.set_loop_sound(1, 55);
        call<jet_emitter_release>(m.ctx);
        std::vector<timed_call> destroyed;
        // The mid group is destroyed before the spot group, and the comparison holds release to
        // that order.
        if (missing != 1) destroyed.push_back({particle_group_destroy::address, group_at[1], 0, 0, 0});
        if (missing != 0) destroyed.push_back({particle_group_destroy::address, group_at[0], 0, 0, 0});
        EXPECT_EQ(m.of(particle_group_destroy::address), destroyed) << missing;
        EXPECT_EQ(m.b.mid_group(), 0u);
        EXPECT_EQ(m.b.spot_group(), 0u);
        EXPECT_EQ(m.of(mesh_instance_release_chain::address),
                  (std::vector<timed_call>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0}}));
        EXPECT_EQ(m.b.mesh(), 0u);
        EXPECT_EQ(m.of(stop), (std::vector<timed_call>{{stop, 55, 1, 0, 0}}));
        EXPECT_EQ(m.b.loop_sound(1), -1);
    }
}

TEST(jet_emitter, groups_that_cannot_be_made_are_not_written_through) {
    jet_machine m;
    m.groups[0] = m.groups[1] = 0;
    // A copy of the lowest 256 bytes of guest memory, where writes through a zero group pointer at
    // small offsets would land.
    std::vector<u8> low(0x100);
    for (u32 i = 0; i < low.size(); ++i) low[i] = guest_read8(m.ctx, i);
    m.create();
    m.b.set_state(active | emitting);
    // Several emitting frames are run, as a single one might draw the hidden course and leave the
    // group placement untried.
    for (int frame = 0; frame < 8; ++frame) call<jet_emitter_update>(m.ctx);
    // An inactive update has to cope with the absent groups as well.
    m.b.set_state(0);
    call<jet_emitter_update>(m.ctx);
    for (u32 i = 0; i < low.size(); ++i) EXPECT_EQ(guest_read8(m.ctx, i), low[i]) << i;
    // The failure is not silent: the log file must mention the jet emitter.
    EXPECT_NE(m.read_file("qel.log").find("jet emitter"), std::string::npos);
}

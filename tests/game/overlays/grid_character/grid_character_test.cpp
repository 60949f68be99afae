// The grid-bound character on synthetic tovak1 and tovak4c images:
// visibility by map cell, the aim test, the burst's fire point and the
// particle and release callbacks.
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/grid_character/grid_character_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_grid.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// Guest addresses for the records the tests build. They are spaced so that no record's writes land
// in another, except that the private block deliberately sits inside the object, 196 bytes from
// its start. The target and the particle group are only addresses to compare; no test fills them
// in.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, actor_at = 0x80160200, model_at = 0x80160400,
              skeleton_at = 0x80160420, bones_at = 0x80160500, motion_at = 0x80160800, cell_at = 0x80160900,
              target_at = 0x80161000, group_at = 0x80162000;

struct grid_machine : level_image_machine {
    s16 pitch = 0, yaw = 0;  // what the angle stand-in answers
    explicit grid_machine(bool tovak4c = false)
        : level_image_machine(tovak4c ? "tovak4c" : "tovak1", tovak4c ? &overlay_base_tovak4c : &overlay_base_tovak1,
                              tovak4c ? tovak4c_image.size : tovak1_image.size) {
        // Update gets its object from this global, not from an argument. Everything else is
        // reached from there: object to block, actor, model instance and motion, then model
        // instance to skeleton to bones.
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_private_block(block_at);
        o.set_actor(actor_at);
        o.set_model_instance(model_at);
        o.set_motion(motion_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        // The default answer is 0, meaning no map cell, which leaves an active character shown. A
        // test that wants a cell watches the address again with its own answer.
        rec.watch(map_cell_lookup::address, 0);
        rec.watch(particle_group_create::address, group_at);
        rec.watch_all({actor_script_start::address, particle_group_stop::address, sound_stop::address,
                       effect_burst_spawn::address, object_event_default::address});
        rec.watch(angles_toward_point::address, 0, [this](guest_context& c) {
            const short_vector out(c, c.a2());
            out.set_x(pitch), out.set_y(yaw);
        });
    }
    game_object object() { return game_object(ctx, object_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    grid_character_block block() { return grid_character_block(ctx, block_at); }
    void update() { call<grid_character_update_tovak1>(ctx); }
};

}  // namespace

TEST(grid_character_update, shown_by_activation_and_map_cell) {
    // cell_flags matters only through bit 1: a value of 6 has other bits set and still hides the
    // character. class_bit is the expected bit 2 of the object flags. It follows activation, not
    // visibility, so the active character on an unmarked cell is hidden yet keeps it.
    struct cell_case {
        const char* what;
        u32 flags_a;
        bool cell;
        u8 cell_flags;
        bool shown;
        u8 class_bit;
    };
    const cell_case cases[] = {
        {"active, no cell", 0x10, false, 0, true, 2},   {"active, marked cell", 0x10, true, 1, true, 2},
        {"active, unmarked cell", 0x10, true, 6, false, 2}, {"inactive, no cell", 0, false, 0, false, 0},
        {"inactive, marked cell", 0, true, 1, false, 0},
    };
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.what);
        grid_machine m;
        m.object().set_flags_a(c.flags_a);
        m.object().set_position_x(1234), m.object().set_position_z(-99);
        grid_cell(m.ctx, cell_at).set_flags(c.cell_flags);
        m.rec.watch(map_cell_lookup::address, c.cell ? cell_at : 0);
        // The flags start as the opposite of what is expected, so an update that leaves them alone
        // fails. The 0x40 is there to show that neighbouring bits survive.
        m.object().set_object_flags(c.class_bit ? 0x40 : 0x42);
        const skeleton_record s(m.ctx, skeleton_at);
        // Showing clears 0x21 and hiding sets it: 0x123 becomes 0x102, and 0x100 becomes 0x121.
        // The next field works the same way with 0x10001, leaving its bit 2 as it was.
        s.set_flags(c.shown ? 0x123 : 0x100);
        m.object().set_flags_d(c.shown ? 0x10003 : 0x2);
        m.update();
        const auto look = m.rec.to(map_cell_lookup::address);
        // The lookup runs once in every case, the inactive ones included, and its answer is stored
        // in the object even when it is 0.
        ASSERT_EQ(look.size(), 1u);
        EXPECT_EQ((std::vector<u32>{look[0].a0, look[0].a1}), (std::vector<u32>{1234, (u32)-99}));
        EXPECT_EQ(m.object().map_cell(), c.cell ? cell_at : 0u);
        EXPECT_EQ(s.flags(), c.shown ? 0x102u : 0x121u);
        EXPECT_EQ(m.object().flags_d(), c.shown ? 0x2u : 0x10003u);
        EXPECT_EQ(m.object().object_flags(), 0x40 | c.class_bit);
    }
}

TEST(grid_character_update, the_aim_test_and_its_bounds) {
    // The test runs only with a target, with 0x10000 set in the aim status, and with a distance
    // value from 360000 up to but not including 1440000. Below 1000000 each angle may differ by at
    // most 512; from there on the squared difference is held against a threshold T that grows with
    // the value, 229 x 1156 at 1000000 and 330 x 1156 at 1439999.
    struct aim_case {
        const char* what;
        s32 value;
        s16 pitch, yaw;  // differences from the motion's angles (0, 0)
        u32 aim_bits;
        bool target;
        bool tested, on_target;
    };
    // The rows sit in pairs on either side of each bound. For the wrapped yaw, 4000 - 4096 = -96,
    // which is well inside 512.
    const aim_case cases[] = {
        {"359999: no test", 359999, 0, 0, 0x10000, true, false, false},
        {"360000: fixed window", 360000, 512, -512, 0x10000, true, true, true},
        {"360000: outside the window", 360000, 513, 0, 0x10000, true, true, false},
        {"999999: window", 999999, 0, -513, 0x10000, true, true, false},
        {"1000000: T = 229 x 1156, inside", 1000000, 514, 0, 0x10000, true, true, true},   // 264196 < 264724
        {"1000000: outside", 1000000, 515, 0, 0x10000, true, true, false},                // 265225
        {"1439999: wide", 1439999, 0, 600, 0x10000, true, true, true},                     // T = 330 x 1156
        {"1440000: no test", 1440000, 0, 0, 0x10000, true, false, false},
        {"pitch -3000 not wrapped", 360000, -3000, 0, 0x10000, true, true, false},
        {"yaw 4000 wrapped to -96", 360000, 0, 4000, 0x10000, true, true, true},
        {"aiming off", 360000, 0, 0, 0, true, false, false},
        {"no target", 360000, 0, 0, 0x10000, false, false, false},
    };
    for (const aim_case& c : cases) {
        SCOPED_TRACE(c.what);
        grid_machine m;
        m.pitch = c.pitch, m.yaw = c.yaw;
        m.actor().set_distance(c.value);
        m.actor().set_target(c.target ? target_at : 0);
        m.actor().set_aim_status(c.aim_bits);
        m.update();
        const auto a = m.rec.to(angles_toward_point::address);
        ASSERT_EQ(a.size(), c.tested ? 1u : 0u);
        if (c.tested) {
            EXPECT_EQ(a[0].a0, object_at + 40);
            EXPECT_EQ(a[0].a1, target_at + 40);
            EXPECT_EQ(a[0].a3, 1u);
        }
        // Bit 2 carries the result. It must also stay clear when no test was made.
        EXPECT_EQ(m.actor().aim_status() & 0x2, c.on_target ? 0x2u : 0u);
    }
    // The motion's own angles are taken off.
    grid_machine m;
    // Both differences come to 400: 1400 - 1000 and -600 + 1000. The raw angles 1400 and -600
    // would each miss the 512 window, so the bit is set only if the motion's angles are
    // subtracted.
    motion_record(m.ctx, motion_at).set_angle(0, 1000);
    motion_record(m.ctx, motion_at).set_angle(1, -1000);
    m.pitch = 1400, m.yaw = -600;
    m.actor().set_distance(500000), m.actor().set_target(target_at), m.actor().set_aim_status(0x10000);
    m.update();
    EXPECT_EQ(m.actor().aim_status(), 0x10002u);
}

TEST(grid_character_update, the_burst_starts_above_a_hidden_character) {
    grid_machine m;
    m.object().set_flags_a(0);  // hidden
    m.object().set_position_x(10), m.object().set_position_y(20), m.object().set_position_z(30);
    // Nine different values reveal a swapped or transposed entry. They are also tiny next to the
    // 4096 that stands for one, so an offset turned by this matrix would all but vanish; the full
    // 100 added to y and z shows it is applied unrotated.
    for (u32 i = 0; i < 9; ++i) m.object().set_rotation(i, (s16)(i + 1));
    m.actor().set_aim_status(1);
    m.actor().set_target(target_at);
    // The matrix is checked during the call, while the memory behind a1 is sure to hold it. These
    // checks would pass silently if no burst were made, which is why the call count is asserted
    // afterwards.
    m.rec.watch(effect_burst_spawn::address, 0, [](guest_context& c) {
        const gte_matrix f(c, c.a1());
        EXPECT_EQ((std::vector<s32>{f.t(0), f.t(1), f.t(2)}), (std::vector<s32>{10, 120, 130}));
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(f.m(i), (s16)(i + 1));
    });
    m.update();
    const auto b = m.rec.to(effect_burst_spawn::address);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ((std::vector<u32>{b[0].a0, b[0].a2, b[0].a3}), (std::vector<u32>{m.image + 0x29ce4, target_at, 0}));
    EXPECT_EQ(m.actor().aim_status(), 1u);  // the request stays set
}

// Shown: the muzzle offset chosen by the seed's bit 16, through bone 1.
TEST(grid_character_update, a_shown_character_fires_from_its_second_bone) {
    // This is not the seed itself but the wanted state of bit 16 in the generator's next value.
    for (u32 seed : {0u, 0x10000u}) {
        grid_machine m;
        m.object().set_flags_a(0x10);
        m.actor().set_aim_status(1);
        const gte_matrix bone = skeleton_bone(skeleton_record(m.ctx, skeleton_at), 1).world();
        // Indices 0, 4 and 8 are the diagonal and 4096 is one in fixed point, so the bone does not
        // rotate and the offset is simply added to its position.
        for (u32 i = 0; i < 9; ++i) bone.set_m(i, (i % 4 == 0) ? 4096 : 0);
        bone.set_t(0, 1000), bone.set_t(1, 2000), bone.set_t(2, 3000);
        // The two offsets lie in the image; recognisable values replace them so the result tells
        // which was used.
        const short_vector a(m.ctx, m.image + 0x29cd4), b(m.ctx, m.image + 0x29cdc);
        a.set_x(1), a.set_y(2), a.set_z(3);
        b.set_x(-10), b.set_y(-20), b.set_z(-30);
        // Find a seed whose next value has bit 16 as wanted.
        u32 s = 0;
        while ((((s * 1103515245u + 12345u) & 0x10000) != 0) != (seed != 0)) ++s;
        // The clear case stops at 0, since 12345 is 0x3039. The set case stops at 3, where the
        // product plus 12345 wraps to 0xC5531B80.
        game_random_seed.set(m.ctx, s);
        std::vector<s32> t;
        m.rec.watch(effect_burst_spawn::address, 0, [&t](guest_context& c) {
            const gte_matrix f(c, c.a1());
            t = {f.t(0), f.t(1), f.t(2), f.m(0), f.m(4), f.m(1)};
        });
        m.update();
        // With the bit set the second offset applies, 1000 - 10 = 990; with it clear the first
        // does, 1000 + 1 = 1001. If no burst came, t would be empty and fail either way.
        if (seed) EXPECT_EQ(t, (std::vector<s32>{990, 1980, 2970, 4096, 4096, 0}));
        else EXPECT_EQ(t, (std::vector<s32>{1001, 2002, 3003, 4096, 4096, 0}));
    }
}

TEST(grid_character, setup_chooses_the_script_and_clears_the_sound) {
    for (u32 flags : {0x10u, 0u}) {
        grid_machine m;
        m.object().set_flags_a(flags);
        call<grid_character_setup_tovak1>(m.ctx);
        const auto s = m.rec.to(actor_script_start::address);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].a1, m.image + (flags ? 0x29e58 : 0x29d88));
        // No sound is marked by -1, not 0; release relies on this to decide whether there is one
        // to stop.
        EXPECT_EQ(m.block().sound(), -1);
    }
}

TEST(grid_character, particles_start_once_and_stop) {
    grid_machine m;
    call<grid_character_particles_start_tovak1>(m.ctx);
    call<grid_character_particles_start_tovak1>(m.ctx);
    const auto made = m.rec.to(particle_group_create::address);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ((std::vector<u32>{made[0].a0, made[0].a1, made[0].a2}),
              (std::vector<u32>{m.image + 0x29d40, object_at + 20, 0}));
    EXPECT_EQ(m.block().particles(), group_at);
    call<grid_character_particles_stop_tovak1>(m.ctx);
    // The first stop zeroes the stored group, which makes this one a no-op.
    call<grid_character_particles_stop_tovak1>(m.ctx);
    EXPECT_EQ(m.rec.to(particle_group_stop::address).size(), 1u);
    EXPECT_EQ(m.block().particles(), 0u);
}

// The rows both images carry: release, fire request, particle stop and the event.
TEST(grid_character, release_fire_request_and_event_in_both_images) {
    for (bool tovak4c : {false, true}) {
        SCOPED_TRACE(tovak4c);
        grid_machine m(tovak4c);
        m.block().set_particles(group_at);
        m.block().set_sound(8);
        // The guest functions are template arguments, fixed at compile time, so both calls are
        // compiled and the image picks which one runs.
        const auto run = [&](auto tovak1_fn, auto tovak4c_fn) { tovak4c ? tovak4c_fn() : tovak1_fn(); };
        run([&] { call<grid_character_release_tovak1>(m.ctx); }, [&] { call<grid_character_release_tovak4c>(m.ctx); });
        EXPECT_EQ(m.block().particles(), group_at);  // left as it was
        EXPECT_EQ(m.block().sound(), -1);
        const auto st = m.rec.to(sound_stop::address);
        ASSERT_EQ(st.size(), 1u);
        EXPECT_EQ((std::vector<u32>{st[0].a0, st[0].a1}), (std::vector<u32>{8, 1}));
        // Release keeps the group but resets the sound to -1, so a second release stops the group
        // again and not the sound: two group stops, one sound stop.
        run([&] { call<grid_character_release_tovak1>(m.ctx); }, [&] { call<grid_character_release_tovak4c>(m.ctx); });
        EXPECT_EQ(m.rec.to(particle_group_stop::address).size(), 2u);
        EXPECT_EQ(m.rec.to(sound_stop::address).size(), 1u);
        run([&] { call<grid_character_particles_stop_tovak1>(m.ctx); },
            [&] { call<grid_character_particles_stop_tovak4c>(m.ctx); });
        EXPECT_EQ(m.block().particles(), 0u);
        m.actor().set_aim_status(0x10000);
        run([&] { call<grid_character_fire_request_tovak1>(m.ctx); },
            [&] { call<grid_character_fire_request_tovak4c>(m.ctx); });
        // The request only adds bit 1, the one that makes update spawn a burst, and keeps the
        // aiming bit 0x10000.
        EXPECT_EQ(m.actor().aim_status(), 0x10001u);
        // The event is never filled in; only its address is followed through to the default
        // handler.
        const object_event e(m.ctx, 0x80163000);
        run([&] { call<grid_character_event_tovak1>(m.ctx, e); }, [&] { call<grid_character_event_tovak4c>(m.ctx, e); });
        const auto ev = m.rec.to(object_event_default::address);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].a0, 0x80163000u);
    }
}

// The entity group spawner on a level 3a object: the lid's two steps, the
// primitive toggle, the release of the held entity and the group test.
#include <gtest/gtest.h>

#include <cmath>

#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/overlays/group_spawner/group_spawner.h"
#include "game/records/entity_group.h"
#include "game/records/group_spawner_block.h"
#include "game/records/short_vector.h"
#include "tests/game/overlays/level_3a/level_3a_object_fixture.h"

using namespace level_3a_test;

namespace {

constexpr u32 play = sound_play::address, cell_out = entity_cell_unlink::address, cell_in = entity_cell_link::address,
              spawn = entity_spawn::address, activate = objects_activate_class9::address,
              status = entity_group_status::address;
// Three guest records of the tests' own, 0x100 apart; they are handed over as plain addresses, and
// 0 in the same fields means none.
constexpr u32 held_at = 0x80177000, marked_at = 0x80177100, found_object_at = 0x80177200;

// The spawner's own block starts directly after the game object record, so both views must keep to
// the same object_at.
struct spawner_machine : object_machine {
    group_spawner_block p{ctx, object_at + game_object::record_size};
    entity_record held{ctx, held_at};
    u16 counted_apart = 0, spawned = 0;  // what entity_group_status reports at +14 and +16
    spawner_machine() {
        // One turn is 4096 entries with 4096 standing for 1.0, cosine in the upper half and sine
        // in the lower. The u16 cast matters for negative values: at i = 3072 the sine is -4096,
        // stored as 0xf000, and a sign-extended word would overwrite the cosine bits in the OR.
        for (u32 i = 0; i < 4096; ++i) {
            const double a = 2 * M_PI * i / 4096;
            const u32 s = (u16)(s16)std::lround(4096 * std::sin(a)), c = (u16)(s16)std::lround(4096 * std::cos(a));
            sine_cosine_table.set(ctx, i, c << 16 | s);
        }
        stub_at<sound_play>([this](guest_context& c) { record(play, c); });
        // The stub captures the machine and reads the two counts when it is called, so a test may
        // set them after construction. The answer goes through the pointer in a2.
        stub_at<entity_group_status>([this](guest_context& c) {
            record(status, c);
            const group_status out(c, c.a2());
            out.set_buckets(0, counted_apart);
            out.set_buckets(1, spawned);
        });
        watch<entity_cell_unlink, entity_cell_link, entity_spawn, objects_activate_class9>();
        o.set_position(0, 1000), o.set_position(1, -200), o.set_position(2, 3000);
    }
};

}  // namespace

// The expected angles follow a cosine ease over 30 steps up to 341: step 10 gives 341 x (1 - cos
// 60°) / 2 = 85 and step 15 gives 170. At either end the step answers 1 and changes nothing. The
// sound belongs to leaving an end, 0 when opening and 30 when closing.
TEST(group_spawner, lid_steps_angles_and_the_sound_of_a_first_step) {
    struct row {
        bool open;
        s16 before, after;
        u16 angle;
        u32 answer;
        bool sound;
    } rows[] = {
        {true, 0, 1, 0, 0, true},     {true, 9, 10, 85, 0, false},  {true, 14, 15, 170, 0, false},
        {true, 28, 29, 340, 0, false}, {true, 29, 30, 341, 0, false}, {true, 30, 30, 77, 1, false},
        {false, 30, 29, 340, 0, true}, {false, 16, 15, 170, 0, false}, {false, 1, 0, 0, 0, false},
        {false, 0, 0, 77, 1, false},
    };
    for (const row& r : rows) {
        spawner_machine m;
        m.p.set_lid_counter(r.before);
        // 77 is an angle no moving row expects, so finding it again in the two end rows shows that
        // the angle was not written.
        m.p.set_lid_angle(77);
        const u32 answer = r.open ? call<spawner_lid_open_step>(m.ctx) : call<spawner_lid_close_step>(m.ctx);
        SCOPED_TRACE(testing::Message() << (r.open ? "open from " : "close from ") << r.before);
        EXPECT_EQ(answer, r.answer);
        EXPECT_EQ(m.p.lid_counter(), r.after);
        EXPECT_EQ(m.p.lid_angle(), r.angle);
        // The whole call list is compared, so a silent row also fails on an unexpected sound.
        EXPECT_EQ(m.to({play}), (r.sound ? calls_t{{play, 215, 0, object_at + 40, 0}} : calls_t{}));
    }
}

TEST(group_spawner, toggle_flips_one_primitive_and_marks_the_body) {
    struct row {
        // The flipped bits differ by primitive: 0x8 for the first (0x41 becomes 0x49) and 0x108
        // for the second (0x41 becomes 0x149).
        u32 which;
        u16 first, second;
    } rows[] = {{0, 0x8 ^ 0x41, 0x41}, {1, 0x41, 0x108 ^ 0x41}, {2, 0x41, 0x41}};
    for (const row& r : rows) {
        spawner_machine m;
        m.body.set_prim_count(2);
        m.body.set_summary(0x12);
        // The third primitive gets flags although the count is 2, so that a write past the count
        // would show.
        m.prim(0).set_flags(0x41), m.prim(1).set_flags(0x41), m.prim(2).set_flags(0x41);
        call<spawner_primitive_toggle>(m.ctx, r.which);
        EXPECT_EQ(m.prim(0).flags(), r.first);
        EXPECT_EQ(m.prim(1).flags(), r.second);
        EXPECT_EQ(m.prim(2).flags(), 0x41) << "a primitive past the body's count is left alone";
        // Bit 0x8000 is added to the summary only when a primitive was really flipped; the 0x12
        // already there survives.
        EXPECT_EQ(m.body.summary(), r.which < 2 ? 0x8012 : 0x12);
    }
}

// With the spawner at (1000, -200, 3000), offset (100, 20, 300) turns into (300, 20, -100), which
// gives (1300, -180, 2900). In the second row 40000 + 300 clamps to 32767.
TEST(group_spawner, release_places_the_entity_in_front_of_a_turned_spawner) {
    struct row {
        s16 offset[3];
        s32 position_x;
        s16 expected[3];
    } rows[] = {
        // A quarter turn about y: the offset's z runs along world x, its x along -z.
        {{100, 20, 300}, 1000, {1300, -180, 2900}},
        {{100, 20, 300}, 40000, {32767, -180, 2900}},  // beyond s16: the coprocessor saturates
    };
    for (const row& r : rows) {
        spawner_machine m;
        m.rotation(quarter_turn_y);
        m.o.set_position(0, r.position_x);
        const short_vector offset(m.ctx, at(0x41c));
        offset.set_x(r.offset[0]), offset.set_y(r.offset[1]), offset.set_z(r.offset[2]);
        m.motion.set_yaw(0x345);
        m.p.set_held_entity(held_at);
        m.p.set_marked_object(marked_at);
        m.held.set_flags(0x11);
        game_object(m.ctx, marked_at).set_flags_e(0x3);
        EXPECT_EQ(call<spawner_release>(m.ctx), 1u);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(m.held.position(i), r.expected[i]);
            EXPECT_EQ(m.held.home(i), r.expected[i]);
        }
        // The heading keeps the full yaw while the angle keeps its upper eight of twelve bits:
        // 0x345 >> 4 = 0x34.
        EXPECT_EQ(m.held.angle(1), 0x34);
        EXPECT_EQ(m.held.heading(), 0x345);
        // From 0x11, bit 0 is cleared, bit 3 is set and bit 4 is kept.
        EXPECT_EQ(m.held.flags(), 0x18u);
        EXPECT_EQ(game_object(m.ctx, marked_at).flags_e(), 0x4000003u);
        // Both references must be dropped, or a second call would release the same entity again.
        EXPECT_EQ(m.p.held_entity(), 0u);
        EXPECT_EQ(m.p.marked_object(), 0u);
        EXPECT_EQ(m.to({cell_out, cell_in, spawn, activate}),
                  (calls_t{{cell_out, held_at, 0, 0}, {cell_in, held_at, 0, 0}, {spawn, held_at, 0, 0}, {activate, 0, 0, 0}}));
    }
}

// The held entity is what decides: without one the answer is 0 and even a marked object stays
// marked.
TEST(group_spawner, release_without_an_entity_does_nothing) {
    spawner_machine m;
    m.p.set_marked_object(marked_at);
    EXPECT_EQ(call<spawner_release>(m.ctx), 0u);
    EXPECT_EQ(m.p.marked_object(), marked_at);
    EXPECT_TRUE(m.to({cell_out, cell_in, spawn, activate}).empty());
}

// The held entity counts as one, so the answer is 1 when spawned + 1 reaches the required number;
// with flag 2 the ones counted apart are added. Spawned 1, apart 5, required 3 gives 2 without the
// flag, too few, and 7 with it. The first row requires 0 and still answers 0, because nothing is
// held.
TEST(group_spawner, group_readiness) {
    struct row {
        const char* name;
        bool held;
        u32 required;
        int found;  // 0 nothing, 1 the entity record, 2 a live object
        u16 spawned, apart;
        u32 word_52;
        u32 answer;
    } rows[] = {
        {"nothing held", false, 0, 1, 5, 5, 0, 0},
        {"n 0", true, 0, 0, 0, 0, 0, 1},
        {"n 1", true, 1, 0, 0, 0, 0, 1},
        {"an id that finds nothing", true, 2, 0, 9, 9, 0, 0},
        {"one about and the held one make 2", true, 2, 1, 1, 0, 0, 1},
        {"too few", true, 3, 1, 1, 5, 0, 0},
        {"flag 2 counts the others too", true, 3, 1, 1, 5, 2, 1},
        {"through a live object's entity", true, 3, 2, 2, 0, 0, 1},
        {"a live object's entity, too few", true, 4, 2, 2, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        spawner_machine m;
        m.p.set_held_entity(r.held ? held_at : 0);
        const entity_record e(m.ctx, entity_at);
        e.set_group(23);
        e.set_state_a(r.word_52);
        if (r.found == 1) m.objects[77] = entity_at;
        // Here the lookup yields a game object, and the group has to be reached through that
        // object's entity field.
        if (r.found == 2) {
            m.objects[77] = found_object_at;
            m.live[77] = true;
            game_object(m.ctx, found_object_at).set_entity(entity_at);
        }
        m.spawned = r.spawned, m.counted_apart = r.apart;
        EXPECT_EQ(call<spawner_group_ready>(m.ctx, 77u, r.required), r.answer);
        // A required number of 0 or 1 is met by the held entity alone, so no lookup is expected;
        // nor is one when nothing is held.
        const bool asks = r.held && r.required > 1;
        EXPECT_EQ(m.to({lookup}).size(), asks ? 1u : 0u);
        if (asks) { EXPECT_EQ(m.to({lookup})[0], (timed_call{lookup, 77, 4, 0, 0})); }
        // The status call depends on the lookup: an id that finds nothing must end there, even
        // though the stub would report 9 spawned.
        EXPECT_EQ(m.to({status}).size(), asks && r.found != 0 ? 1u : 0u);
        if (asks && r.found != 0) { EXPECT_EQ(m.to({status})[0].a1, 23u); }
    }
}

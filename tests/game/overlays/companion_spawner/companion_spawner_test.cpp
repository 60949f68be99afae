// The companion spawner in levels 2b and 6a and level 2b's cast hooks, on a
// fake owner, model and cutscene record with stand-in services.
#include <gtest/gtest.h>

#include <vector>

#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/overlays/companion_spawner/companion_spawner.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image = 0x80100000;
// Hand-picked guest addresses, spaced so the records do not overlap. Bone 13, the highest used,
// ends at bones_at + 14 * 112 = 0x80152620, well below companion_at, and the furthest model point,
// data_at + 15624, is 0x80163d08.
constexpr u32 owner_at = 0x80150000, entity_at = 0x80150400, block_at = 0x80150100;
constexpr u32 model_at = 0x80151000, skeleton_at = 0x80151100, bones_at = 0x80152000, data_at = 0x80160000;
constexpr u32 companion_at = 0x80158000;

// Wires the chain the overlay code walks: current object to owner, then entity, private block and
// model instance, then skeleton, then bones and model header. Both spawn stubs append to one list,
// so comparing it checks call order as well as arguments.
struct spawner_machine : game_machine {
    game_object owner{ctx, owner_at}, companion{ctx, companion_at};
    entity_record entity{ctx, entity_at};
    std::vector<std::vector<u32>> spawns;
    // What the spawn stub returns in v0; a test sets it to 0 to act out a failed spawn.
    u32 spawned = companion_at;
    spawner_machine(const char* name, u32 spare) {
        // EXPECT_TRUE does not stop the constructor, so after a failed load the rest of the setup
        // still runs.
        EXPECT_TRUE(listed_overlay_load(name, image, spare));
        owner.set_entity(entity_at), owner.set_private_block(block_at), owner.set_model_instance(model_at);
        current_object.set(ctx, owner_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at), s.set_model_header(data_at);
        // The first four arguments arrive in registers; the fifth and sixth are on the guest stack
        // from sp + 16, after the 16 bytes reserved for the register arguments.
        stub_at<spawn_template_set>([this](guest_context& c) {
            spawns.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
        });
        stub_at<object_spawn_from_template>([this](guest_context& c) {
            spawns.push_back({c.a0()});
            c.v0() = spawned;
        });
    }
    // Bone k's world matrix: the identity moved by t; a model point at `at`.
    void bone(u32 k, s32 tx, s32 ty, s32 tz) {
        const gte_matrix m = bone_record(ctx, bones_at + 112 * k).world();
        m.set_identity();
        m.set_t(0, tx), m.set_t(1, ty), m.set_t(2, tz);
    }
    void point(u32 at, s16 x, s16 y, s16 z) {
        const short_vector p(ctx, data_at + at);
        p.set_x(x), p.set_y(y), p.set_z(z);
    }
};

}  // namespace

// A fresh machine per variant keeps the recorded spawns and the private block from carrying over.
TEST(companion_spawner, only_variant_1_spawns_and_follows) {
    for (u8 variant : {0, 1, 2}) {
        spawner_machine m("tovak2b", 0x233d4);
        m.entity.set_variant(variant);
        m.owner.set_position_x(0x12345), m.owner.set_position_y(-70), m.owner.set_position_z(900);
        call<companion_spawn_create_tovak2b>(m.ctx);
        if (variant != 1) {
            EXPECT_TRUE(m.spawns.empty()) << (int)variant;
            EXPECT_EQ(guest_read32(m.ctx, block_at), 0u);
            continue;
        }
        // The x position is cut to its low 16 bits, 0x12345 becoming 0x2345, while -70 arrives
        // sign-extended to 32 bits. The template must be set before the spawn call, which receives
        // the owner.
        EXPECT_EQ(m.spawns, (std::vector<std::vector<u32>>{{87, 0, 0x2345, (u32)-70, 900, 0}, {owner_at}}));
        EXPECT_EQ(guest_read32(m.ctx, block_at), companion_at);
    }
}

TEST(companion_spawner, companion_sits_at_the_rounded_midpoint_raised_and_turned) {
    struct midpoint_case {
        const char* name;
        s16 a[3], b[3];
        s32 at[3];
    };
    // The expected position is floor((a + b) / 2) per axis, with 280 added to y. For -3 and 0 the
    // sum -3 gives -2, where truncation would give -1. In the last row 30000 + 30000 = 60000
    // exceeds 16 bits, so the sum must be taken wider.
    const midpoint_case cases[] = {
        {"-3 and 0 give -2", {-3, -3, -3}, {0, 0, 0}, {-2, -2 + 280, -2}},
        {"odd sum rounds down", {5, 10, 7}, {0, 1, 0}, {2, 5 + 280, 3}},
        {"large values do not wrap", {30000, 30000, -30000}, {30000, 30000, -30000}, {30000, 30280, -30000}},
    };
    for (const midpoint_case& k : cases) {
        for (auto [name, spare, variant_image] : {std::tuple{"tovak2b", 0x233d4u, 0}, std::tuple{"tovak6a", 0x1fc00u, 1}}) {
            const int which = variant_image;
            spawner_machine m(name, spare);
            m.entity.set_variant(1);
            // Stores the companion directly in the private block, so the update runs without the
            // create call.
            guest_write32(m.ctx, block_at, companion_at);
            // Points carried by translation only: A = point 1 + bone 10's t.
            m.bone(10, k.a[0] - 1, k.a[1] - 2, k.a[2] - 3);
            // With an identity rotation the point (1, 2, 3) adds to bone 10's offset of a - (1, 2,
            // 3), giving exactly a. An update that ignored the point would miss the expected
            // midpoint.
            m.point(14840, 1, 2, 3);
            m.bone(13, k.b[0], k.b[1], k.b[2]);
            m.point(15624, 0, 0, 0);
            // Nine different values, so a swapped or skipped matrix element shows up in the
            // companion's copy.
            for (u32 i = 0; i < 9; ++i) m.owner.placement().set_m(i, (s16)(100 + i));
            if (which == 0)
                call<companion_follow_update_tovak2b>(m.ctx);
            else
                call<companion_follow_update_tovak6a>(m.ctx);
            for (u32 i = 0; i < 3; ++i)
                EXPECT_EQ(guest_read32(m.ctx, companion_at + 40 + 4 * i), (u32)k.at[i]) << k.name << " " << name << " " << i;
            for (u32 i = 0; i < 9; ++i) EXPECT_EQ(guest_read16(m.ctx, companion_at + 20 + 2 * i), 100 + i) << k.name << i;
        }
    }
}

TEST(companion_spawner, a_failed_spawn_leaves_the_update_writing_nothing) {
    spawner_machine m("tovak2b", 0x233d4);
    m.entity.set_variant(1);
    m.spawned = 0;
    call<companion_spawn_create_tovak2b>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, block_at), 0u);
    m.bone(10, 100, 100, 100), m.bone(13, 100, 100, 100);
    // A null companion would put the matrix at addresses 20 to 37 and the position at 40 to 51,
    // all inside these 64 cleared bytes. The bones sit at 100 so that a stray position write would
    // be nonzero.
    for (u32 a = 0; a < 64; a += 4) guest_write32(m.ctx, a, 0);
    call<companion_follow_update_tovak2b>(m.ctx);
    for (u32 a = 0; a < 64; a += 4) EXPECT_EQ(guest_read32(m.ctx, a), 0u) << a;
}

TEST(cutscene_cast_set, binds_four_slots_and_focuses_slot_0) {
    for (bool with_record : {true, false}) {
        spawner_machine m("tovak2b", 0x233d4);
        std::vector<std::vector<u32>> binds;
        stub_at<actor_slot_bind>([&binds](guest_context& c) { binds.push_back({c.a0(), c.a1(), c.a2()}); });
        constexpr u32 record_at = 0x80170000;
        cutscene_current.set(m.ctx, with_record ? record_at : 0u);
        // With a record, the word at offset 868 must be copied to offset 80. Without one, the 7
        // placed there must survive, yet the four binds are expected either way.
        guest_write32(m.ctx, record_at + 868, 0x80159000);
        guest_write32(m.ctx, record_at + 80, 7);
        call<cutscene_cast_set>(m.ctx);
        EXPECT_EQ(binds, (std::vector<std::vector<u32>>{{0, 3303, 0}, {1, 2883, 0}, {2, 3302, 0}, {3, 2881, 0}}));
        EXPECT_EQ(guest_read32(m.ctx, record_at + 80), with_record ? 0x80159000u : 7u);
    }
    spawner_machine m("tovak2b", 0x233d4);
    std::vector<u32> applied;
    stub_at<pickup_apply>([&applied](guest_context& c) { applied.push_back(c.a0()); });
    call<pickup_grant_16>(m.ctx);
    EXPECT_EQ(applied, std::vector<u32>{16});
}

// The earlier levels' small handlers at their level-6 rows, entered by
// address in a bound image.
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {
// Enters small handlers by their guest addresses in a loaded image and checks results, flags and
// recorded service calls. Each case builds a new machine, fills the guest records the handler
// reads, then makes the call through registers or the current object.
constexpr u32 object = 0x80150000, entity = 0x80150400, private_at = 0x80150800;
}

TEST(level_6_copies, activation_query_and_mark_answer_message_0_at_their_6a_rows) {
    struct row {
        const char* name;
        u32 offset, message, flags_a;
        u32 result, flags_e_after;
    };
    // The query returns bit 0x10 of the first flag word, so 0x30 gives 0x10 and 0x20 gives 0. The
    // mark sets 0x4000000 in the other word and returns 1. Both return 0 for a message other than
    // 0.
    const row rows[] = {
        {"query, active", 0xf5f8, 0, 0x30, 0x10, 0},
        {"query, inactive", 0xf5f8, 0, 0x20, 0, 0},
        {"query, other message", 0xf5f8, 1, 0x10, 0, 0},
        {"mark", 0x10b3c, 0, 0, 1, 0x4000000},
        {"mark, other message", 0x10b3c, 2, 0, 0, 0},
    };
    for (const row& r : rows) {
        level_6_machine m("tovak6a", 0x1fc40);
        // Makes sure a native function is bound at this address, so the call below tests that
        // function.
        ASSERT_NE(host_function_for(image + r.offset), nullptr) << r.name;
        const game_object o(m.ctx, object);
        o.set_flags_a(r.flags_a), o.set_flags_e(0);
        m.ctx.a0() = entity, m.ctx.a1() = object, m.ctx.a2() = r.message, m.ctx.a3() = 0;
        call_guest(m.ctx, image + r.offset);
        EXPECT_EQ(m.ctx.v0(), r.result) << r.name;
        EXPECT_EQ(o.flags_e() & 0x4000000u, r.flags_e_after) << r.name;
    }
}

TEST(level_6_copies, template_respawn_and_chain_releases_work_on_the_current_object) {
    {
        level_6_machine m("tovak6a", 0x1fc40);
        const game_object o(m.ctx, object);
        o.set_position_x(100), o.set_position_y(-20), o.set_position_z(7);
        current_object.set(m.ctx, object);
        call_guest(m.ctx, image + 0x10acc);
        const auto spawns = m.to({spawn_template_set::address});
        ASSERT_EQ(spawns.size(), 1u);
        // Only the low 16 bits, and below the low 8, are compared; the upper register bits are
        // left open.
        EXPECT_EQ(spawns[0].a0 & 0xffff, 2u);
        EXPECT_EQ(spawns[0].a1 & 0xff, 3u);
        EXPECT_EQ(o.health(), -1);
    }
    for (u32 offset : {0x10858u, 0x10af8u}) {
        level_6_machine m("tovak6b", 0x23c74);
        game_object(m.ctx, object).set_private_block(private_at);
        // The first word of the private block holds the chain, and both handlers must pass exactly
        // that word on, once.
        guest_write32(m.ctx, private_at, 0x80151000);
        current_object.set(m.ctx, object);
        std::vector<u32> released;
        stub_at<mesh_instance_release_chain>([&](guest_context& c) { released.push_back(c.a0()); });
        call_guest(m.ctx, image + offset);
        EXPECT_EQ(released, std::vector<u32>{0x80151000}) << offset;
    }
}

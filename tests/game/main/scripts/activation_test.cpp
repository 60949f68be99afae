#include <gtest/gtest.h>

#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/spawn_private.h"
#include "tests/game/main/call_recorder.h"

namespace {
// The case addresses the executable's jump tables hold, in message order.
constexpr u32 state_cases[] = {0x800971ec, 0x80097204, 0x80097220, 0x80097238, 0x80097274, 0x80097284};
constexpr u32 controller_cases[] = {0x8009751c, 0x80097550, 0x8009756c, 0x8009758c,
                                    0x800975a8, 0x800975d4, 0x800975f8};
constexpr u32 door_cases[] = {0x80098444, 0x80098450, 0x8009845c, 0x80098488,
                              0x8009849c, 0x800984b0, 0x800984c0, 0x800984c8};

struct messages : game_machine {
    entity_record entity{ctx, 0x80150000};
    game_object object{ctx, 0x80150100};
    game_object player{ctx, 0x80150400};
    messages() {
        for (u32 i = 0; i < 6; ++i) state_flags_cases.set(ctx, i, state_cases[i]);
        for (u32 i = 0; i < 7; ++i) spawn_controller_cases.set(ctx, i, controller_cases[i]);
        for (u32 i = 0; i < 8; ++i) spawn_door_cases.set(ctx, i, door_cases[i]);
        object.set_private_block(object.at + game_object::record_size);
        player_object.set(ctx, player.at);
    }
};

struct flags_case {
    u32 message;
    u32 before, after;
    u32 result;
};
}  // namespace

TEST(activation, state_flags_command_table) {
    const flags_case cases[] = {
        {0, 0x31, 0x21, 1},       {1, 0x21, 0x11, 1},       {2, 0x20, 0x20, 1},       {2, 0x10, 0x10, 0},
        {3, 0x01, 0x21, 1},       {3, 0x10, 0x10, 1},       {4, 0x30, 0x10, 1},       {5, 0x20, 0x20, 1},
        {5, 0x30, 0x30, 0},       {5, 0x00, 0x00, 0},       {6, 0x30, 0x30, 0},       {(u32)-1, 0x30, 0x30, 0},
    };
    for (bool with_object : {false, true})
        for (auto c : cases) {
            messages m;
            const u32 other = 0x4000;  // the word not chosen keeps its value
            m.entity.set_flags(with_object ? other : c.before);
            m.object.set_flags_a(with_object ? c.before : other);
            const u32 r = call<state_flags_command>(m.ctx, m.entity.at, with_object ? m.object.at : 0u, c.message, 0u);
            EXPECT_EQ(r, c.result) << c.message << " " << c.before;
            EXPECT_EQ(with_object ? m.object.flags_a() : m.entity.flags(), c.after) << c.message << " " << c.before;
            EXPECT_EQ(with_object ? m.entity.flags() : m.object.flags_a(), other);
            const bool touched = c.message == 3 && !(c.before & 0x10);
            EXPECT_EQ(m.player.flags_c(), touched ? activation_bits::player_touched : 0u) << c.message;
        }
}

TEST(activation, spawn_controller_message_table) {
    struct {
        u32 message;
        bool with_object;
        u32 entity_after, object_after;
        s16 refresh;
        u32 flags_e;
        u32 result;
    } cases[] = {
        {0, true, 0x20, 0x20, 1, 0, 1},  {0, false, 0x20, 0x30, 0, 0, 1},
        {1, true, 0x30, 0x30, 1, 0, 1},  {1, false, 0x30, 0x30, 0, 0, 1},
        {2, true, 0x30, 0x30, 0, 0, 0},  {3, true, 0x30, 0x30, 0, 0x4000000, 0},
        {3, false, 0x30, 0x30, 0, 0, 0}, {4, true, 0x30, 0x30, 0, 0, 0},
        {5, true, 0x30, 0x30, 0, 0, 1},  {6, true, 0x30, 0x30, 0, 0, 0},
        {7, true, 0x30, 0x30, 0, 0, 0},  {(u32)-2, true, 0x30, 0x30, 0, 0, 0},
    };
    for (auto c : cases) {
        messages m;
        m.entity.set_flags(0x31);
        m.entity.set_state_a(0x3);
        m.object.set_flags_a(0x30);
        const u32 r = call<spawn_controller_message>(m.ctx, m.entity.at, c.with_object ? m.object.at : 0u, c.message, 0u);
        EXPECT_EQ(r, c.result) << c.message;
        const u32 spawned = c.message == 5 ? 0 : 1;
        EXPECT_EQ(m.entity.flags(), c.entity_after | spawned) << c.message;
        EXPECT_EQ(m.object.flags_a(), c.object_after) << c.message;
        EXPECT_EQ(spawn_controller_private(m.ctx, m.object.private_block()).refresh(), c.refresh) << c.message;
        EXPECT_EQ(m.object.flags_e(), c.flags_e) << c.message;
        EXPECT_EQ(m.entity.state_a(), c.message == 0 ? 2u : 3u);
        EXPECT_EQ(object_manager_flags(m.ctx), c.message == 5 ? manager_bits::spawn_refresh : 0u);
    }
    // Message 4 reads the object's word when there is one, else the entity's.
    messages m;
    m.entity.set_flags(0x10);
    EXPECT_EQ(call<spawn_controller_message>(m.ctx, m.entity.at, m.object.at, 4u, 0u), 1u);
    EXPECT_EQ(call<spawn_controller_message>(m.ctx, m.entity.at, 0u, 4u, 0u), 0u);
}

TEST(activation, spawn_door_message_table_with_and_without_the_swap) {
    struct {
        u32 message;
        u16 door_before;
        u32 before, after;
        u16 door_after;
        u32 result;
    } cases[] = {
        {0, 0, 0x30, 0x30, 0, 0x10},     {1, 0, 0x10, 0x10, 0, 0},        {1, 0, 0x20, 0x20, 0, 0x20},
        {2, 0, 0x10, 0x00, 0, 1},        {2, 0, 0x30, 0x30, 0, 0},        {3, 0, 0x00, 0x10, 0, 1},
        {2, 2, 0x00, 0x10, 2, 1},        {3, 2, 0x30, 0x30, 2, 0},        {3, 2, 0x10, 0x00, 2, 1},
        {4, 0, 0x00, 0x30, 0, 1},        {5, 0x8, 0, 0, 0xc, 1},          {6, 0xff, 0, 0, 0xf3, 1},
        {8, 0, 0x30, 0x30, 0, 0},        {(u32)-1, 0, 0x30, 0x30, 0, 0},
    };
    for (auto c : cases) {
        messages m;
        spawn_door_entity(m.ctx, m.entity.at).set_door_flags(c.door_before);
        m.entity.set_flags(c.before);
        const u32 r = call<state_flags_command_ext>(m.ctx, m.entity.at, 0u, c.message, 0u);
        EXPECT_EQ(r, c.result) << c.message << " " << c.door_before << " " << c.before;
        EXPECT_EQ(m.entity.flags(), c.after) << c.message << " " << c.door_before;
        EXPECT_EQ(spawn_door_entity(m.ctx, m.entity.at).door_flags(), c.door_after) << c.message;
    }
    // Message 7 switches off the proximity radius in the entity and the object.
    messages m;
    m.entity.set_state_b(500);
    EXPECT_EQ(call<state_flags_command_ext>(m.ctx, m.entity.at, m.object.at, 7u, 0u), 1u);
    EXPECT_EQ(m.entity.state_b(), ~0u);
    EXPECT_EQ(spawn_door_private(m.ctx, m.object.private_block()).radius(), -1);
}

TEST(activation, unknown_case_runs_as_guest_code) {
    messages m;
    call_recorder rec;
    rec.watch(0x80120000, 7);
    state_flags_cases.set(m.ctx, 2, 0x80120000);
    m.entity.set_flags(0x30);
    EXPECT_EQ(call<state_flags_command>(m.ctx, m.entity.at, 0u, 2u, 9u), 7u);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].a3, m.entity.flags_address());
}

TEST(activation, byte_49_of_the_current_objects_entity) {
    messages m;
    m.entity.set_script(0xa7);
    m.object.set_entity(m.entity.at);
    current_object.set(m.ctx, m.object.at);
    EXPECT_EQ(call<current_entity_byte49_get>(m.ctx), 0xa7u);
}

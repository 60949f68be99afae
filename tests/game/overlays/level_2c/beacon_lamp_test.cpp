// Level 2c's beacon lamp and link switch on a tovak2c image of the listed
// size and word sum, with small fixtures built from the records' setters and
// recording stand-ins.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/kernel/draw_lists.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/overlays/level_2c/beacon_lamp.h"
#include "game/records/actor_record.h"
#include "game/records/beacon_lamp_block.h"
#include "game/records/entity_table.h"
#include "game/records/game_progress.h"
#include "game/records/map_data.h"
#include "game/records/point_light.h"
#include "game/records/world_material.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// Guest addresses picked by hand for the fixture records, spaced so that none of the records used
// here overlap.
constexpr u32 actor_at = 0x80150800, light_at = 0x80152000, slots_at = 0x80153000, material_at = 0x80154000,
              level_at = 0x80155000, table_at = 0x80155100, records_at = 0x80155200,
              ramp_table = 0x80156000;
constexpr u32 sequence = sound_sequence_start::address, node_free = draw_node_free::address,
              light_make = light_point_create::address, ramp = colour_ramp_build::address;

// A panel_machine with what the lamp and the link switch read: an actor, a mesh, a texture
// material, and a loaded level whose entity table starts without records. Tests add their own
// entities through add_entity.
struct lamp_machine : panel_machine {
    actor_record actor{ctx, actor_at};
    beacon_lamp_block lamp{ctx, block_at};
    // Starts at -1 because the expected colours are zero or more, so a match proves that the stub
    // was reached and read a vector.
    s16 light_rgb[3] = {-1, -1, -1};  // the colour vector light_point_create was handed
    lamp_machine() : panel_machine("tovak2c", 0x1c6cc) {
        o.set_actor(actor_at);
        mesh_make(ctx, mesh_at, 2, 4);
        texture_slot_table.set(ctx, slots_at);
        // Slot 1400 is 4 * 1400 = 0x15e0 bytes in, at 0x801545e0. That is past the few material
        // bytes set below and before level_at, so the two fixtures can share this range.
        guest_write32(ctx, slots_at + 4 * 1400, material_at);
        const world_material m(ctx, material_at);
        m.set_height(42);  // span 32
        m.set_clut(0x7abc);
        // Pairs of byte offset and value. Offsets 4, 8, 12 and 14 hold the four corner u values, 5
        // and 13 the two v limits (100 and 200), and 10 the page byte. The wave test expects these
        // numbers back in the face.
        const u8 bytes[][2] = {{4, 11}, {5, 100}, {8, 22}, {10, 0x9f}, {12, 33}, {13, 200}, {14, 44}};
        for (const auto& b : bytes) guest_write8(ctx, material_at + b[0], b[1]);
        // Copies the three colour halfwords during the call, so the tests can compare values and
        // need not know where the caller keeps its vector.
        stub_at<light_point_create>([this](guest_context& c) {
            record(light_make, c, 4);
            for (u32 k = 0; k < 3; ++k) light_rgb[k] = (s16)guest_read16(c, c.a1() + 2 * k);
            c.v0() = light_at;
        });
        stub_at<colour_ramp_build>([this](guest_context& c) {
            record(ramp, c, 1);
            // Stands in for the builder's result: the table address goes to offset 8 of the record
            // passed in, and create is expected to give the mesh that same address.
            guest_write32(c, c.a0() + 8, ramp_table);
        });
        watch<sound_sequence_start, draw_node_free>();
        // Area 3 matches the area bits of the switch id used in the link tests, (3 << 11) | 5.
        game_progress(ctx).set_area(3);
        level_data_pointer.set(ctx, level_at);
        map_data(ctx, level_at).set_object_defs(table_at);
        entity_table(ctx, table_at).set_records(records_at);
    }
    // Appends one record at the index given by the current count and raises the count afterwards.
    // The first lands at records_at, the next one record_size later, so table order is the order
    // of the calls.
    entity_record add_entity(u16 type, u32 link, s32 id) {
        const entity_table t(ctx, table_at);
        const entity_record e(ctx, records_at + entity_record::record_size * t.count());
        e.set_type(type), e.set_state_b(link), e.set_id(id);
        t.set_count((u16)(t.count() + 1));
        return e;
    }
};

}  // namespace

TEST(beacon_lamp_rows, listed_in_tovak2c) {
    for (u32 row : {0xd7a0u, 0xd8d4u, 0xd918u, 0xd964u, 0xd9b0u, 0xdc34u, 0xdd28u, 0xdd68u, 0xde0cu, 0xde2cu})
        EXPECT_NE(std::find(tovak2c_rows.begin(), tovak2c_rows.end(), row), tovak2c_rows.end()) << std::hex << row;
}

TEST(beacon_lamp, create_by_variant) {
    // Variants 0 and 1 have a colour and a ramp record. 2 and 255 check the values beyond them: a
    // black light and no ramp built.
    const struct {
        u8 variant;
        u8 rgb[3];
        u32 ramp_record;  // 0: none
    } cases[] = {{0, {0, 240, 0}, 0x18df4}, {1, {128, 0, 0}, 0x18e18}, {2, {0, 0, 0}, 0}, {255, {0, 0, 0}, 0}};
    for (const auto& k : cases) {
        lamp_machine m;
        m.entity.set_variant(k.variant);
        // Both fields are set beforehand, so the zeros checked at the end show that create clears
        // them instead of relying on a fresh block.
        m.lamp.set_sound_started(1), m.lamp.set_half(1);
        // A marker value: it must be replaced when a ramp is built and must survive when none is.
        mesh_instance(m.ctx, mesh_at).set_colour_table(0x1234);
        call<beacon_lamp_create>(m.ctx);
        for (u32 c = 0; c < 3; ++c) {
            EXPECT_EQ(m.lamp.colour(c), k.rgb[c]) << (int)k.variant;
            // The light starts at 32 times the colour byte, for example 240 * 32 = 7680 for the
            // green of variant 0.
            EXPECT_EQ(m.light_rgb[c], k.rgb[c] * 32) << (int)k.variant;
        }
        EXPECT_EQ(m.lamp.mesh(), mesh_at);
        EXPECT_EQ(m.lamp.light(), light_at);
        if (k.ramp_record) {
            EXPECT_EQ(m.to({ramp}), (std::vector<call5>{{ramp, image + k.ramp_record, 0, 0, 0}}));
            EXPECT_EQ(mesh_instance(m.ctx, mesh_at).colour_table(), ramp_table);
        } else {
            EXPECT_TRUE(m.to({ramp}).empty());
            EXPECT_EQ(mesh_instance(m.ctx, mesh_at).colour_table(), 0x1234u);
        }
        // The vector's address is not known in advance, so it is taken from the last recorded
        // call. This holds as long as creating the light is the last thing create records; a later
        // call would put its own a1 here.
        EXPECT_EQ(m.to({mesh_instance_from_asset::address, mesh_instance_attach::address, light_make}),
                  (std::vector<call5>{{mesh_instance_from_asset::address, image + 0x18dc4, object_at + 20, 0, 0},
                                      {mesh_instance_attach::address, mesh_at, main_view(m.ctx), 0, 0},
                                      {light_make, object_at + 20, m.calls.back().a1, 1000, 0}}));
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -20);
        EXPECT_EQ(m.lamp.sound_started(), 0u);
        EXPECT_EQ(m.lamp.half(), 0u);
    }
}

TEST(beacon_lamp, wave_as_a_table_of_timers) {
    struct wave_case {
        u8 variant;
        u32 timer;
        u32 half;
        s16 f8;     // F / 8 in the four colour indices
        u8 h, i;    // v of the top and bottom corners
        s16 light[3];
    };
    // One wave lasts 96 timer steps, so 959 is phase 95 and 24 + 96 repeats phase 24. In the
    // rising half v climbs from 100 by up to the span of 32: at 30, w is 4096 * 30 / 48 = 2560 and
    // v is 100 + 32 * 2560 / 4096 = 120, with the bottom corners 10 further on. The falling half
    // counts back from 200, with the bottom corners 10 lower. The light is colour * F / 4: 240 *
    // 160 / 4 = 9600.
    const wave_case cases[] = {
        {0, 959, 1, 0, 200, 190, {0, 0, 0}},        // o 95: w 85, F 0
        {0, 24, 0, 32, 116, 126, {0, 15360, 0}},    // middle of the rising half: F 256
        {0, 30, 0, 20, 120, 130, {0, 9600, 0}},     // w 2560: F 160
        {0, 48, 0, 0, 132, 142, {0, 0, 0}},         // top of the wave: F 0
        {0, 72, 1, 32, 184, 174, {0, 15360, 0}},    // middle of the falling half
        {0, 0, 0, 0, 100, 110, {0, 0, 0}},          // dark
        {1, 24 + 96, 0, 32, 116, 126, {8192, 0, 0}},
    };
    for (const wave_case& k : cases) {
        lamp_machine m;
        m.entity.set_variant(k.variant);
        call<beacon_lamp_create>(m.ctx);
        // The record is a view of guest memory, so one taken before the call still shows what
        // animate writes.
        const mesh_primitive p = face(m.ctx, mesh_at, 0);
        // Bits 0x60 of the old page byte must be kept while the others come from the material's
        // 0x9f, so 0x61 becomes 0xff.
        p.set_page_byte(0x61);
        call<beacon_lamp_animate>(m.ctx, object_at, k.timer);
        EXPECT_EQ(m.lamp.half(), k.half) << k.timer;
        EXPECT_EQ(p.colour_lookup(), 0x7abc) << k.timer;
        EXPECT_EQ(p.page_byte(), 0x60 | (0x9f & ~0x60)) << k.timer;
        const u8 u[4] = {11, 22, 33, 44};
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_EQ(p.uv(2 * c), u[c]) << k.timer << " corner " << c;
            // Corners 0 and 1 share the top v, corners 2 and 3 the bottom one.
            EXPECT_EQ(p.uv(2 * c + 1), c < 2 ? k.h : k.i) << k.timer << " corner " << c;
            EXPECT_EQ(p.colour_index(c), k.f8) << k.timer << " corner " << c;
        }
        for (u32 c = 0; c < 3; ++c) EXPECT_EQ(point_light(m.ctx, light_at).colour(c), k.light[c]) << k.timer;
        // The second face stays blank: animate writes to face 0 and must not run on into the next.
        EXPECT_EQ(face(m.ctx, mesh_at, 1).word(0), 0u);
    }
}

TEST(beacon_lamp, a_sequence_per_half_then_dark_after_message_1) {
    lamp_machine m;
    call<beacon_lamp_create>(m.ctx);
    EXPECT_EQ(call<beacon_lamp_message>(m.ctx, m.entity, object_at, 0, 0u), 0u);
    // 960 is ten full waves of 96 steps.
    EXPECT_EQ(m.lamp.timer(), 960);
    std::vector<int> started;
    for (int frame = 1; frame <= 200; ++frame) {
        // Comparing the count around each update turns the calls into a list of frame numbers,
        // which shows when a sequence starts as well as how often.
        const std::size_t before = m.count(sequence);
        call<beacon_lamp_update>(m.ctx);
        if (m.count(sequence) != before) started.push_back(frame);
        if (frame == 1) {
            EXPECT_EQ(m.lamp.timer(), 959);
            EXPECT_EQ(face_colour(m.ctx, mesh_at, 0), 0);
        }
    }
    // After frame n the timer is 960 - n, and a sequence starts where the half changes. Frame 1
    // gives 959, phase 95, in the falling half; frame 48 gives 912, phase 48, which still counts
    // as the rising half; frame 97 gives 863, phase 95 again. The gaps are therefore 47 and 49
    // frames in turn, not 48.
    EXPECT_EQ(started, (std::vector<int>{1, 48, 97, 144, 193}));
    EXPECT_EQ(m.to({sequence})[0], (call5{sequence, image + 0x13a2c, 0, 0, 0}));
    EXPECT_EQ(call<beacon_lamp_message>(m.ctx, m.entity, object_at, 1, 0u), 0u);
    // With the timer at 0 further updates must neither count below zero nor start a sequence.
    for (int frame = 0; frame < 100; ++frame) call<beacon_lamp_update>(m.ctx);
    EXPECT_EQ(m.count(sequence), 5u);
    EXPECT_EQ(m.lamp.timer(), 0);
    // The cleared mark is what lets the lamp sound on its first frame when message 0 switches it
    // on again below.
    EXPECT_EQ(m.lamp.sound_started(), 0u);
    EXPECT_EQ(face_colour(m.ctx, mesh_at, 0), 0);
    call<beacon_lamp_message>(m.ctx, m.entity, object_at, 0, 0u);
    call<beacon_lamp_update>(m.ctx);
    EXPECT_EQ(m.lamp.timer(), 959);
    EXPECT_EQ(m.count(sequence), 6u);
}

TEST(beacon_lamp, messages_need_a_live_object_and_answer_0) {
    for (s32 message : {0, 1, 2}) {
        lamp_machine m;
        // 77 is neither 960 nor 0, so an unwanted write by any of the three messages would show.
        m.lamp.set_timer(77);
        EXPECT_EQ(call<beacon_lamp_message>(m.ctx, m.entity, 0u, message, 0u), 0u);
        EXPECT_EQ(m.lamp.timer(), 77);
        EXPECT_EQ(call<beacon_lamp_message>(m.ctx, m.entity, object_at, message, 0u), 0u);
        EXPECT_EQ(m.lamp.timer(), message == 0 ? 960 : message == 1 ? 0 : 77);
    }
}

TEST(beacon_lamp, cleanup_releases_the_mesh_and_frees_the_light_node) {
    lamp_machine m;
    call<beacon_lamp_create>(m.ctx);
    call<beacon_lamp_cleanup>(m.ctx);
    // The free call is given the address block_at + 4 inside the lamp's block, not light_at
    // itself.
    EXPECT_EQ(m.to({mesh_instance_release_chain::address, node_free}),
              (std::vector<call5>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0},
                                  {node_free, block_at + 4, 1, 0, 0}}));
}

TEST(link_switch, counts_and_fires_its_links_in_their_area) {
    for (s32 area : {3, 4}) {
        lamp_machine m;
        // The switch id has the area in the bits from 11 up and the link number 5 below them,
        // 0x1805 in all. A link of 5 matches in area 3, as 5 | (3 << 11), but not in area 4, where
        // it becomes 0x2005.
        m.entity.set_id((3 << 11) | 5);
        m.add_entity(63, 5, 0x1901);
        m.add_entity(63, 6, 0x1902);
        m.add_entity(62, 5, 0x1903);
        m.add_entity(63, 5, 0x1904);
        m.add_entity(63, (3 << 11) | 5, 0x1905);  // the area bits are or-ed in: this one links too
        game_progress(m.ctx).set_area(area);
        // A stale balance that create has to reset; register 0 is the one messages 0 and 1 move up
        // and down.
        m.actor.set_reg(0, 9);
        call<link_switch_create>(m.ctx);
        EXPECT_EQ(m.actor.reg(0), 0);
        // Register 1 takes the number of links. Of the five entities, one has another link number
        // and one another type, which leaves three.
        EXPECT_EQ(m.actor.reg(1), area == 3 ? 3 : 0) << area;
        EXPECT_EQ(m.to({mesh_instance_from_asset::address, interact_point_attach::address}),
                  (std::vector<call5>{{mesh_instance_from_asset::address, image + 0x18eec, object_at + 20, 0, 0},
                                      {interact_point_attach::address, block_at + 4, mesh_at, 0, 0}}));
        call<link_switch_fire>(m.ctx);
        std::vector<call5> sent;
        // Fire sends message 1 to the linked ids in table order, and duplicates of a link number
        // get one each.
        if (area == 3)
            for (u32 id : {0x1901u, 0x1904u, 0x1905u}) sent.push_back({send, id, 1, 0, 0});
        EXPECT_EQ(m.to({send}), sent) << area;
    }
}

TEST(link_switch, with_no_level_loaded_counts_nothing) {
    lamp_machine m;
    level_data_pointer.set(m.ctx, 0);
    // Left over from before, so the zero below shows that create writes the count even when there
    // is no level to search.
    m.actor.set_reg(1, 9);
    call<link_switch_create>(m.ctx);
    EXPECT_EQ(m.actor.reg(1), 0);
    call<link_switch_fire>(m.ctx);
    EXPECT_TRUE(m.to({send}).empty());
}

TEST(link_switch, message_table_use_and_cleanup) {
    struct message_case {
        s32 message;
        bool live;
        u32 flags_a, entity_flags, answer;
        s32 balance;
    };
    // Messages 0 and 1 add or take one from the balance, and only with a live object. Message 2
    // answers bit 0x10 alone: from the object's flags_a when it is live, from the entity's flags
    // otherwise. The rows where the two disagree show which one is read.
    const message_case cases[] = {
        {0, true, 0, 0, 1, 6},      {0, false, 0, 0, 0, 5},        {1, true, 0, 0, 1, 4},
        {1, false, 0, 0, 0, 5},     {2, true, 0x30, 0, 0x10, 5},   {2, true, 0x20, 0x10, 0, 5},
        {2, false, 0x10, 0x13, 0x10, 5}, {2, false, 0x10, 0x3, 0, 5}, {3, true, 0x10, 0x10, 0, 5},
    };
    for (const message_case& k : cases) {
        lamp_machine m;
        m.actor.set_reg(0, 5);
        m.o.set_flags_a(k.flags_a);
        m.entity.set_flags(k.entity_flags);
        EXPECT_EQ(call<link_switch_message>(m.ctx, m.entity, k.live ? object_at : 0u, k.message, 0u), k.answer)
            << k.message << " " << k.live;
        EXPECT_EQ(m.actor.reg(0), k.balance) << k.message << " " << k.live;
    }
    lamp_machine m;
    // Bit 4 alone is the answer: 0xfb has every low bit but that one and gives 0, while 7 gives 4.
    for (u32 flags : {0u, 4u, 0xfbu, 0x7u}) {
        guest_write32(m.ctx, block_at + 12, flags);
        EXPECT_EQ(call<link_switch_used>(m.ctx), flags & 4) << flags;
    }
    // The first word of the block is the mesh pointer. It is written by hand because create has
    // not run on this machine.
    guest_write32(m.ctx, block_at, mesh_at);
    call<link_switch_cleanup>(m.ctx);
    EXPECT_EQ(m.to({mesh_instance_release_chain::address, interact_point_unregister::address}),
              (std::vector<call5>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0},
                                  {interact_point_unregister::address, block_at + 4, 0, 0, 0}}));
}

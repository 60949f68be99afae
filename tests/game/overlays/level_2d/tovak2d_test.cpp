// Level 2d's start, shutdown and countdown hooks on a tovak2d image of the
// listed size and word sum, with the level's entity table, a zone, the world
// view and the packet buffer built from the records' setters, and recording
// stand-ins for the HUD countdown, sounds, geometry and explosions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game/kernel/display.h"
#include "game/library/maths.h"
#include "game/library/vblank.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/overlays/level_2d/tovak2d.h"
#include "game/records/entity_table.h"
#include "game/records/game_progress.h"
#include "game/records/map_data.h"
#include "game/records/render_view.h"
#include "game/records/zone.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

constexpr u32 zone_at = 0x80152000, level_at = 0x80155000, table_at = 0x80155100, records_at = 0x80155200,
              view_at = 0x80156000, ot_at = 0x80156400, camera_at = 0x80156800, player_at = 0x80157000,
              packets_at = 0x80158000, vertices_at = 0x80159000;
constexpr u32 read = hud_countdown_read::address, start = hud_countdown_start::address,
              killed = character_kill::address, collect = world_geometry_collect_coarse::address,
              burst = explosion_spawn::address, find_zone = zone_find_by_id::address,
              heading = matrix_heading_angle::address;
// The word that keeps the countdown from frame to frame.
constexpr u32 store_at = 0x800f141c + 112;

struct d_machine : panel_machine {
    s32 hud_count = -1;           // what hud_countdown_read answers
    u32 zone_answer = zone_at;
    u32 collected = 0;            // entries world_geometry_collect_coarse answers
    std::vector<std::array<s32, 3>> gathered_at, burst_at;
    std::vector<u32> start_a3;  // the fourth argument of each countdown start
    d_machine() : panel_machine("tovak2d", 0x6a00) {
        stub_at<hud_countdown_read>([this](guest_context& c) {
            record(read, c, 1);
            c.v0() = (u32)hud_count;
        });
        stub_at<zone_find_by_id>([this](guest_context& c) {
            record(find_zone, c, 3);
            c.v0() = zone_answer;
        });
        stub_at<matrix_heading_angle>([this](guest_context& c) {
            record(heading, c, 2);
            // Dropping the low four bits of 0x7f5 gives the 0x7f expected as the placed record's
            // angle.
            c.v0() = 0x7f5;
        });
        // A square root cut to a whole number, with the argument taken as unsigned: 3 gives 1 and
        // 1000000 gives 1000.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)(u32)c.a0()); });
        stub_at<world_geometry_collect_coarse>([this](guest_context& c) {
            record(collect, c);
            // The point is copied now because a0 only points at it, and the caller may reuse that
            // storage before the test looks.
            gathered_at.push_back({(s32)guest_read32(c, c.a0()), (s32)guest_read32(c, c.a0() + 4),
                                   (s32)guest_read32(c, c.a0() + 8)});
            c.v0() = collected;
        });
        stub_at<explosion_spawn>([this](guest_context& c) {
            record(burst, c, 2);
            burst_at.push_back({(s32)guest_read32(c, c.a1()), (s32)guest_read32(c, c.a1() + 4),
                                (s32)guest_read32(c, c.a1() + 8)});
        });
        stub_at<hud_countdown_start>([this](guest_context& c) {
            record(start, c);
            // The recorded tuple does not show a3: its last value is image + 0x760 while a3 is 1.
            // So a3 is kept apart.
            start_a3.push_back(c.a3());
        });
        watch<character_kill>();
        // The start hook reaches the records through a chain: level data, its entity table, then
        // the table's record array.
        level_data_pointer.set(ctx, level_at);
        map_data(ctx, level_at).set_object_defs(table_at);
        entity_table(ctx, table_at).set_records(records_at);
        main_view.set(ctx, view_at);
        render_view(ctx, view_at).set_ot_entry(ot_at);
        render_view(ctx, view_at).set_camera_matrix(camera_at);
        player_object.set(ctx, player_at);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_at + 0x1000);
        guest_write32(ctx, image + 0x3edc, 5);  // an alarm already playing
    }
    // Appends a record at the index given by the count, then raises the count. The filler values
    // 9, 0x11 and 0x3c07 show later whether a record was touched.
    entity_record add_entity(u16 type) {
        const entity_table t(ctx, table_at);
        const entity_record e(ctx, records_at + entity_record::record_size * t.count());
        e.set_type(type), e.set_id(0x3c07);
        for (u32 c = 0; c < 3; ++c) e.set_home(c, 9), e.set_position(c, 9);
        e.set_angle(1, 0x11);
        t.set_count((u16)(t.count() + 1));
        return e;
    }
    s32 store() { return (s32)guest_read32(ctx, store_at); }
    void frame() { call<tovak2d_countdown_frame>(ctx); }
};

}  // namespace

TEST(tovak2d_rows, listed_in_tovak2d) {
    for (u32 row : {0x24cu, 0x384u, 0x3c4u})
        EXPECT_NE(std::find(tovak2d_rows.begin(), tovak2d_rows.end(), row), tovak2d_rows.end()) << std::hex << row;
}

TEST(tovak2d_start, places_the_first_class_0_record_at_the_zone) {
    struct start_case {
        const char* name;
        std::vector<u16> types;
        int placed;  // index of the record placed, -1 none
        bool zone;
    };
    // Types 4 and 7 are passed over, and of two records of type 0 only the first is placed.
    const start_case cases[] = {
        {"first", {0, 4, 0}, 0, true},
        {"later", {4, 7, 0, 0}, 2, true},
        {"none of class 0", {4, 7}, -1, true},
        {"empty table", {}, -1, true},
        {"no zone", {0}, -1, false},
    };
    for (const start_case& k : cases) {
        d_machine m;
        std::vector<entity_record> records;
        for (u16 t : k.types) records.push_back(m.add_entity(t));
        m.zone_answer = k.zone ? zone_at : 0;
        const zone z(m.ctx, zone_at);
        // Centres are cut to 16 bits in the record: 0x12345 becomes 0x2345 and 0x7fff8 becomes
        // 0xfff8, which is -8.
        z.set_centre(0, 0x12345), z.set_centre(1, -20), z.set_centre(2, 0x7fff8);
        // Only the case named first begins with f, so it runs with a carry of 0 and the others
        // with 88. The check on the store below uses the same test.
        game_progress(m.ctx).set_countdown_carry(k.name[0] == 'f' ? 0 : 88);
        call<tovak2d_level_start>(m.ctx);
        EXPECT_EQ(game_progress(m.ctx).start_area(), 1) << k.name;
        EXPECT_EQ(game_progress(m.ctx).area(), 1) << k.name;
        EXPECT_EQ(m.to({find_zone}), (std::vector<call5>{{find_zone, 1254, 2, 1, 0}})) << k.name;
        for (std::size_t r = 0; r < records.size(); ++r) {
            const entity_record& e = records[r];
            const bool placed = (int)r == k.placed;
            // Placing clears 0x3000 in the id and keeps its other bits.
            EXPECT_EQ(e.id(), placed ? 0x0c07 : 0x3c07) << k.name << " " << r;
            const s16 want[3] = {placed ? (s16)0x2345 : (s16)9, placed ? (s16)-20 : (s16)9,
                                 placed ? (s16)-8 : (s16)9};
            for (u32 c = 0; c < 3; ++c) {
                EXPECT_EQ(e.home(c), want[c]) << k.name << " " << r << " " << c;
                EXPECT_EQ(e.position(c), want[c]) << k.name << " " << r << " " << c;
            }
            EXPECT_EQ(e.angle(1), placed ? 0x7f : 0x11) << k.name << " " << r;
        }
        if (k.placed >= 0)
            EXPECT_EQ(m.to({heading}), (std::vector<call5>{{heading, zone_at + 4, 1, 0, 0}})) << k.name;
        else
            EXPECT_TRUE(m.to({heading}).empty()) << k.name;
        // The machine began with 5 here, so the start hook itself resets the alarm word.
        EXPECT_EQ((s32)guest_read32(m.ctx, image + 0x3edc), -1) << k.name;
        EXPECT_EQ(m.store(), k.name[0] == 'f' ? 0 : 88) << k.name;
    }
}

TEST(tovak2d_countdown, keeping_from_the_hud_and_the_store) {
    // With a HUD count of -1, a store of 0 is left alone, while 50 or -1 is handed to
    // hud_countdown_start and the store becomes -1. A HUD count of 0 or more is copied into the
    // store, as 33 over 50.
    const struct {
        s32 hud, store_before, store_after;
        bool restarted;
    } cases[] = {{-1, 0, 0, false}, {-1, 50, -1, true}, {-1, -1, -1, true}, {33, 50, 33, false}, {0, -1, 0, false}};
    for (const auto& k : cases) {
        d_machine m;
        m.hud_count = k.hud;
        guest_write32(m.ctx, store_at, (u32)k.store_before);
        m.frame();
        EXPECT_EQ(m.store(), k.store_after) << k.hud << " " << k.store_before;
        std::vector<call5> starts;
        if (k.restarted) starts.push_back({start, (u32)k.store_before, 10, 9, image + 0x760});
        EXPECT_EQ(m.to({start}), starts) << k.hud << " " << k.store_before;
        EXPECT_EQ(m.start_a3, std::vector<u32>(k.restarted ? 1 : 0, 1u));
    }
}

TEST(tovak2d_countdown, carry_0_still_pulses_and_plays_the_alarm_without_pitch) {
    d_machine m;
    // -1 stands for no alarm playing, so the first frame must start one.
    guest_write32(m.ctx, image + 0x3edc, (u32)-1);
    std::vector<u32> owners;
    stub_at<sound_play>([&](guest_context& c) {
        m.record(play, c);
        owners.push_back(c.a3());
        c.v0() = 0x44;
    });
    for (int f = 0; f < 3; ++f) m.frame();
    EXPECT_TRUE(m.to({start}).empty());
    EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, image + 0x42bc, 0, 0, 0}}));
    EXPECT_EQ(owners, (std::vector<u32>{image + 0x3edc}));
    EXPECT_EQ(guest_read32(m.ctx, image + 0x3edc), 0x44u);
    EXPECT_TRUE(m.to({pitch}).empty());
    // Three packets of 20 bytes: the pulse is drawn although no countdown was started.
    EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + 60);
    m.calls.clear();
    // The first shutdown stops handle 0x44 and writes -1; the second finds -1 and stops nothing.
    call<tovak2d_alarm_shutdown>(m.ctx);
    call<tovak2d_alarm_shutdown>(m.ctx);
    EXPECT_EQ(m.to({stop}), (std::vector<call5>{{stop, 0x44, 1, 0, 0}}));
    EXPECT_EQ((s32)guest_read32(m.ctx, image + 0x3edc), -1);
}

TEST(tovak2d_countdown, red_pulse_packet_and_a_full_buffer) {
    // A pulse lasts 64 vblanks, so 64 + 16 gives the same red as 16. Red is 127 at sine 0, falls
    // to 85 at sine 4096 and rises to 170 at -4096.
    const struct {
        u32 vblank;
        u32 red;
    } cases[] = {{0, 127}, {16, 85}, {48, 170}, {64 + 16, 85}, {40, 169}};  // 40: an odd sine, -3999
    for (const auto& k : cases) {
        d_machine m;
        // A table word holds the sine in its low half and the cosine in its high half. Each vblank
        // moves 64 entries on: 16 reads entry 1024, 40 reads 2560 and 48 reads 3072.
        sine_cosine_table.set(m.ctx, 0, 4096u << 16);
        sine_cosine_table.set(m.ctx, 1024, 4096u);
        sine_cosine_table.set(m.ctx, 3072, 0xf000u);  // sine -4096
        sine_cosine_table.set(m.ctx, 2560, (u16)-3999);
        frame_tick_count.set(m.ctx, (s32)k.vblank);
        // The packet takes this entry's low 24 bits as its link, and the entry then points at the
        // packet while keeping its top byte 0xab.
        guest_write32(m.ctx, ot_at + 20, 0xab123456);
        m.frame();
        // The tag counts the 4 words after it. Only the low byte of the third word follows the
        // pulse; the last packs 512 by 240.
        const u32 words[5] = {0x04123456, 0xe1000200, 0x62000000 | k.red, 0, 512 | 240 << 16};
        for (u32 w = 0; w < 5; ++w) EXPECT_EQ(guest_read32(m.ctx, packets_at + 4 * w), words[w]) << k.vblank << " " << w;
        EXPECT_EQ(guest_read32(m.ctx, ot_at + 20), 0xab000000 | (packets_at & 0xffffff));
        EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + 20);
    }
    d_machine m;
    // A packet must end below the limit, not on it. With the limit at +20 nothing is written and
    // the ordering table stays as it was; +21 lets the same 20 bytes through.
    packet_limit.set(m.ctx, packets_at + 20);
    guest_write32(m.ctx, ot_at + 20, 0xab123456);
    m.frame();
    EXPECT_EQ(packet_write_ptr(m.ctx), packets_at);
    EXPECT_EQ(guest_read32(m.ctx, ot_at + 20), 0xab123456u);
    EXPECT_EQ(guest_read32(m.ctx, packets_at), 0u);
    packet_limit.set(m.ctx, packets_at + 21);
    m.frame();
    EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + 20);
}

TEST(tovak2d_countdown, expiry_kills_then_bursts_every_fourth_frame) {
    d_machine m;
    m.collected = 3;
    for (u32 e = 0; e < 3; ++e) {
        // List entries are 8 bytes and begin with a vertex pointer. The coordinates differ by
        // entry and axis, so a burst shows which one was picked: entry 2 is -200, -201, -202.
        guest_write32(m.ctx, image + 0x5f1c + 8 * e, vertices_at + 8 * e);
        for (u32 c = 0; c < 3; ++c) guest_write16(m.ctx, vertices_at + 8 * e + 2 * c, (u16)(-100 * (s32)e - (s32)c));
    }
    const game_object player(m.ctx, player_at);
    player.set_position_x(100), player.set_position_y(200), player.set_position_z(300);
    const gte_matrix cam(m.ctx, camera_at);
    // The point is the player's position plus k times the matrix's third column over 4096. On x
    // that adds 1048 * 2048 / 4096 = 524 and on z -1048, giving 624, 200, -748.
    cam.set_t(0, 100), cam.set_t(1, 200), cam.set_t(2, 300 + 1000);  // 1000 away: k = 1048
    cam.set_rc(0, 2, 2048), cam.set_rc(1, 2, 0), cam.set_rc(2, 2, -4096);
    game_random_seed.set(m.ctx, 99);
    // At 2 the byte asks for the kill. Handling it lowers the byte to 1, so eight frames kill
    // once, and at 1 the bursts still go on.
    level_state_table.set(m.ctx, 127, 2);
    for (int f = 1; f <= 8; ++f) m.frame();
    EXPECT_EQ(m.to({killed}), (std::vector<call5>{{killed, player_at, 0, 0, 0}}));
    EXPECT_EQ(level_state_table(m.ctx, 127), 1);
    ASSERT_EQ(m.gathered_at.size(), 2u);
    const std::array<s32, 3> q = {100 + 524, 200, 300 - 1048};
    EXPECT_EQ(m.gathered_at[0], q);
    EXPECT_EQ(m.to({collect})[0], (call5{collect, m.to({collect})[0].a0, 1024, 128, 0}));
    EXPECT_EQ(guest_read32(m.ctx, image + 0x3ed8), 0u);
    // Repeats the game's generator: one draw per burst, bits 16 to 30 of the new seed, then the
    // remainder by the 3 entries collected.
    u32 seed = 99;
    std::vector<std::array<s32, 3>> expected;
    for (int b = 0; b < 2; ++b) {
        seed = seed * 0x41c64e6du + 12345u;
        const s32 e = (s32)(((seed >> 16) & 0x7fff) % 3);
        expected.push_back({-100 * e, -100 * e - 1, -100 * e - 2});
    }
    EXPECT_EQ(m.burst_at, expected);
    EXPECT_EQ(m.to({burst})[0].a0, image + 0x3ef4);
}

TEST(tovak2d_countdown, far_camera_nothing_found_and_a_count_past_the_list) {
    d_machine m;
    const game_object player(m.ctx, player_at);
    player.set_position_x(-5), player.set_position_y(6), player.set_position_z(7);
    const gte_matrix cam(m.ctx, camera_at);
    cam.set_t(0, -5 + 2048), cam.set_rc(2, 2, 4096);
    level_state_table.set(m.ctx, 127, 1);
    // A counter at 3 makes this the fourth frame. Finding nothing spawns no burst but still resets
    // the counter.
    guest_write32(m.ctx, image + 0x3ed8, 3);
    m.collected = 0;
    m.frame();
    EXPECT_EQ(m.gathered_at, (std::vector<std::array<s32, 3>>{{-5, 6, 7}}));  // k = 0
    EXPECT_TRUE(m.burst_at.empty());
    EXPECT_EQ(guest_read32(m.ctx, image + 0x3ed8), 0u);
    // A collector answering more than the list holds picks within the 128 entries.
    for (u32 e = 0; e < 128; ++e) guest_write32(m.ctx, image + 0x5f1c + 8 * e, vertices_at);
    guest_write16(m.ctx, vertices_at, 31);
    m.collected = 1000;
    // From seed 0 one draw gives 12345, whose bits from 16 up are 0, so entry 0 is picked.
    game_random_seed.set(m.ctx, 0);
    guest_write32(m.ctx, image + 0x3ed8, 3);
    m.frame();
    ASSERT_EQ(m.burst_at.size(), 1u);
    EXPECT_EQ(m.burst_at[0][0], 31);
    EXPECT_EQ(game_random_seed(m.ctx), 12345u);
    // A byte 127 of 0 neither kills nor bursts.
    level_state_table.set(m.ctx, 127, 0);
    // The counter is due and the collector still answers 1000, so byte 127 alone holds the burst
    // back.
    guest_write32(m.ctx, image + 0x3ed8, 3);
    m.frame();
    EXPECT_EQ(m.burst_at.size(), 1u);
    EXPECT_TRUE(m.to({killed}).empty());
}

TEST(tovak2d_countdown, the_view_distance_sets_the_reach_and_its_sum_wraps) {
    // The reach is 2048 less the whole-number distance, and not below 0: 1, 1, 1 is 1 away and
    // gives 2047, while 3000 gives 0. The sum of squares is a 32-bit word, so a wrapped 0 gives
    // the full 2048.
    const struct {
        s32 dx, dy, dz;
        s32 reach;  // how far along the view's third column the point moves
    } cases[] = {{1, 1, 1, 2047}, {0, 0, 1000, 1048}, {2047, 0, 0, 1}, {2048, 0, 0, 0}, {-3000, 0, 0, 0},
                 {65536, 0, 0, 2048}};  // 65536 squared wraps to 0
    for (const auto& k : cases) {
        d_machine m;
        const game_object player(m.ctx, player_at);
        player.set_position_x(10), player.set_position_y(20), player.set_position_z(30);
        const gte_matrix cam(m.ctx, camera_at);
        cam.set_t(0, 10 + k.dx), cam.set_t(1, 20 + k.dy), cam.set_t(2, 30 + k.dz);
        // 4096 is one in this matrix, so the reach shows up whole on z while x and y stay put.
        cam.set_rc(2, 2, 4096);
        level_state_table.set(m.ctx, 127, 1);
        guest_write32(m.ctx, image + 0x3ed8, 3);
        m.frame();
        EXPECT_EQ(m.gathered_at, (std::vector<std::array<s32, 3>>{{10, 20, 30 + k.reach}})) << k.dx;
    }
}

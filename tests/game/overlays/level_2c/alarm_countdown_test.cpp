// The alarm countdown of level 2c (its bodies are shared with level 2d) on a
// tovak2c image of the listed size and word sum, against recording
// stand-ins; the world view, its camera matrix, the player and the packet
// buffer are small fixtures.
#include <gtest/gtest.h>

#include <array>

#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/library/vblank.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level_2c/alarm_countdown_decl.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace {

constexpr u32 image = 0x80100000, spare_word = 0x1c6cc;
constexpr u32 view_at = 0x80141000, ot_at = 0x80141400, packets_at = 0x80142000, camera_at = 0x80143000;
constexpr u32 player_at = 0x80150000, vertices_at = 0x80160000, groups_at = 0x80170000;
// Turns an offset within the image into a guest address.
u32 at(u32 offset) { return image + offset; }
// The alarm sound's handle, the frame counter between explosions, and the start of the list that
// receives the gathered vertices.
constexpr u32 handle_word = 0x126ac, frames_word = 0x126a8, list = 0x1ae74;

// Loads the tovak2c image and sets up what the countdown needs for a full frame: a view with a
// camera matrix and an ordering table, a player, and 0x1000 bytes of packet space. The stubs read
// their answers from the fields when called, so a test can change hud_count, sqrt_answer or
// collected between frames.
struct alarm_machine : game_machine {
    call_recorder rec;
    s32 hud_count = -1;
    u32 sqrt_answer = 0, sqrt_argument = 0, collected = 0, expiry = 0;
    std::array<s32, 3> collect_point{}, blast_point{};
    alarm_machine() {
        EXPECT_TRUE(listed_overlay_load("tovak2c", image, spare_word));
        rec.watch(hud_countdown_read::address, 0, [this](guest_context& c) { c.v0() = (u32)hud_count; });
        // The fifth argument is passed on the guest stack at sp + 16, outside the four argument
        // registers the recorder keeps, so it is fetched here.
        rec.watch(hud_countdown_start::address, 0,
                  [this](guest_context& c) { expiry = guest_read32(c, c.sp() + 16); });
        rec.watch(sound_play::address, 66);
        // The answer is chosen by the test, so the argument and the use of the root can be checked
        // separately.
        rec.watch(fixed_sqrt::address, 0, [this](guest_context& c) {
            sqrt_argument = c.a0();
            c.v0() = sqrt_answer;
        });
        // The point is copied during the call, because the memory behind the pointer may be reused
        // once the caller goes on. The two stack arguments must both be 0.
        rec.watch(world_geometry_collect_coarse::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) collect_point[i] = (s32)guest_read32(c, c.a0() + 4 * i);
            EXPECT_EQ(guest_read32(c, c.sp() + 16), 0u);
            EXPECT_EQ(guest_read32(c, c.sp() + 20), 0u);
            c.v0() = collected;
        });
        rec.watch(explosion_spawn::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) blast_point[i] = (s32)guest_read32(c, c.a1() + 4 * i);
        });
        rec.watch_all({sound_pitch_set::address, character_kill::address, sound_stop::address, stream_stop::address,
                       event_state_set::address, particle_group_destroy::address});
        main_view.set(ctx, view_at);
        render_view(ctx, view_at).set_ot_entry(ot_at);
        render_view(ctx, view_at).set_camera_matrix(camera_at);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_at + 0x1000);
        player_object.set(ctx, player_at);
    }
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
    // The count kept outside the image, which init fills and the frame refreshes from the HUD.
    s32 store() { return (s32)guest_read32(ctx, 0x800f148c); }
    void set_store(s32 v) { guest_write32(ctx, 0x800f148c, (u32)v); }
    s32 image_word(u32 offset) { return (s32)guest_read32(ctx, at(offset)); }
    void frame() { call<tovak2c_countdown_frame>(ctx); }
};

// Works out the value the game's generator gives for a seed: one multiply and add modulo 2^32,
// then bits 16 to 30, so 0 to 32767. The gathered vertex test uses it to predict the pick.
u32 random_after(u32 seed) { return ((seed * 0x41c64e6du + 12345u) >> 16) & 0x7fff; }

}  // namespace

TEST(alarm_countdown, keeping_the_count) {
    struct keep_case {
        s32 count, store, after;
        bool restarts;
    };
    // A HUD count of -1 means no countdown is showing. A positive kept count, such as 57, then
    // restarts it and the kept count becomes -1; a kept 0 restarts nothing. Any other HUD count is
    // copied over the kept one, 0 included.
    for (const keep_case& k : {keep_case{-1, 0, 0, false}, keep_case{-1, 57, -1, true}, keep_case{-1, 120, -1, true},
                               keep_case{33, 57, 33, false}, keep_case{0, 57, 0, false}, keep_case{12, -1, 12, false}}) {
        alarm_machine m;
        level_state_table.set(m.ctx, 126, 1);
        m.hud_count = k.count;
        m.set_store(k.store);
        m.frame();
        EXPECT_EQ(m.store(), k.after) << k.count << " " << k.store;
        const std::vector<recorded_call> starts = m.to(hud_countdown_start::address);
        ASSERT_EQ(starts.size(), k.restarts ? 1u : 0u) << k.count << " " << k.store;
        if (!k.restarts) continue;
        EXPECT_EQ(starts[0], (recorded_call{hud_countdown_start::address, (u32)k.store, 10, 9, 1}));
        // The restarted countdown must again be given the routine to run on expiry.
        EXPECT_EQ(m.expiry, at(0x1a6c));
    }
    // Not running: nothing is read or kept.
    alarm_machine idle;
    // Byte 126 is not set here, so the frame must not even ask the HUD, and the 57 starts no
    // countdown.
    idle.set_store(57);
    guest_write32(idle.ctx, at(frames_word), 0);
    for (int f = 0; f < 5; ++f) idle.frame();
    EXPECT_TRUE(idle.rec.calls.empty());
    EXPECT_EQ(idle.image_word(frames_word), 0);  // no end explosions count while idle
    EXPECT_EQ(packet_write_ptr(idle.ctx), packets_at);
}

TEST(alarm_countdown, the_alarm_starts_then_its_pitch_follows_the_count) {
    alarm_machine m;
    level_state_table.set(m.ctx, 126, 1);
    // A handle of -1 makes the frame start the sound. The stub's answer, 66, ends up in the handle
    // word, and the pitch is left alone until the next frame.
    guest_write32(m.ctx, at(handle_word), 0xffffffff);
    m.hud_count = 3;
    m.frame();
    ASSERT_EQ(m.to(sound_play::address).size(), 1u);
    EXPECT_EQ(m.to(sound_play::address)[0], (recorded_call{sound_play::address, at(0x138a4), 0, 0, at(handle_word)}));
    EXPECT_EQ(m.image_word(handle_word), 66);
    EXPECT_TRUE(m.to(sound_pitch_set::address).empty());
    // Down to 10 the pitch stays at 7616, then it rises by 32 for each count below 10: 3 gives
    // 7616 + 7 x 32 = 7840, and -1 gives 7616 + 11 x 32 = 7968.
    for (auto [count, pitch] : {std::pair{500, 7616}, std::pair{11, 7616}, std::pair{10, 7616}, std::pair{9, 7648},
                                std::pair{3, 7840}, std::pair{0, 7936}, std::pair{-1, 7968}}) {
        // The record is emptied for each count, so one pitch call and no new play can be checked
        // frame by frame.
        m.rec.calls.clear();
        m.hud_count = count;
        m.frame();
        ASSERT_EQ(m.to(sound_pitch_set::address).size(), 1u) << count;
        const recorded_call c = m.to(sound_pitch_set::address)[0];
        EXPECT_EQ((std::array<u32, 3>{c.a0, c.a1, c.a2}), (std::array<u32, 3>{66, 1, (u32)pitch})) << count;
        EXPECT_TRUE(m.to(sound_play::address).empty());
    }
}

TEST(alarm_countdown, the_red_pulse_swings_with_the_vertical_blanks) {
    struct pulse_case {
        s32 vblanks;
        s16 sine;  // of (vblanks & 63) x 64
        u32 red;
        u32 room;
    };
    // The red values fit 127.5 - 42.5 x sine / 4096 with the fraction dropped: 4096 gives 85,
    // -4096 gives 170, and 2896 gives 97.45, so 97. Blank 80 matches blank 16 because the phase
    // repeats every 64. In the last case the room is exactly the packet's 20 bytes, and that
    // already counts as full.
    for (const pulse_case& k : {pulse_case{0, 0, 127, 0x1000}, pulse_case{16, 4096, 85, 0x1000},
                                pulse_case{48, -4096, 170, 0x1000}, pulse_case{64 + 16, 4096, 85, 0x1000},
                                pulse_case{8, 2896, 97, 0x1000}, pulse_case{16, 4096, 0, 20}}) {
        alarm_machine m;
        level_state_table.set(m.ctx, 126, 1);
        // A handle other than -1 means the alarm is already playing, and the kept count of 0
        // prevents a restart, which leaves the pulse as the point of this frame.
        guest_write32(m.ctx, at(handle_word), 5);
        m.set_store(0);
        frame_tick_count.set(m.ctx, k.vblanks);
        sine_cosine_table.set(m.ctx, ((u32)k.vblanks & 63) * 64, (u16)k.sine);
        packet_limit.set(m.ctx, packets_at + k.room);
        // The top byte and the low 24 bits differ, so the link and the byte that must be preserved
        // can be told apart.
        guest_write32(m.ctx, ot_at + 20, 0xcd654321);
        m.frame();
        if (k.red == 0) {  // no room: nothing taken or linked
            EXPECT_EQ(packet_write_ptr(m.ctx), packets_at);
            EXPECT_EQ(guest_read32(m.ctx, ot_at + 20), 0xcd654321u);
            continue;
        }
        EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + 20) << k.vblanks;
        // The packet's first word holds the number of words that follow, 4, above the link taken
        // from the ordering table entry.
        EXPECT_EQ(guest_read32(m.ctx, packets_at), 0x04654321u) << k.vblanks;
        EXPECT_EQ(guest_read32(m.ctx, packets_at + 4), 0xe1000200u);
        EXPECT_EQ(guest_read32(m.ctx, packets_at + 8), 0x62000000u | k.red) << k.vblanks;
        EXPECT_EQ(guest_read32(m.ctx, packets_at + 12), 0u);
        EXPECT_EQ(guest_read32(m.ctx, packets_at + 16), 512u | 240u << 16);
        // The entry now leads to the packet, which in turn leads to the old chain; the entry's own
        // top byte 0xcd is kept.
        EXPECT_EQ(guest_read32(m.ctx, ot_at + 20), 0xcd000000u | (packets_at & 0xffffff));
    }
}

TEST(alarm_countdown, expiry_kills_then_a_blast_every_fourth_frame) {
    alarm_machine m;
    // Byte 127 at 2 means expired but not yet acted on. The first frame kills the player and
    // lowers it to 1, so the kill happens once while the explosions go on.
    level_state_table.set(m.ctx, 127, 2);
    const game_object player(m.ctx, player_at);
    for (u32 i = 0; i < 3; ++i) player.set_position(i, 1000 * (s32)(i + 1));
    // One gathered vertex is enough for a blast; with none, the fourth frame would pass without
    // one.
    m.collected = 1;
    guest_write32(m.ctx, at(list), vertices_at);
    std::vector<int> blasts;
    for (int f = 0; f < 9; ++f) {
        m.frame();
        if (f == 0) {
            EXPECT_EQ(m.to(character_kill::address),
                      (std::vector<recorded_call>{{character_kill::address, player_at, 0, 0, 0}}));
            EXPECT_EQ(level_state_table(m.ctx, 127), 1);
            EXPECT_EQ(m.image_word(frames_word), 1);
        }
        if (m.to(explosion_spawn::address).size() > blasts.size()) blasts.push_back(f);
    }
    // The counter goes 1, 2, 3 and is back at 0 on the fourth frame, so blasts come in frames 3
    // and 7. Frame 8 then leaves it at 1.
    EXPECT_EQ(blasts, (std::vector<int>{3, 7}));
    EXPECT_EQ(m.to(character_kill::address).size(), 1u);
    EXPECT_EQ(m.to(explosion_spawn::address)[0].a0, at(0x13208));
    EXPECT_EQ(m.image_word(frames_word), 1);
}

TEST(alarm_countdown, the_blast_point_and_the_gathered_vertex) {
    struct blast_case {
        const char* what;
        std::array<s32, 3> camera, player;
        u32 root;  // fixed_sqrt's answer
        u32 sum;   // what it is handed
        std::array<s32, 3> point;
    };
    // The rotation's third column is (4096, -2048, 100).
    for (const blast_case& k : {
             // Closer than 2048, the point is the player's position moved along the column by 2048
             // minus the distance. At distance 1000 that is 1048 x (4096, -2048, 100) >> 12 =
             // (1048, -524, 25). From 2048 on, it is the player's position itself. The squares are
             // summed in 32 bits, so 65536 squared counts as 0 and the last case sums to 9.
             blast_case{"near", {1000, 0, 0}, {0, 0, 0}, 1000, 1000000, {1048, -524, 25}},
             blast_case{"at 2048", {2048, 0, 0}, {0, 0, 0}, 2048, 2048 * 2048, {0, 0, 0}},
             blast_case{"far", {70000, 0, 0}, {5, 6, 7}, 69995, 69995u * 69995u + 36 + 49, {5, 6, 7}},
             blast_case{"wrapped squares", {65536, 3, 0}, {0, 0, 0}, 3, 9, {2045 * 4096 >> 12, (-2048 * 2045) >> 12,
                                                                             (100 * 2045) >> 12}},
         }) {
        alarm_machine m;
        const gte_matrix cam(m.ctx, camera_at);
        // Elements 2, 5 and 8 are the third column of a matrix stored row by row. Their different
        // sizes and signs show which element feeds which axis.
        cam.set_m(2, 4096), cam.set_m(5, -2048), cam.set_m(8, 100);
        for (u32 i = 0; i < 3; ++i) {
            cam.set_t(i, k.camera[i]);
            game_object(m.ctx, player_at).set_position(i, k.player[i]);
        }
        m.sqrt_answer = k.root;
        level_state_table.set(m.ctx, 127, 1);
        // At 3, the next frame is the fourth and gathers at once.
        guest_write32(m.ctx, at(frames_word), 3);
        m.collected = 0;  // nothing found: no burst, and the counter is back at 0
        // With nothing gathered no random number may be drawn, so the seed has to stay the same.
        const u32 seed = game_random_seed(m.ctx);
        m.frame();
        EXPECT_EQ(m.sqrt_argument, k.sum) << k.what;
        EXPECT_EQ(m.collect_point, k.point) << k.what;
        const recorded_call c = m.to(world_geometry_collect_coarse::address).at(0);
        EXPECT_EQ(c.a1, 1024u);
        EXPECT_EQ(c.a2, 128u);
        EXPECT_EQ(c.a3, at(list));
        EXPECT_TRUE(m.to(explosion_spawn::address).empty()) << k.what;
        EXPECT_EQ(game_random_seed(m.ctx), seed) << k.what;
        EXPECT_EQ(m.image_word(frames_word), 0) << k.what;
    }

    // A count past the list's 128 entries picks within them.
    for (u32 count : {1u, 5u, 128u, 1000u, 0xffffffffu}) {
        alarm_machine m;
        level_state_table.set(m.ctx, 127, 1);
        guest_write32(m.ctx, at(frames_word), 3);
        // List entries are 8 bytes and begin with a pointer to a vertex of three signed halfwords.
        // The coordinates are negative and unique to each entry, which checks the sign extension
        // and reveals the index picked.
        for (u32 i = 0; i < 128; ++i) {
            guest_write32(m.ctx, at(list + 8 * i), vertices_at + 8 * i);
            for (u32 a = 0; a < 3; ++a) guest_write16(m.ctx, vertices_at + 8 * i + 2 * a, (u16)(s16)(-100 * i - a));
        }
        // A seed whose value lands past the list for a large count.
        u32 seed = 1;
        while (random_after(seed) % 1000 < 128 || random_after(seed) % 128 == random_after(seed) % 1000) ++seed;
        // For a count of 1000, this seed would give an index of 128 or more if the count were not
        // held to 128.
        game_random_seed.set(m.ctx, seed);
        m.collected = count;
        m.frame();
        // The count is held to 128 before the remainder is taken, and as an unsigned value:
        // 0xffffffff becomes 128, while a count of 1 always picks entry 0.
        const u32 i = random_after(seed) % std::min(count, 128u);
        ASSERT_EQ(m.to(explosion_spawn::address).size(), 1u) << count;
        EXPECT_EQ(m.blast_point, (std::array<s32, 3>{-100 * (s32)i, -100 * (s32)i - 1, -100 * (s32)i - 2})) << count;
    }
}

TEST(alarm_countdown, init_shutdown_and_exit) {
    {
        alarm_machine m;
        m.set_store(7);
        guest_write32(m.ctx, at(handle_word), 3);
        // Init overwrites the old handle 3 with -1 and does not stop that sound, as the check for
        // no stop calls further down confirms.
        call<tovak2c_countdown_init>(m.ctx);
        EXPECT_EQ(m.store(), 120);
        EXPECT_EQ(m.image_word(handle_word), -1);
        // Shutdown copies the kept count to a second word, here 120. The handle is -1, so there is
        // no sound to stop.
        call<tovak2c_countdown_shutdown>(m.ctx);
        EXPECT_EQ(guest_read32(m.ctx, 0x800f1548), 120u);
        EXPECT_TRUE(m.to(sound_stop::address).empty());
        guest_write32(m.ctx, at(handle_word), 12);
        // A kept count of -1 is copied as it is. This time a handle is present, so the sound is
        // stopped and the word returns to -1, ready for a later start.
        m.set_store(-1);
        call<tovak2c_countdown_shutdown>(m.ctx);
        EXPECT_EQ(guest_read32(m.ctx, 0x800f1548), 0xffffffffu);
        EXPECT_EQ(m.to(sound_stop::address), (std::vector<recorded_call>{{sound_stop::address, 12, 1, 0, 0}}));
        EXPECT_EQ(m.image_word(handle_word), -1);
    }
    // Of the three level words just 7 stops the stream, and it also clears bit 0 of the music
    // carry, 3 to 2. Its neighbours 6 and 8 rule out a range check.
    for (s32 level : {6, 7, 8}) {
        alarm_machine e;
        guest_write32(e.ctx, 0x800f1520, (u32)level);
        game_flow(e.ctx).set_music_carry(0x3);
        call<tovak2c_exit_stream_stop>(e.ctx);
        EXPECT_EQ(e.to(stream_stop::address).size(), level == 7 ? 1u : 0u) << level;
        EXPECT_EQ(game_flow(e.ctx).music_carry(), level == 7 ? 0x2 : 0x3) << level;
        if (level == 7) {
            EXPECT_EQ(e.to(stream_stop::address)[0].a0, 0u);
        }
    }
}

TEST(alarm_countdown, jets_are_made_once_while_the_alarm_runs) {
    alarm_machine m;
    // Leftover values in the two group words; init must zero them, because a nonzero word means
    // that jet already exists.
    guest_write32(m.ctx, at(0x126b0), 0x1234);
    guest_write32(m.ctx, at(0x126b4), 0x5678);
    game_flow(m.ctx).set_music_request(-1);
    call<tovak2c_jets_init>(m.ctx);
    EXPECT_EQ(m.image_word(0x126b0), 0);
    EXPECT_EQ(m.image_word(0x126b4), 0);
    EXPECT_EQ((u16)game_flow(m.ctx).music_request(), 0x800eu);
    EXPECT_EQ(m.to(event_state_set::address), (std::vector<recorded_call>{{event_state_set::address, 1, 1, 0, 0}}));

    std::vector<std::array<s16, 3>> vectors;
    u32 next = groups_at, fail = 0;
    // Both jets share one template in the image, whose vector is rewritten before each creation.
    // It is therefore read during the call, as afterwards it would show just the last one written.
    m.rec.watch(particle_group_create::address, 0, [&](guest_context& c) {
        EXPECT_EQ(c.a0(), at(0x131e4));
        EXPECT_EQ(c.a1(), 0u);
        EXPECT_EQ(c.a2(), 0u);
        std::array<s16, 3> v;
        for (u32 i = 0; i < 3; ++i) v[i] = (s16)guest_read16(c, at(0x131bc + 2 * i));
        vectors.push_back(v);
        if (fail > 0) {
            --fail;
            c.v0() = 0;
            return;
        }
        // Each group gets a placement matrix 0x100 past its start, so the position the caller
        // writes can be read back after the call.
        particle_group(c, next).set_placement(next + 0x100);
        c.v0() = next;
        next += 0x200;
    });
    call<tovak2c_jets_frame>(m.ctx);  // the alarm is not running
    EXPECT_TRUE(vectors.empty());

    level_state_table.set(m.ctx, 126, 1);
    // A failed creation leaves its word at 0, which is what makes the next frame try again. The
    // second jet does not depend on the first and is made in the same frame.
    fail = 1;  // the first group cannot be made: tried again next frame
    call<tovak2c_jets_frame>(m.ctx);
    EXPECT_EQ(m.image_word(0x126b0), 0);
    EXPECT_EQ(m.image_word(0x126b4), (s32)groups_at);
    // Three more frames add a single creation, the retry of the first jet. Once both words are
    // nonzero nothing more is made.
    for (int f = 0; f < 3; ++f) call<tovak2c_jets_frame>(m.ctx);
    EXPECT_EQ(vectors, (std::vector<std::array<s16, 3>>{{0, 0, -128}, {0, 0, 128}, {0, 0, -128}}));
    EXPECT_EQ(m.image_word(0x126b0), (s32)(groups_at + 0x200));
    // The names follow the jets and not the order of creation: the second jet got the first group
    // at groups_at, and the retried first jet got the one 0x200 further on.
    const gte_matrix second(m.ctx, groups_at + 0x100), first(m.ctx, groups_at + 0x300);
    EXPECT_EQ((std::array<s32, 3>{first.t(0), first.t(1), first.t(2)}), (std::array<s32, 3>{2600, 1050, 1400}));
    EXPECT_EQ((std::array<s32, 3>{second.t(0), second.t(1), second.t(2)}), (std::array<s32, 3>{2600, 900, 350}));

    call<tovak2c_jets_release>(m.ctx);
    // The first release zeroed both words, so the second one destroys nothing.
    call<tovak2c_jets_release>(m.ctx);
    std::vector<u32> destroyed;
    for (const recorded_call& c : m.to(particle_group_destroy::address)) destroyed.push_back(c.a0);
    EXPECT_EQ(destroyed, (std::vector<u32>{groups_at + 0x200, groups_at}));
    EXPECT_EQ(m.image_word(0x126b0), 0);
    EXPECT_EQ(m.image_word(0x126b4), 0);
}

TEST(alarm_countdown, no_player_or_camera_skips_the_blast) {
    {
        alarm_machine m;  // expired with no player: nothing killed, the explosions still count
        // Expiry still moves byte 127 from 2 to 1 with no player, and the counter still runs
        // through four frames back to 0. Just the kill and the search for a blast point are left
        // out.
        player_object.set(m.ctx, 0);
        level_state_table.set(m.ctx, 127, 2);
        for (int f = 0; f < 4; ++f) m.frame();
        EXPECT_TRUE(m.to(character_kill::address).empty());
        EXPECT_TRUE(m.to(world_geometry_collect_coarse::address).empty());
        EXPECT_EQ(level_state_table(m.ctx, 127), 1);
        EXPECT_EQ(m.image_word(frames_word), 0);
    }
    alarm_machine m;
    // Without a camera matrix there is no distance to measure, so the frame stops short of the
    // square root. The counter must still return to 0, or the four-frame rhythm would be lost.
    render_view(m.ctx, view_at).set_camera_matrix(0);
    level_state_table.set(m.ctx, 127, 1);
    guest_write32(m.ctx, at(frames_word), 3);
    m.frame();
    EXPECT_TRUE(m.to(fixed_sqrt::address).empty());
    EXPECT_TRUE(m.to(world_geometry_collect_coarse::address).empty());
    EXPECT_EQ(m.image_word(frames_word), 0);
}

// Level 2c's cutscene routines on a tovak2c image of the listed size and word
// sum, against recording stand-ins; the running cutscene's record, the world
// view and the packet buffer are small fixtures.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "game/kernel/display.h"
#include "game/kernel/draw_lists.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/records/actor_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "game/records/value_animator.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace {

constexpr u32 image = 0x80100000, spare_word = 0x1c6cc;
constexpr u32 scene_at = 0x80140000, view_at = 0x80141000, ot_at = 0x80141400, packets_at = 0x80142000;
constexpr u32 objects_at[2] = {0x80150000, 0x80151000};
constexpr u32 animators_at = 0x80160000, light_at = 0x80161000;
u32 at(u32 offset) { return image + offset; }
// Image offsets of the words that hold the scene's animator handles. The dim sequence uses all
// four, the lamp sequence just the first three.
constexpr u32 animator_words[4] = {0x1b274, 0x1b278, 0x1b27c, 0x1b280};
// More image offsets: the light's handle, the hum's sound handle with -1 for none, the level saved
// as a halfword when the dim begins, and the word that tells the dim to climb back.
constexpr u32 light_word = 0x1ae70, hum_word = 0x13174, saved_word = 0x12c20, restore = 0x12c24;

struct scene_machine : game_machine {
    call_recorder rec;
    std::map<s32, std::pair<u32, u32>> lookups;  // id -> found, kind word
    // Moves on by 0x100 with each animator made, so a test can tell from the address which one
    // ended up in which handle word.
    u32 next_animator = animators_at;
    std::vector<std::array<s32, 3>> placed;
    scene_machine() {
        EXPECT_TRUE(listed_overlay_load("tovak2c", image, spare_word));
        // An unknown id answers 0 with kind 0. The kind goes through the third argument when that
        // is not 0; the tests use kind 1 for a live object and kind 0 for a lookup that finds just
        // an entity record.
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            auto it = lookups.find((s32)c.a0());
            c.v0() = it == lookups.end() ? 0 : it->second.first;
            if (c.a2() != 0) guest_write32(c, c.a2(), it == lookups.end() ? 0 : it->second.second);
        });
        rec.watch(value_animator_create::address, 0, [this](guest_context& c) {
            c.v0() = next_animator;
            next_animator += 0x100;
        });
        rec.watch(light_point_create::address, light_at);
        // The position is read while the call is happening, because the recorder keeps just the
        // pointer and the memory behind it may be reused afterwards.
        rec.watch(object_set_position::address, 0, [this](guest_context& c) {
            placed.push_back({(s32)guest_read32(c, c.a1()), (s32)guest_read32(c, c.a1() + 4),
                              (s32)guest_read32(c, c.a1() + 8)});
        });
        rec.watch(sound_play::address, 55);
        rec.watch_all({actor_script_return::address, object_post_delete::address, object_send_message::address,
                       actor_slot_bind::address, depth_cue_tables_update::address, value_animator_destroy::address,
                       draw_node_free::address, level_script_aux_call::address});
        cutscene_current.set(ctx, scene_at);
        main_view.set(ctx, view_at);
        render_view(ctx, view_at).set_ot_entry(ot_at);
        packet_write_ptr.set(ctx, packets_at);
        // Leaves 0x1000 bytes of packet room. The tint test moves this limit to check what happens
        // when the buffer is nearly full.
        packet_limit.set(ctx, packets_at + 0x1000);
        for (u32 n = 0; n < 2; ++n) {
            const game_object o(ctx, objects_at[n]);
            o.set_actor(objects_at[n] + 0x200);
            o.set_motion(objects_at[n] + 0x400);
        }
    }
    cutscene_record scene() { return cutscene_record(ctx, scene_at); }
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
    // First arguments of the calls to one routine, in the order they were made. This is enough
    // where a test cares about which objects were touched and in what sequence.
    std::vector<u32> firsts(u32 address) const {
        std::vector<u32> out;
        for (const recorded_call& c : rec.to(address)) out.push_back(c.a0);
        return out;
    }
    s16 light_level() { return game_options(ctx).depth_cue_offset(); }
};

}  // namespace

TEST(tovak2c_scenes, rows_are_listed) {
    for (u32 row : {0x9ccu, 0xb64u, 0xc50u, 0xd6cu, 0xeccu, 0xfd4u, 0x1084u, 0x114cu, 0x1230u, 0x1288u, 0x138cu,
                    0x1770u, 0x178cu, 0x1898u, 0x18e0u, 0x1920u, 0x1a14u})
        EXPECT_NE(std::find(tovak2c_rows.begin(), tovak2c_rows.end(), row), tovak2c_rows.end()) << std::hex << row;
}

TEST(tovak2c_scenes, pair_place_only_in_a_casting_scene) {
    for (bool casting : {false, true}) {
        scene_machine m;
        // Bit 0x800000 of the scene flags marks a casting scene. Bit 1 is set in both runs, so
        // having some flag set is not enough.
        m.scene().set_flags(casting ? 0x800001u : 0x1u);
        m.lookups = {{4490, {objects_at[0], 1}}, {4896, {objects_at[1], 1}}};
        // The first runs its alarm-scene sub-script, the second another one.
        actor_record(m.ctx, objects_at[0] + 0x200).set_script(at(0x15060));
        // Both actors get the same script address, yet it is the alarm script of 4490 alone. A
        // check that used one address for both objects would return 4896 from its script too.
        actor_record(m.ctx, objects_at[1] + 0x200).set_script(at(0x15060));
        for (u32 n = 0; n < 2; ++n) {
            game_object(m.ctx, objects_at[n]).set_flags_e(0x10003);
            motion_record(m.ctx, objects_at[n] + 0x400).set_commands(0x100);
        }
        // Positions are signed halfwords in the image, 8 bytes apart for the two objects. The
        // extremes -32768 and 32767 check that they are widened with their sign.
        const s16 pos[2][3] = {{-5, 300, 7000}, {-32768, 0, 32767}};
        for (u32 n = 0; n < 2; ++n)
            for (u32 i = 0; i < 3; ++i) guest_write16(m.ctx, at((n ? 0x15030 : 0x15028) + 2 * i), (u16)pos[n][i]);
        call<tovak2c_pair_place_hook>(m.ctx);
        if (!casting) {
            EXPECT_TRUE(m.rec.calls.empty());
            continue;
        }
        EXPECT_EQ(m.to(object_lookup::address).size(), 2u);
        for (const recorded_call& c : m.to(object_lookup::address)) EXPECT_EQ(c.a1, 2u);
        EXPECT_EQ(m.firsts(object_lookup::address), (std::vector<u32>{4490, 4896}));
        EXPECT_EQ(m.firsts(actor_script_return::address), (std::vector<u32>{objects_at[0]}));
        // Leaving the sub-script also drops bit 0x10000 from flags_e and keeps the low bits,
        // 0x10003 becoming 0x3. The second object was not returned from a script, so its word
        // stays whole.
        EXPECT_EQ(game_object(m.ctx, objects_at[0]).flags_e(), 0x3u);
        EXPECT_EQ(game_object(m.ctx, objects_at[1]).flags_e(), 0x10003u);
        EXPECT_EQ(m.placed, (std::vector<std::array<s32, 3>>{{-5, 300, 7000}, {-32768, 0, 32767}}));
        for (const recorded_call& c : m.to(object_set_position::address)) EXPECT_EQ(c.a2, 1u);
        for (u32 n = 0; n < 2; ++n) {
            EXPECT_EQ(motion_record(m.ctx, objects_at[n] + 0x400).yaw(), 1280);
            // Bit 4 joins the command already waiting, 0x100 becoming 0x104. Both objects get this
            // and the new yaw, whether or not they left a script.
            EXPECT_EQ(motion_record(m.ctx, objects_at[n] + 0x400).commands(), 0x104u);
        }
    }
    // No object found: nothing placed.
    scene_machine none;
    none.scene().set_flags(0x800000);
    call<tovak2c_pair_place_hook>(none.ctx);
    EXPECT_TRUE(none.placed.empty());
}

TEST(tovak2c_scenes, alarm_start_deletes_the_live_pair_only_in_a_casting_scene) {
    for (bool casting : {false, true}) {
        scene_machine m;
        // 0x7fffff has every bit below the casting bit set, which shows that no lower flag can
        // stand in for it.
        m.scene().set_flags(casting ? 0x800000u : 0x7fffffu);
        // 4490 is live; 4896 only has its entity record.
        m.lookups = {{4490, {objects_at[0], 1}}, {4896, {objects_at[1], 0}}};
        game_flow(m.ctx).set_music_carry(0x10);
        call<tovak2c_alarm_start_hook>(m.ctx);
        EXPECT_EQ(level_state_table(m.ctx, 126), 1);
        EXPECT_EQ((u16)game_flow(m.ctx).music_request(), 0x800fu);
        EXPECT_EQ(guest_read32(m.ctx, 0x800f148c), 120u);
        // The carry gains bit 1 beside the 0x10 it held. This, the music request, the state entry
        // and the three messages happen in both runs; just the lookups and the deletion depend on
        // casting.
        EXPECT_EQ(game_flow(m.ctx).music_carry(), 0x11);
        std::vector<std::array<u32, 2>> deleted, expected;
        for (const recorded_call& c : m.to(object_post_delete::address)) deleted.push_back({c.a0, c.a1});
        // 4896 is looked up but not deleted, because kind 0 says that no live object stands behind
        // the address returned.
        if (casting) expected.push_back({objects_at[0], 1});
        EXPECT_EQ(deleted, expected);
        EXPECT_EQ(m.to(object_lookup::address).size(), casting ? 2u : 0u);
        std::vector<std::array<u32, 3>> sent;
        for (const recorded_call& c : m.to(object_send_message::address)) sent.push_back({c.a0, c.a1, c.a2});
        EXPECT_EQ(sent, (std::vector<std::array<u32, 3>>{{2828, 2, 0}, {2822, 2, 0}, {2823, 2, 0}}));
    }
}

TEST(tovak2c_scenes, dim_begin_makes_lights_binds_and_lowers_the_level) {
    // The second level is low enough to overflow: -30000 - 3192 is -33192, which becomes 32344 in
    // 16 bits. The first simply gives -3092.
    for (s16 level : {s16{100}, s16{-30000}}) {
        scene_machine m;
        game_options(m.ctx).set_depth_cue_offset(level);
        // A value left over from an earlier run. Begin must clear it, or the first frame would
        // start climbing back at once.
        guest_write32(m.ctx, at(restore), 9);
        call<tovak2c_dim_sequence_begin>(m.ctx);
        const std::vector<recorded_call> made = m.to(value_animator_create::address);
        ASSERT_EQ(made.size(), 4u);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(made[i].a0, at(0x12b54));
            // The four animators share one first argument and take successive 16-byte records as
            // their second.
            EXPECT_EQ(made[i].a1, at(0x12b98 + 16 * i));
            EXPECT_EQ(guest_read32(m.ctx, at(animator_words[i])), animators_at + 0x100 * i);
        }
        EXPECT_EQ(m.to(light_point_create::address),
                  (std::vector<recorded_call>{{light_point_create::address, at(0x12bf8), at(0x12c18), 900, 2}}));
        EXPECT_EQ(guest_read32(m.ctx, at(light_word)), light_at);
        std::vector<std::pair<u32, u32>> binds;
        for (const recorded_call& c : m.to(actor_slot_bind::address)) {
            binds.push_back({c.a0, c.a1});
            EXPECT_EQ(c.a2, 0u);
        }
        EXPECT_EQ(binds, (std::vector<std::pair<u32, u32>>{{0, 3207}, {1, 3206}, {2, 3211}, {3, 2824}, {4, 2822}}));
        EXPECT_EQ(guest_read32(m.ctx, at(restore)), 0u);
        // The level is saved before it is lowered. Saving afterwards would make the dimmed level
        // the one that is restored.
        EXPECT_EQ((s16)guest_read16(m.ctx, at(saved_word)), level);
        EXPECT_EQ(m.light_level(), (s16)(level - 3192));  // 16-bit: -30000 wraps
    }
}

TEST(tovak2c_scenes, dim_frame_climbs_and_draws_the_tint) {
    constexpr s16 saved = 1000;
    // One frame from a given level. after is the level it leaves, rebuilt tells whether the depth
    // cue tables were updated, and red is the tint's strength.
    struct frame_case {
        u32 restore;
        s16 level, after;
        bool rebuilt;
        s32 red;  // -1: no tint
        u32 room;  // bytes left in the packet buffer
    };
    // With restore set the level climbs 64 a frame, and a frame that starts above the saved level
    // sets it back exactly. The gap of 3192 is not a multiple of 64, so the fiftieth step reaches
    // 3200 and passes by 8. Red fits 16 + 16 * gap / 3192, rounded down and taken after the climb:
    // gap 3192 gives 32, 3128 gives 31 and 1 gives 16. Without a gap nothing is drawn.
    for (const frame_case& k : {
             frame_case{0, saved - 3192, saved - 3192, false, 32, 0x1000},
             frame_case{1, saved - 3192, saved - 3128, true, 31, 0x1000},
             frame_case{1, saved - 56, saved + 8, true, -1, 0x1000},  // the last step passes by 8
             frame_case{1, saved, saved, true, -1, 0x1000},           // already back: tables still rebuilt
             frame_case{1, saved + 8, saved, true, -1, 0x1000},
             frame_case{0, saved - 1, saved - 1, false, 16, 0x1000},
             frame_case{0, saved - 3192, saved - 3192, false, -1, 20},  // full buffer: no tint this frame
             frame_case{0, saved - 3192, saved - 3192, false, 32, 21},
         }) {
        scene_machine m;
        guest_write16(m.ctx, at(saved_word), (u16)saved);
        guest_write32(m.ctx, at(restore), k.restore);
        game_options(m.ctx).set_depth_cue_offset(k.level);
        // The tint takes 20 bytes but needs more than that free: 20 bytes of room draw nothing, 21
        // are enough.
        packet_limit.set(m.ctx, packets_at + k.room);
        // The high byte of the order table entry is not part of the link and must survive. The
        // packet's own high byte starts as 0x77 to show that the length replaces it.
        guest_write32(m.ctx, ot_at + 24, 0xab123456);
        guest_write32(m.ctx, packets_at, 0x77000000);
        call<tovak2c_dim_sequence_frame>(m.ctx);
        const std::string what = std::to_string(k.level) + " restore " + std::to_string(k.restore);
        EXPECT_EQ(m.light_level(), k.after) << what;
        EXPECT_EQ(m.to(depth_cue_tables_update::address).size(), k.rebuilt ? 1u : 0u) << what;
        if (k.red < 0) {
            // A frame without a tint must leave both the write pointer and the table entry as they
            // were, or the list would link to a packet that was not written.
            EXPECT_EQ(packet_write_ptr(m.ctx), packets_at) << what;
            EXPECT_EQ(guest_read32(m.ctx, ot_at + 24), 0xab123456u) << what;
            continue;
        }
        EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + 20) << what;
        // The packet is put in front of the entry's list: it takes over the old 24-bit link, and
        // the entry then points at the packet. The count of 4 covers the words after this one,
        // which with it make up the 20 bytes.
        EXPECT_EQ(guest_read32(m.ctx, packets_at), 0x04123456u) << what;  // count 4, the entry's old link
        EXPECT_EQ(guest_read32(m.ctx, packets_at + 4), 0xe1000220u) << what;
        // Red sits in the lowest byte of the colour, with green and blue at 0.
        EXPECT_EQ(guest_read32(m.ctx, packets_at + 8), 0x62000000u | (u32)k.red) << what;
        EXPECT_EQ(guest_read32(m.ctx, packets_at + 12), 0u) << what;
        EXPECT_EQ(guest_read16(m.ctx, packets_at + 16), 512u) << what;
        EXPECT_EQ(guest_read16(m.ctx, packets_at + 18), 240u) << what;
        EXPECT_EQ(guest_read32(m.ctx, ot_at + 24), 0xab000000u | (packets_at & 0xffffff)) << what;
    }
}

TEST(tovak2c_scenes, dim_end_frees_once_deletes_the_cast_and_restores) {
    scene_machine m;
    for (u32 i = 0; i < 4; ++i) guest_write32(m.ctx, at(animator_words[i]), animators_at + 0x100 * i);
    guest_write32(m.ctx, at(light_word), light_at);
    m.scene().set_actors(0, objects_at[0]);
    m.scene().set_actors(1, 0);
    m.scene().set_actors(2, objects_at[1]);
    // The fourth actor is set but missing from the expected deletions, so the end routine must
    // leave this slot alone. The second is 0 and has to be skipped.
    m.scene().set_actors(3, 0x80170000);
    guest_write16(m.ctx, at(saved_word), (u16)(s16)-700);
    game_options(m.ctx).set_depth_cue_offset(-3000);
    // Run twice to separate what is guarded from what is not. Handles are cleared after freeing,
    // so animators and light go once, while the deletions, the messages and the table update are
    // repeated because nothing records that they were done.
    for (int run = 0; run < 2; ++run) call<tovak2c_dim_sequence_end>(m.ctx);
    EXPECT_EQ(m.firsts(value_animator_destroy::address),
              (std::vector<u32>{animators_at, animators_at + 0x100, animators_at + 0x200, animators_at + 0x300}));
    // The free routine is given the address of the handle word, not the light itself.
    EXPECT_EQ(m.firsts(draw_node_free::address), (std::vector<u32>{at(light_word)}));
    for (u32 w : animator_words) EXPECT_EQ(guest_read32(m.ctx, at(w)), 0u);
    EXPECT_EQ(guest_read32(m.ctx, at(light_word)), 0u);
    EXPECT_EQ(m.firsts(object_post_delete::address),
              (std::vector<u32>{objects_at[0], objects_at[1], objects_at[0], objects_at[1]}));
    std::vector<std::array<u32, 2>> sent;
    for (const recorded_call& c : m.to(object_send_message::address)) sent.push_back({c.a0, c.a1});
    EXPECT_EQ(sent, (std::vector<std::array<u32, 2>>{{2824, 3}, {2822, 3}, {2824, 3}, {2822, 3}}));
    // The level comes from the saved halfword, whatever the dim had reached: -3000 goes straight
    // to -700.
    EXPECT_EQ(m.light_level(), -700);
    EXPECT_EQ(m.to(depth_cue_tables_update::address).size(), 2u);
}

TEST(tovak2c_scenes, lamp_begin_and_end) {
    {
        scene_machine m;
        call<tovak2c_lamp_sequence_begin>(m.ctx);
        const std::vector<recorded_call> made = m.to(value_animator_create::address);
        ASSERT_EQ(made.size(), 3u);
        // The three 16-byte lamp records end at 0x12b98, exactly where the dim sequence's four
        // begin, so a wrong count here would read into the other sequence's data.
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(made[i].a1, at(0x12b68 + 16 * i));
        EXPECT_EQ(m.to(light_point_create::address)[0].a0, at(0x12bd8));
        EXPECT_EQ(m.firsts(actor_slot_bind::address), (std::vector<u32>{0, 1}));
        EXPECT_EQ(m.to(actor_slot_bind::address)[0].a1, 278u);
        EXPECT_EQ(m.to(actor_slot_bind::address)[1].a1, 284u);
        // The lamp sequence neither makes nor owns a fourth animator, so its end must not free or
        // clear this handle, which belongs to someone else.
        guest_write32(m.ctx, at(animator_words[3]), 0x80170000);  // not the lamp scene's

        // 278 runs the executable's held script; 284 another one.
        m.lookups = {{278, {objects_at[0], 1}}, {284, {objects_at[1], 1}}};
        actor_record(m.ctx, objects_at[0] + 0x200).set_script(0x800dfb1c);
        actor_record(m.ctx, objects_at[1] + 0x200).set_script(0x800dfb20);
        // A value different from the expected 13, so the check below proves that the end routine
        // wrote it.
        game_flow(m.ctx).set_music_request(-1);
        call<tovak2c_lamp_sequence_end>(m.ctx);
        // The second call finds the animator and light handles cleared and frees nothing more. The
        // script return and the auxiliary call have no such guard and occur again.
        call<tovak2c_lamp_sequence_end>(m.ctx);
        EXPECT_EQ(m.firsts(value_animator_destroy::address),
                  (std::vector<u32>{animators_at, animators_at + 0x100, animators_at + 0x200}));
        EXPECT_EQ(m.to(draw_node_free::address).size(), 1u);
        EXPECT_EQ(guest_read32(m.ctx, at(animator_words[3])), 0x80170000u);
        EXPECT_EQ(m.firsts(actor_script_return::address), (std::vector<u32>{objects_at[0], objects_at[0]}));
        EXPECT_EQ(m.firsts(level_script_aux_call::address), (std::vector<u32>{119, 119}));
        EXPECT_EQ(game_flow(m.ctx).music_request(), 13);
    }
    // A lookup that finds only the entity record reads no actor record.
    scene_machine e;
    // The matching script address lies in memory on purpose. If kind 0 were ignored, the actor
    // would look like one running the held script and be returned from it.
    e.lookups = {{278, {objects_at[0], 0}}};
    actor_record(e.ctx, objects_at[0] + 0x200).set_script(0x800dfb1c);
    call<tovak2c_lamp_sequence_end>(e.ctx);
    EXPECT_TRUE(e.to(actor_script_return::address).empty());
}

namespace {
// The value the game's generator gives after `seed`, and the seed after it.
u32 random_after(u32 seed) { return ((seed * 0x41c64e6du + 12345u) >> 16) & 0x7fff; }
}  // namespace

TEST(tovak2c_scenes, hum_only_while_the_handle_is_free_before_frame_108) {
    // stepped tells whether the random seed moved, which can happen without a sound being played.
    struct hum_case {
        s32 frame, handle;
        bool plays, stepped;
    };
    // Frames 107 and 108 sit on either side of the limit. At frame 107 with handle 9 the seed
    // still moves, so the random number is drawn before the handle is checked; from frame 108 on
    // neither happens. Keeping that order matters, because other users of the generator see the
    // same seed.
    for (const hum_case& k : {hum_case{0, -1, true, true}, hum_case{107, -1, true, true}, hum_case{107, 9, false, true},
                              hum_case{108, -1, false, false}, hum_case{500, -1, false, false}}) {
        for (u32 seed : {1u, 2u, 3u, 0x12345678u}) {
            scene_machine m;
            m.scene().set_time(k.frame);
            guest_write32(m.ctx, at(hum_word), (u32)k.handle);
            game_random_seed.set(m.ctx, seed);
            call<tovak2c_hum_sequence_frame>(m.ctx);
            EXPECT_EQ(game_random_seed(m.ctx) != seed, k.stepped) << k.frame;
            const std::vector<recorded_call> played = m.to(sound_play::address);
            ASSERT_EQ(played.size(), k.plays ? 1u : 0u) << k.frame << " " << k.handle;
            if (!k.plays) {
                EXPECT_EQ((s32)guest_read32(m.ctx, at(hum_word)), k.handle);
                continue;
            }
            // The hum is one of entries 42 to 44 in a table of 28-byte sounds, picked by the
            // remainder of the random value by 3.
            EXPECT_EQ(played[0].a0, at(0x13428 + 28 * (42 + random_after(seed) % 3))) << seed;
            EXPECT_EQ(played[0].a1, 0u);
            EXPECT_EQ(played[0].a2, 0u);
            EXPECT_EQ(played[0].a3, at(hum_word));
            EXPECT_EQ(guest_read32(m.ctx, at(hum_word)), 55u);
        }
    }
}

TEST(tovak2c_scenes, hum_without_a_running_cutscene_does_nothing) {
    scene_machine m;
    cutscene_current.set(m.ctx, 0);
    // The handle is free, so the missing cutscene is the one thing that can stop the hum. The seed
    // must stay put as well, which means the check comes before the draw.
    guest_write32(m.ctx, at(hum_word), 0xffffffff);
    game_random_seed.set(m.ctx, 5);
    call<tovak2c_hum_sequence_frame>(m.ctx);
    EXPECT_TRUE(m.to(sound_play::address).empty());
    EXPECT_EQ(game_random_seed(m.ctx), 5u);
}

TEST(tovak2c_scenes, lamps_off_and_on_switch_the_bits) {
    {
        scene_machine m;
        for (u32 i = 0; i < 3; ++i) {
            guest_write32(m.ctx, at(animator_words[i]), animators_at + 0x100 * i);
            // Bit 1 is the switch and 0x80 a neighbour that has to keep its value through both
            // steps. The light's 0x11 and the node's 0x20 serve the same purpose below.
            value_animator(m.ctx, animators_at + 0x100 * i).set_flags(0x81);
    }
    guest_write32(m.ctx, at(animator_words[3]), animators_at + 0x300);
    value_animator(m.ctx, animators_at + 0x300).set_flags(0x81);
    guest_write32(m.ctx, at(light_word), light_at);
    const point_light light(m.ctx, light_at);
    light.set_switch_bits(0x11);
    light.node().set_flags(0x20);
    guest_write32(m.ctx, at(hum_word), 4);
    game_random_seed.set(m.ctx, 7);
    call<tovak2c_lights_off_step>(m.ctx);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(value_animator(m.ctx, animators_at + 0x100 * i).flags(), 0x80);
    EXPECT_EQ(value_animator(m.ctx, animators_at + 0x300).flags(), 0x81);  // the fourth is not a lamp
    EXPECT_EQ(light.switch_bits(), 0x10);
    // The node's bit works the other way round: it is set when the lights go off and cleared when
    // they come on, while the animator and switch bits are cleared and then set.
    EXPECT_EQ(light.node().flags(), 0x21u);
    EXPECT_EQ(game_random_seed(m.ctx), 7u);

    call<tovak2c_lights_on_step>(m.ctx);  // a hum plays: the seed steps, nothing starts
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(value_animator(m.ctx, animators_at + 0x100 * i).flags(), 0x81);
    EXPECT_EQ(light.switch_bits(), 0x11);
    EXPECT_EQ(light.node().flags(), 0x20u);
    EXPECT_NE(game_random_seed(m.ctx), 7u);
    EXPECT_TRUE(m.to(sound_play::address).empty());

    guest_write32(m.ctx, at(hum_word), 0xffffffff);
    // Taken before the call, since the step moves the seed and the expected hum follows from the
    // old one.
    const u32 seed = game_random_seed(m.ctx);
    call<tovak2c_lights_on_step>(m.ctx);
    ASSERT_EQ(m.to(sound_play::address).size(), 1u);
    EXPECT_EQ(m.to(sound_play::address)[0].a0, at(0x13428 + 28 * (42 + random_after(seed) % 3)));
    }
    // Lights never made (handles 0): nothing is written through them.
    scene_machine z;
    // Guest addresses near 0 are ordinary memory here, so a write through a null animator or light
    // raises no error. Reading words 12 and 24 afterwards is what would reveal one.
    for (u32 w : animator_words) guest_write32(z.ctx, at(w), 0);
    guest_write32(z.ctx, at(light_word), 0);
    call<tovak2c_lights_off_step>(z.ctx);
    call<tovak2c_lights_on_step>(z.ctx);
    EXPECT_EQ(guest_read32(z.ctx, 12), 0u);
    EXPECT_EQ(guest_read32(z.ctx, 24), 0u);
}

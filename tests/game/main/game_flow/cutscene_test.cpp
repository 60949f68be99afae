#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/main/animation/animation.h"
#include "game/main/camera/camera.h"
#include "game/main/characters/characters.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/captions.h"
#include "game/main/game_flow/cutscene.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/hud/hud.h"
#include "game/main/objects/objects.h"
#include "game/main/shots/shots.h"
#include "game/main/sound/sound.h"
#include "game/main/world/world.h"
#include "game/records/camera_state.h"
#include "game/records/area_link.h"
#include "game/records/binding_table.h"
#include "game/records/character_record.h"
#include "game/records/curve_item.h"
#include "game/records/level_group.h"
#include "game/records/map_data.h"
#include "game/records/short_vector.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 definition = 0x80190000, keys = 0x80190100, bindings = 0x80192000, skip_action = 0x80192100,
              player = 0x80193000, player_character = 0x80193400, main_camera = 0x80194000,
              cut_camera = 0x80194400, handlers = 0x80195000, level = 0x80196000;

// Event handlers by the codes this test's table gives them.
const u32 event_handlers[] = {0x80046324, 0x80045e94, 0x80046038, 0x80045d14, 0x80046630};
enum { ev_level_state, ev_bind_player, ev_focus, ev_hold, ev_nothing };

// A session with a cutscene definition whose key stream the test writes, the
// neighbours recorded, a linear ease curve and a settling letterbox.
struct cutscene_session {
    game_machine m;
    call_recorder log;
    u32 next_key = keys;

    cutscene_session() {
        call<heap_init>(m.ctx, 0x80120000, 0x40000);
        for (game_object list : {object_list(m.ctx), dying_list(m.ctx)}) {
            list.set_prev(list.at);
            list.set_next(list.at);
        }
        log.watch_all({objects_suspend_all::address, objects_resume_all::address, state_counter_step::address,
                       character_hold::address, character_request_action::address, caption_init::address,
                       caption_end::address, caption_update::address, screen_fade_start::address,
                       camera_aim_mode_leave::address, camera_place::address, camera_snap::address,
                       camera_destroy::address, sound_listener_set::address, reverb_depth_set::address,
                       sound_play::address, music_restart::address, music_post_cmd16::address,
                       status_text_draw::address, player_apply_weapon_choice::address,
                       object_colour_update::address});
        log.watch(camera_find::address, main_camera);
        log.watch(camera_create::address, cut_camera);
        log.watch(letterbox_update::address, 0, [](guest_context& c) {  // two rows a frame toward the target
            s32 h = letterbox_height(c), t = letterbox_target(c);
            letterbox_height.set(c, (u16)(h + (t > h ? std::min(2, t - h) : -std::min(2, h - t))));
        });
        log.watch(ease_curve_step::address, 0, [](guest_context& c) {
            s64 total = (s64)(s32)c.a1() * 65536, steps = (s32)c.a2(), i = (s32)c.a3();
            c.v0() = (u32)(total * (i + 1) / steps - total * i / steps);  // 16.16
        });
        input_bindings.set(m.ctx, bindings);
        binding_table(m.ctx, bindings).set_action(10, skip_action);  // slot 10: confirm, the skip button
        player_object.set(m.ctx, player);
        game_object p(m.ctx, player);
        p.set_character(player_character);
        p.set_position(0, 40);
        p.set_position(1, -8);
        p.set_position(2, 640);
        for (u32 i = 0; i < 33; ++i) cutscene_event_table.set(m.ctx, i, 0x80046630);
        for (u32 i = 0; i < 5; ++i) cutscene_event_table.set(m.ctx, i, event_handlers[i]);
        cutscene_definition def(m.ctx, definition);
        def.set_camera_mode(0x801a0000);
        def.set_keys(keys);
        def.set_eye(0, 10);
        def.set_eye(1, 20);
        def.set_eye(2, 30);
        def.set_look_at(0, -5);
    }
    cutscene_definition def() { return cutscene_definition(m.ctx, definition); }
    cutscene_record record() { return cutscene_record(m.ctx, cutscene_current(m.ctx)); }
    cutscene_key key(u32 channel, s16 time, u32 code, std::initializer_list<u32> args = {}, u32 flags = 0) {
        cutscene_key k(m.ctx, next_key);
        k.set_channel(channel);
        k.set_flags(flags);
        k.set_time(time);
        k.set_size((s16)(16 + 4 * args.size()));
        k.set_code(code);
        u32 i = 0;
        for (u32 a : args) k.set_argument(i++, a);
        next_key += (u32)k.size();
        return k;
    }
    void motion(u32 channel, s16 time, s16 x, s16 y, s16 z, s16 angle) {
        key(channel, time, 0, {(u32)(u16)x | (u32)(u16)y << 16, (u32)(u16)z | (u32)(u16)angle << 16});
    }
    void end() { key(cutscene_end_channel, 0x7fff, 0); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) call<cutscene_update>(m.ctx);
    }
    void hold_skip(u32 latch) {
        input_action a(m.ctx, skip_action);
        a.set_state(input_action_held);
        a.set_latch(latch);
    }
};
}  // namespace

TEST(cutscene, request_runs_through_begin_sequence_and_the_ending_transition) {
    cutscene_session s;
    s.motion(0, 10, 110, 220, 330, 0);
    s.end();
    call<cutscene_init>(s.m.ctx);
    call<cutscene_start>(s.m.ctx, definition, 0);
    EXPECT_EQ(cutscene_request_count(s.m.ctx), 1);
    EXPECT_TRUE(game_progress(s.m.ctx).flags() & progress_bits::cutscene_pending);

    s.frames(1);  // created and begun at once
    cutscene_record r = s.record();
    ASSERT_NE(r.at, 0u);
    EXPECT_EQ(cutscene_request(s.m.ctx), 0u);
    EXPECT_EQ(r.main_camera(), main_camera);
    EXPECT_EQ(r.camera(), cut_camera);
    EXPECT_EQ(r.sound(), -1);
    EXPECT_EQ(r.channel(0).value(1), 20 << 16);
    EXPECT_EQ(r.channel(1).value(0), -5 << 16);
    EXPECT_EQ(letterbox_height(s.m.ctx), 240);
    EXPECT_EQ(letterbox_target(s.m.ctx), 136);
    EXPECT_TRUE(hud_flags(s.m.ctx) & hud_cutscene);
    EXPECT_EQ(s.log.to(character_hold::address).at(0).a1, 1u);
    EXPECT_EQ(s.log.to(objects_suspend_all::address).size(), 1u);
    EXPECT_EQ(s.log.to(camera_place::address).size(), 1u);  // the start points are placed
    EXPECT_EQ(camera_state(s.m.ctx, cut_camera).fixed_eye(2), 30);

    s.frames(10);  // ten frames from 10 to 110 in x, at 16.16
    EXPECT_EQ(r.time(), 10);
    EXPECT_EQ(r.channel(0).value(0), 110 << 16);
    EXPECT_EQ(r.channel(0).value(2), 330 << 16);
    EXPECT_EQ(camera_state(s.m.ctx, cut_camera).fixed_eye(1), 220);
    EXPECT_EQ(r.listener(0), 110);

    s.frames(1);  // no channel active: the letterbox opens
    EXPECT_TRUE(r.has(cutscene_bits::transition | cutscene_bits::transition_c));
    EXPECT_EQ(letterbox_target(s.m.ctx), 240);
    s.frames(51);  // (240 - 136) / 2 frames to open
    EXPECT_TRUE(s.log.to(caption_end::address).empty());
    s.frames(1);
    EXPECT_EQ(s.log.to(caption_end::address).size(), 1u);
    EXPECT_EQ(s.log.to(camera_destroy::address).at(0).a0, cut_camera);
    EXPECT_NE(cutscene_current(s.m.ctx), 0u);
    s.frames(1);  // freed on the frame after the end
    EXPECT_EQ(cutscene_current(s.m.ctx), 0u);
    EXPECT_EQ(cutscene_request_count(s.m.ctx), 0);
    EXPECT_FALSE(game_progress(s.m.ctx).flags() & progress_bits::cutscene_pending);
    EXPECT_FALSE(hud_flags(s.m.ctx) & hud_cutscene);
    EXPECT_TRUE(s.def().flags() & cutscene_bits::played);
    EXPECT_EQ(s.log.to(character_hold::address).at(1).a1, 0u);
    EXPECT_EQ(s.log.to(objects_resume_all::address).size(), 1u);
}

TEST(cutscene, skip_needs_thirty_frames_and_its_own_latch) {
    struct case_ { u32 latch; int held_from; int skipped_at; };
    const case_ cases[] = {{0, 5, 30}, {0, 40, 39}, {7, 5, -1}};
    for (auto c : cases) {
        cutscene_session s;
        s.motion(0, 100, 1, 1, 1, 0);
        s.end();
        call<cutscene_start>(s.m.ctx, definition, 0);
        int skipped = -1;
        for (int f = 0; f < 60 && skipped < 0; ++f) {
            if (f == c.held_from) s.hold_skip(c.latch);
            s.frames(1);
            if (s.record().has(cutscene_bits::finishing)) skipped = s.record().time() - 1;
        }
        EXPECT_EQ(skipped, c.skipped_at) << c.latch << " " << c.held_from;
        if (c.latch == 0) {
            EXPECT_EQ(input_action(s.m.ctx, skip_action).latch(), skip_latch);
        }
        if (skipped >= 0) {
            EXPECT_EQ(s.log.to(sound_play::address).at(0).a0, select_sound);
            EXPECT_TRUE(s.record().has(cutscene_bits::skipped | cutscene_bits::transition));
        }
    }
}

TEST(cutscene, deferred_begin_waits_for_the_fade) {
    cutscene_session s;
    s.def().set_flags(cutscene_bits::deferred_begin);
    s.motion(0, 50, 1, 1, 1, 0);
    s.end();
    call<cutscene_start>(s.m.ctx, definition, 0);
    screen_fade_record.set(s.m.ctx, 0x80197000);
    s.hold_skip(0);
    s.frames(40);
    EXPECT_EQ(s.log.to(screen_fade_start::address).at(0).a0, cutscene_fade_out);
    EXPECT_TRUE(s.log.to(camera_find::address).empty());
    EXPECT_EQ(input_action(s.m.ctx, skip_action).latch(), 0u);  // no skip check during the fade
    screen_fade_record.set(s.m.ctx, 0);
    s.frames(1);
    EXPECT_EQ(s.log.to(camera_find::address).size(), 1u);
    EXPECT_EQ(s.record().time(), 0);
    s.frames(1);
    EXPECT_EQ(s.record().time(), 1);
}

TEST(cutscene, events_of_one_time_run_in_order_and_codes_past_the_table_do_nothing) {
    cutscene_session s;
    s.key(15, 0, ev_level_state, {5, 0x11});
    s.key(15, 0, 40, {5, 0x99});
    s.key(15, 0, ev_level_state, {5, 0x22});
    s.key(15, 0, ev_bind_player, {0});
    s.key(15, 0, ev_focus, {0});
    s.motion(3, 4, 240, -8, 640, 0);  // the actor walks 200 units in x by time 4
    s.key(15, 2, ev_hold, {});        // the channels hold from time 2
    s.end();
    call<cutscene_start>(s.m.ctx, definition, 0);
    s.frames(1);
    EXPECT_EQ(level_state_table(s.m.ctx, 5), 0);
    s.frames(1);  // time 0: the events in stream order, then the actor's first step
    EXPECT_EQ(level_state_table(s.m.ctx, 5), 0x22);
    cutscene_record r = s.record();
    EXPECT_EQ(r.actors(0), player);
    EXPECT_EQ(r.focus(), player);
    EXPECT_TRUE(game_object(s.m.ctx, player).has_flags_b(flags_b_bits::never_culled));
    EXPECT_EQ(r.marked_actors(), 1u);
    EXPECT_EQ(game_object(s.m.ctx, player).position_x(), 90);
    EXPECT_EQ(camera_state(s.m.ctx, cut_camera).fixed_look_at(2), 640);  // looking at the focus
    s.frames(3);  // the hold comes at time 2; the current key still finishes
    EXPECT_TRUE(r.has(cutscene_bits::hold_motion));
    EXPECT_EQ(game_object(s.m.ctx, player).position_x(), 240);
    EXPECT_FALSE(r.has(cutscene_bits::transition));
    s.frames(1);  // nothing moves and no event is left: the sequence is over
    EXPECT_TRUE(r.has(cutscene_bits::transition));
}

TEST(cutscene, path_key_follows_the_level_curve_and_late_keys_are_passed_over) {
    cutscene_session s;
    // Level curve group 0 with item id 7 (total 0x10000 = one segment) over link 3.
    const u32 groups_at = level + 0x100, group_at = level + 0x200, item_at = level + 0x300, links_at = level + 0x400,
              vertices_at = level + 0x500, link_at = level + 0x600, points_at = level + 0x700;
    level_data_pointer.set(s.m.ctx, level);
    level_data(s.m.ctx, level).set_link_groups(groups_at);
    level_group_table(s.m.ctx, groups_at).set_groups(group_at);
    const link_group group(s.m.ctx, group_at);
    group.set_item_count(1);
    group.set_items(item_at);
    group.set_vertices(vertices_at);
    const curve_item item(s.m.ctx, item_at);
    item.set_id(7);
    item.set_total(1);  // one segment
    item.set_links(links_at);
    guest_write16(s.m.ctx, links_at, 3);  // the item's link ids: plain halfwords
    area_link(s.m.ctx, link_at).set_control_points(points_at);
    for (u32 i = 0; i < 4; ++i) {
        guest_write16(s.m.ctx, points_at + 2 * i, (u16)(3 - i));  // control points in reverse (plain halfwords)
        const short_vector v = table_entry<short_vector>(s.m.ctx, vertices_at, 3 - i);
        v.set_x((s16)(100 * i));
        v.set_y(-50);
    }
    s.log.watch(area_link_entry::address, link_at);
    s.motion(1, 0, 9, 9, 9, 0);  // due at once: passed over
    s.key(1, 4, 0, {7}, cutscene_key_path);
    s.end();
    call<cutscene_start>(s.m.ctx, definition, 0);
    s.frames(3);  // steps 1 and 2 of 4: t = 0x800
    cutscene_record r = s.record();
    EXPECT_EQ(s.log.to(area_link_entry::address).at(0).a0, 3u);
    EXPECT_EQ(r.channel(1).integer(0), 150);  // the cubic through 0, 100, 200, 300 at its middle
    EXPECT_EQ(r.channel(1).integer(1), -50);
    EXPECT_EQ(r.channel(1).value(0) & 0xffff, 0);
}

TEST(cutscene, shutdown_releases_actors_and_only_the_marking_slot_unmarks) {
    cutscene_session s;
    s.key(15, 0, ev_bind_player, {0});
    s.key(15, 0, ev_bind_player, {1});
    s.motion(0, 50, 1, 1, 1, 0);
    s.end();
    call<cutscene_start>(s.m.ctx, definition, 0);
    s.frames(2);
    cutscene_record r = s.record();
    EXPECT_EQ(r.actors(1), player);
    EXPECT_EQ(r.marked_actors(), 1u);  // slot 1 found the object already marked
    game_object p(s.m.ctx, player);
    call<cutscene_shutdown>(s.m.ctx);
    EXPECT_FALSE(p.has_flags_b(flags_b_bits::never_culled));
    EXPECT_EQ(cutscene_current(s.m.ctx), 0u);
    EXPECT_EQ(s.log.to(caption_end::address).size(), 1u);
    EXPECT_EQ(s.log.to(camera_destroy::address).size(), 1u);
    EXPECT_EQ(s.log.to(objects_resume_all::address).size(), 1u);
}

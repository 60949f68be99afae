/*
 * Drives the cutscene sequencer frame by frame over guest memory that each test writes itself. A
 * session lays out a definition, a player, cameras and a stream of timed keys, records the calls
 * into neighbouring code, then starts the cutscene and steps its update. Keys must be appended in
 * stream order and closed with the end key before the start. The first group of tests covers the
 * life of a cutscene, with its skip, fade, path and shutdown; the second uses an extended session
 * with the full handler table and checks rows of events by the memory and calls they leave.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/captions_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/camera_state.h"
#include "game/records/binding_table.h"
#include "game/records/behaviour_node.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/curve_item.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/level_group.h"
#include "game/records/map_data.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/stream_options.h"
#include "tests/game/main/call_recorder.h"

namespace {
// These fixed guest addresses lie above the heap the session sets up, which runs from 0x80120000
// to 0x80160000, so nothing allocated there can overlap the hand-written records.
constexpr u32 definition = 0x80190000, keys = 0x80190100, bindings = 0x80192000, skip_action = 0x80192100,
              player = 0x80193000, player_character = 0x80193400, main_camera = 0x80194000,
              cut_camera = 0x80194400, level = 0x80196000;

// Event handlers by the codes this test's table gives them.
const u32 event_handlers[] = {0x80046324, 0x80045e94, 0x80046038, 0x80045d14, 0x80046630};
// Each value is the index of its handler in the array above and also the code written into a key,
// because the session copies that array into the first five table entries. The two lists must keep
// the same order.
enum { ev_level_state, ev_bind_player, ev_focus, ev_hold, ev_nothing };

// A session with a cutscene definition whose key stream the test writes, the
// neighbours recorded, a linear ease curve and a settling letterbox.
struct cutscene_session {
    game_machine m;
    call_recorder log;
    // Write position in the key stream. It moves on by the size of each key, so the keys lie back
    // to back as the sequencer walks them.
    u32 next_key = keys;

    cutscene_session() {
        call<heap_init>(m.ctx, 0x80120000, 0x40000);
        for (game_object list : {object_list(m.ctx), dying_list(m.ctx)}) {
            // A list head that points to itself both ways is an empty circular list, so code that
            // walks the object lists stops at once.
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
        // Finding and creating a camera answer with different addresses, so a test can tell the
        // game's own camera from the one the cutscene makes and later destroys.
        log.watch(camera_find::address, main_camera);
        log.watch(camera_create::address, cut_camera);
        log.watch(letterbox_update::address, 0, [](guest_context& c) {  // two rows a frame toward the target
            // The step is cut to the distance left, so the height lands on the target exactly and
            // never swings past it. From 136 to 240 this takes 104 / 2 = 52 updates.
            s32 h = letterbox(c).height(), t = letterbox(c).target();
            letterbox(c).set_height((u16)(h + (t > h ? std::min(2, t - h) : -std::min(2, h - t))));
        });
        log.watch(ease_curve_step::address, 0, [](guest_context& c) {
            // Each step is the difference between two rounded running totals, so the steps add up
            // to the exact total whatever the rounding. A total of 1 in 3 steps gives 21845, 21845
            // and 21846, together 65536. The 64-bit type keeps the product of total and step index
            // from overflowing.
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
        // All 33 entries first get the handler that does nothing, then the first five are
        // replaced. Codes 5 to 32 are therefore harmless in the tests that use this table.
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
    // Looks up the current record on each call, so it follows the record being created or freed. A
    // test that needs the record over several frames keeps the returned view, which stays at the
    // same address.
    cutscene_record record() { return cutscene_record(m.ctx, cutscene_current(m.ctx)); }
    // Appends one key and returns a view of it. The size covers a 16-byte header and one word per
    // argument, so a key with two arguments takes 24 bytes and the next key starts right after it.
    cutscene_key key(u32 channel, s16 time, u32 code, const std::vector<u32>& args = {}, u32 flags = 0) {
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
        // Four signed halfwords travel in two argument words. The cast through u16 stops a
        // negative value from spreading its sign over its neighbour: x = 240 and y = -8 pack to
        // 0xfff800f0.
        key(channel, time, 0, {(u32)(u16)x | (u32)(u16)y << 16, (u32)(u16)z | (u32)(u16)angle << 16});
    }
    // Closes the stream and must be the last key written. Its time is the largest a signed
    // halfword can hold, so it sorts after all the real keys.
    void end() { key(cutscene_end_channel, 0x7fff, 0); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) call<cutscene_update>(m.ctx);
    }
    // Presents the skip button as held. A latch of 0 means that no one has claimed the press;
    // another value stands for a press that already belongs to something else.
    void hold_skip(u32 latch) {
        input_action a(m.ctx, skip_action);
        a.set_state(input_action_held);
        a.set_latch(latch);
    }
};
}  // namespace

// Walks one cutscene from request to release. The order matters: starting only queues the request,
// the next update creates and begins the record, the keys then play, the letterbox opens, and the
// record is freed one frame after the ending.
TEST(cutscene, request_runs_through_begin_sequence_and_the_ending_transition) {
    cutscene_session s;
    s.motion(0, 10, 110, 220, 330, 0);
    s.end();
    call<cutscene_init>(s.m.ctx);
    call<cutscene_start>(s.m.ctx, definition, 0);
    // Nothing but the request exists at this point; the record and cameras appear with the first
    // update.
    EXPECT_EQ(cutscene_request_count(s.m.ctx), 1);
    EXPECT_TRUE(game_progress(s.m.ctx).flags() & progress_bits::cutscene_pending);

    s.frames(1);  // created and begun at once
    cutscene_record r = s.record();
    ASSERT_NE(r.at, 0u);
    EXPECT_EQ(cutscene_request(s.m.ctx), 0u);
    EXPECT_EQ(r.main_camera(), main_camera);
    EXPECT_EQ(r.camera(), cut_camera);
    EXPECT_EQ(r.sound(), -1);
    // Channel 0 carries the eye and channel 1 the look-at point, both loaded from the definition
    // as 16.16 values.
    EXPECT_EQ(r.channel(0).value(1), 20 << 16);
    EXPECT_EQ(r.channel(1).value(0), -5 << 16);
    EXPECT_EQ(letterbox(s.m.ctx).height(), 240);
    EXPECT_EQ(letterbox(s.m.ctx).target(), 136);
    EXPECT_TRUE(hud_flags(s.m.ctx) & hud_cutscene);
    EXPECT_EQ(s.log.to(character_hold::address).at(0).a1, 1u);
    EXPECT_EQ(s.log.to(objects_suspend_all::address).size(), 1u);
    EXPECT_EQ(s.log.to(camera_place::address).size(), 1u);  // the start points are placed
    EXPECT_EQ(camera_state(s.m.ctx, cut_camera).fixed_eye(2), 30);

    s.frames(10);  // ten frames from 10 to 110 in x, at 16.16
    EXPECT_EQ(r.time(), 10);
    // The eye covers 100 units in 10 steps of 10, starting at the definition's 10, and ends
    // exactly on the key's 110. In z it goes from 30 to 330 in the same way.
    EXPECT_EQ(r.channel(0).value(0), 110 << 16);
    EXPECT_EQ(r.channel(0).value(2), 330 << 16);
    EXPECT_EQ(camera_state(s.m.ctx, cut_camera).fixed_eye(1), 220);
    // The sound listener moves along with the eye.
    EXPECT_EQ(r.listener(0), 110);

    s.frames(1);  // no channel active: the letterbox opens
    EXPECT_TRUE(r.has(cutscene_bits::transition | cutscene_bits::transition_c));
    EXPECT_EQ(letterbox(s.m.ctx).target(), 240);
    s.frames(51);  // (240 - 136) / 2 frames to open
    EXPECT_TRUE(s.log.to(caption_end::address).empty());
    s.frames(1);
    EXPECT_EQ(s.log.to(caption_end::address).size(), 1u);
    EXPECT_EQ(s.log.to(camera_destroy::address).at(0).a0, cut_camera);
    // The ending has run, yet the record is still there for one more update. Code that reads it
    // within the ending frame relies on this.
    EXPECT_NE(cutscene_current(s.m.ctx), 0u);
    s.frames(1);  // freed on the frame after the end
    EXPECT_EQ(cutscene_current(s.m.ctx), 0u);
    EXPECT_EQ(cutscene_request_count(s.m.ctx), 0);
    EXPECT_FALSE(game_progress(s.m.ctx).flags() & progress_bits::cutscene_pending);
    EXPECT_FALSE(hud_flags(s.m.ctx) & hud_cutscene);
    // The played mark is written to the definition, which outlives the freed record.
    EXPECT_TRUE(s.def().flags() & cutscene_bits::played);
    // The second hold call passes 0 and so undoes the 1 passed when the cutscene began.
    EXPECT_EQ(s.log.to(character_hold::address).at(1).a1, 0u);
    EXPECT_EQ(s.log.to(objects_resume_all::address).size(), 1u);
}

TEST(cutscene, skip_needs_thirty_frames_and_its_own_latch) {
    struct case_ { u32 latch; int held_from; int skipped_at; };
    // A press from frame 5 must wait until time 30, while a press that starts at frame 40 works at
    // once, so the thirty frames count from the start of the cutscene and not from the press. A
    // foreign latch of 7 blocks the skip for the whole run.
    const case_ cases[] = {{0, 5, 30}, {0, 40, 39}, {7, 5, -1}};
    for (auto c : cases) {
        cutscene_session s;
        // The motion lasts to time 100, beyond the 60 frames tried, so the cutscene can't finish
        // by itself and be mistaken for a skip.
        s.motion(0, 100, 1, 1, 1, 0);
        s.end();
        call<cutscene_start>(s.m.ctx, definition, 0);
        int skipped = -1;
        for (int f = 0; f < 60 && skipped < 0; ++f) {
            if (f == c.held_from) s.hold_skip(c.latch);
            s.frames(1);
            // The time has already moved on when the update returns, so one is taken off to get
            // the time at which the skip was accepted. With the press at loop frame 40 the record
            // reads 40, which gives 39.
            if (s.record().has(cutscene_bits::finishing)) skipped = s.record().time() - 1;
        }
        EXPECT_EQ(skipped, c.skipped_at) << c.latch << " " << c.held_from;
        if (c.latch == 0) {
            // The press is claimed with the cutscene's own latch, in both cases that started
            // unclaimed.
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
    letterbox(s.m.ctx).set_active(1);  // left on by an earlier scene
    call<cutscene_start>(s.m.ctx, definition, 0);
    // A nonzero fade record means that a fade is still in progress, and the begin waits for as
    // long as it is set.
    screen_fade_record.set(s.m.ctx, 0x80197000);
    s.hold_skip(0);
    // Forty frames with the button held are more than the thirty a skip needs, so the untouched
    // latch below shows that the check did not run, and not merely that it was too early.
    s.frames(40);
    EXPECT_EQ(s.log.to(screen_fade_start::address).at(0).a0, cutscene_fade_out);
    EXPECT_EQ(letterbox(s.m.ctx).active(), 0u);  // the record is made with the bars off until the begin
    EXPECT_TRUE(s.log.to(camera_find::address).empty());
    EXPECT_EQ(input_action(s.m.ctx, skip_action).latch(), 0u);  // no skip check during the fade
    screen_fade_record.set(s.m.ctx, 0);
    s.frames(1);
    EXPECT_EQ(s.log.to(camera_find::address).size(), 1u);
    // The frame that begins the cutscene doesn't advance its time; counting starts with the next
    // one.
    EXPECT_EQ(s.record().time(), 0);
    s.frames(1);
    EXPECT_EQ(s.record().time(), 1);
}

// Several events share time 0 and build on each other: the later level state must overwrite the
// earlier one, and the focus needs the actor bound just before it. Code 40 lies past the 33 table
// entries, so its 0x99 must not show up.
TEST(cutscene, events_of_one_time_run_in_order_and_codes_past_the_table_do_nothing) {
    cutscene_session s;
    s.key(15, 0, ev_level_state, {5, 0x11});
    s.key(15, 0, 40, {5, 0x99});
    s.key(15, 0, ev_level_state, {5, 0x22});
    s.key(15, 0, ev_bind_player, {0});
    s.key(15, 0, ev_focus, {0});
    // Channel 3 moves the object in actor slot 0. Its y and z repeat the player's own position, so
    // only x changes, from 40 to 240 in four steps of 50.
    s.motion(3, 4, 240, -8, 640, 0);  // the actor walks 200 units in x by time 4
    s.key(15, 2, ev_hold, {});        // the channels hold from time 2
    s.end();
    call<cutscene_start>(s.m.ctx, definition, 0);
    s.frames(1);
    // The frame that creates and begins the cutscene runs no events yet.
    EXPECT_EQ(level_state_table(s.m.ctx, 5), 0);
    s.frames(1);  // time 0: the events in stream order, then the actor's first step
    EXPECT_EQ(level_state_table(s.m.ctx, 5), 0x22);
    cutscene_record r = s.record();
    EXPECT_EQ(r.actors(0), player);
    EXPECT_EQ(r.focus(), player);
    EXPECT_TRUE(game_object(s.m.ctx, player).has_flags_b(flags_b_bits::never_culled));
    // One bit per actor slot; bit 0 says that slot 0 set the object's mark and so has to clear it
    // again.
    EXPECT_EQ(r.marked_actors(), 1u);
    // One step of 50 from 40. The motion must start after the binding at the same time, because
    // binding is what loads the object's position into the channel.
    EXPECT_EQ(game_object(s.m.ctx, player).position_x(), 90);
    EXPECT_EQ(camera_state(s.m.ctx, cut_camera).fixed_look_at(2), 640);  // looking at the focus
    // Three more steps of 50 take x from 90 to 240 although the hold arrives on the way, since a
    // hold only keeps further keys from starting.
    s.frames(3);  // the hold comes at time 2; the current key still finishes
    EXPECT_TRUE(r.has(cutscene_bits::hold_motion));
    EXPECT_EQ(game_object(s.m.ctx, player).position_x(), 240);
    EXPECT_FALSE(r.has(cutscene_bits::transition));
    s.frames(1);  // nothing moves and no event is left: the sequence is over
    EXPECT_TRUE(r.has(cutscene_bits::transition));
}

// Builds the smallest level data a path key can use: a group with one item, the item's one link,
// the link's four point indices and the vertices they name. The key holds only the item id, so
// each of these lookups has to work for the expected point to come out.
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
    area_link(s.m.ctx, link_at).set_vertices(points_at);
    for (u32 i = 0; i < 4; ++i) {
        // The indices are stored as 3, 2, 1, 0 and the vertices are placed to match, so the curve
        // still runs through x = 0, 100, 200, 300. Code that read the vertices directly, without
        // the indices, would run it backwards.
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
    // The first frame only creates the cutscene, so two of the four steps have been made, which is
    // half way along the curve.
    s.frames(3);  // steps 1 and 2 of 4: t = 0x800
    cutscene_record r = s.record();
    EXPECT_EQ(s.log.to(area_link_entry::address).at(0).a0, 3u);
    // With evenly spaced points the middle of the curve lies midway between 0 and 300, hence 150.
    // In y all four points are -50, so the curve stays there.
    EXPECT_EQ(r.channel(1).integer(0), 150);  // the cubic through 0, 100, 200, 300 at its middle
    EXPECT_EQ(r.channel(1).integer(1), -50);
    // A path position is a whole number of units, with the fraction half of the 16.16 value left
    // at zero.
    EXPECT_EQ(r.channel(1).value(0) & 0xffff, 0);
}

// Puts the same object in two actor slots. Slot 0 sets the never-culled mark, slot 1 finds it set
// and records nothing, so the mark is cleared on behalf of slot 0 alone when shutdown lets both
// go.
TEST(cutscene, shutdown_releases_actors_and_only_the_marking_slot_unmarks) {
    cutscene_session s;
    s.key(15, 0, ev_bind_player, {0});
    s.key(15, 0, ev_bind_player, {1});
    // Keeps the sequence running to time 50, so the shutdown interrupts a cutscene that is still
    // in progress.
    s.motion(0, 50, 1, 1, 1, 0);
    s.end();
    call<cutscene_start>(s.m.ctx, definition, 0);
    s.frames(2);
    cutscene_record r = s.record();
    EXPECT_EQ(r.actors(1), player);
    EXPECT_EQ(r.marked_actors(), 1u);  // slot 1 found the object already marked
    game_object p(s.m.ctx, player);
    // Shutdown cleans up within the call: it ends the captions, destroys the camera, resumes the
    // objects and clears the current record, with no letterbox transition and no extra frame in
    // between.
    call<cutscene_shutdown>(s.m.ctx);
    EXPECT_FALSE(p.has_flags_b(flags_b_bits::never_culled));
    EXPECT_EQ(cutscene_current(s.m.ctx), 0u);
    EXPECT_EQ(s.log.to(caption_end::address).size(), 1u);
    EXPECT_EQ(s.log.to(camera_destroy::address).size(), 1u);
    EXPECT_EQ(s.log.to(objects_resume_all::address).size(), 1u);
}

// The event channel's handlers, by family. Each table row is a short stream
// of events at time 0 and what they leave in guest memory or hand on.
namespace {
namespace ev {
// Guest addresses of the event handlers, named so that the rows below can choose a handler without
// knowing its code. The five handlers used by the earlier tests appear here with the same
// addresses.
constexpr u32 hold = 0x80045d14, call_1 = 0x80045d30, call_2 = 0x80045d4c, place_channel = 0x80045d6c,
              set_channel = 0x80045df0, spawn = 0x80045e2c, bind_player = 0x80045e94, bind_lookup = 0x80045ec8,
              release = 0x80045f98, focus = 0x80046038, push_behaviour = 0x8004606c, actor_events = 0x800460e4,
              actor_animation = 0x8004610c, actor_both = 0x80046134, walk_target = 0x80046168,
              walk_point = 0x800461f4, angles = 0x80046280, send_message = 0x800462c0, class_message = 0x800462dc,
              level_state = 0x80046324, caption = 0x80046340, sound = 0x80046354, sound_at = 0x80046364,
              held_sound = 0x800463ac, held_sound_stop = 0x800463e4, wait_signal = 0x80046410,
              frame = 0x80046448, music_request = 0x800464dc, music_now = 0x8004651c, wait_stream = 0x800465b4,
              voice = 0x800465e4, slot_clear = 0x8004661c, nothing = 0x80046630;
}
// Every handler once; the codes run backwards through this list so that only
// the game's table decides which handler a code selects.
const u32 all_handlers[33] = {
    ev::hold, ev::call_1, ev::call_2, ev::place_channel, ev::set_channel, ev::spawn, ev::bind_player,
    ev::bind_lookup, ev::release, ev::focus, ev::push_behaviour, ev::actor_events, ev::actor_animation,
    ev::actor_both, ev::walk_target, ev::walk_point, ev::angles, ev::send_message, ev::class_message,
    ev::level_state, ev::caption, ev::sound, ev::sound_at, ev::held_sound, ev::held_sound_stop,
    ev::wait_signal, ev::frame, ev::music_request, ev::music_now, ev::wait_stream, ev::voice, ev::slot_clear,
    ev::nothing};

constexpr u32 frame_at = 0x80197800, spawned = 0x80198000, found = 0x80198400, found_entity = 0x80198800,
              found_class = 0x80198a00, found_motion = 0x80198c00, player_motion = 0x80193800,
              options_at = 0x80197c00, level_routine = 0x801b0000, level_routine_b = 0x801b0100,
              class_handler = 0x801b0200, caption_at = 0x801c0000;
constexpr s32 frame_offset[3] = {1000, 2000, 3000};  // the frame source's translation
// The id that the lookup and message events pass on; the recorded calls must show it unchanged.
constexpr u32 found_id = 0x2a5;
// The record's address is known only after a run, so the expected calls carry this marker, which
// is exchanged for the real address before comparing. It must differ from all ordinary arguments
// in the rows.
constexpr u32 the_record_sound = 0xdead0920;  // stands for the address of the record's sound word
constexpr u32 handle = 0x33;                  // what sound_play answers

// One event of a row. It names the handler's address, and run() turns that into the code the table
// gives it.
struct event {
    u32 handler;
    std::vector<u32> args;
};
// One recorded call. The default comparison also compares the number of arguments, which is why
// calls_like() first trims a recorded call to the length the row lists.
struct seen_call {
    u32 address;
    std::vector<u32> args;
    bool operator==(const seen_call&) const = default;
};

// A cutscene placed by a frame source (no turn, moved by frame_offset), the
// player with a motion record, an object for spawns and one for lookups, and
// the neighbours the handlers call recorded.
struct event_session : cutscene_session {
    // Read when the hooked call happens, not when the hook is set, so a row can change them after
    // construction but before run(). Zero stands for a spawn or lookup that yields no object.
    u32 spawn_result = spawned, lookup_result = found;
    std::vector<seen_call> seen;

    event_session() {
        // Fills the table backwards: the first handler in the list gets code 32 and the last gets
        // code 0. code_of() applies the same 32 - i and must change together with this line.
        for (u32 i = 0; i < 33; ++i) cutscene_event_table.set(m.ctx, 32 - i, all_handlers[i]);
        const gte_matrix f(m.ctx, frame_at);
        // Elements 0, 4 and 8 form the diagonal, and 4096 is one in this fixed-point format, so
        // the frame source doesn't turn anything and only its translation shows in the results.
        for (u32 i = 0; i < 9; ++i) f.set_m(i, (s16)(i % 4 == 0 ? 4096 : 0));
        for (u32 i = 0; i < 3; ++i) f.set_t(i, frame_offset[i]);

        game_object p(m.ctx, player);
        p.set_motion(player_motion);
        // The player has no entity record here, so its yaw comes from the motion record: -256 <<
        // 16 is the 0xff000000 the binding rows expect.
        motion_record(m.ctx, player_motion).set_angle(1, -256);
        const s32 spawned_at[3] = {7, 8, 9}, found_at[3] = {11, 12, 13};
        game_object sp(m.ctx, spawned), fo(m.ctx, found);
        for (u32 i = 0; i < 3; ++i) {
            sp.set_position(i, spawned_at[i]);
            fo.set_position(i, found_at[i]);
        }
        fo.set_entity(found_entity);
        fo.set_class_desc(found_class);
        fo.set_motion(found_motion);
        const s16 quarter_turn[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};  // x' = z, z' = -x
        for (u32 i = 0; i < 9; ++i) fo.set_rotation(i, quarter_turn[i]);
        // The entity's angle is in coarser units than the channel's. Binding multiplies it by 16,
        // so 0xf3 becomes 0xf30 and appears as 0x0f300000 in 16.16.
        entity_record(m.ctx, found_entity).set_angle(1, 0xf3);
        class_descriptor(m.ctx, found_class).set_message_handler(class_handler);

        stream_options_pointer.set(m.ctx, options_at);
        stream_options(m.ctx, options_at).set_music_level(100);
        music_volume.set(m.ctx, 2048);  // half: the volume step gives 50
        game_flow(m.ctx).set_music_request(-1);
        // The track that a music event falls back on when it is given -1; 12 is the 0x0c in the
        // expected 0x800c.
        game_flow(m.ctx).set_music_last(12);

        for (u32 a : {level_routine, level_routine_b, class_handler, object_send_message::address,
                      caption_start::address, sound_stop::address, music_track_play::address,
                      music_volume_set::address, voice_clip_play::address, music_post_cmd15::address,
                      object_post_delete::address})
            log.watch(a, 0, [this, a](guest_context& c) {
                // Keeps six arguments, four from registers and the fifth and sixth from the stack
                // at 16 and 20 bytes, where the MIPS calling convention puts them. Unused ones
                // hold leftovers, so a row lists only those that count.
                seen.push_back({a, {c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16),
                                    guest_read32(c, c.sp() + 20)}});
            });
        // sound_play: its five arguments and, for a position, the point there.
        log.watch(sound_play::address, handle, [this](guest_context& c) {
            seen_call call{sound_play::address, {c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)}};
            // The third argument points to the position, or is zero for a sound without one. The
            // point is read during the call, because its memory is shared scratch space that a
            // later event may overwrite.
            if (c.a2() != 0)
                for (u32 i = 0; i < 3; ++i) call.args.push_back(guest_read32(c, c.a2() + 4 * i));
            seen.push_back(call);
        });
        log.watch(spawn_template_set::address, 0, [this](guest_context& c) {  // the point as its low halves
            // Only the three coordinates are masked. The other arguments are kept whole, so the
            // rows also check that the handler itself has cut them down.
            seen.push_back({spawn_template_set::address,
                            {c.a0(), c.a1(), c.a2() & 0xffff, c.a3() & 0xffff, guest_read32(c, c.sp() + 16) & 0xffff,
                             guest_read32(c, c.sp() + 20)}});
        });
        log.watch(object_spawn_from_template::address, 0, [this](guest_context& c) {
            seen.push_back({object_spawn_from_template::address, {c.a0()}});
            c.v0() = spawn_result;
        });
        log.watch(object_lookup::address, 0, [this](guest_context& c) {
            seen.push_back({object_lookup::address, {c.a0(), c.a1()}});
            c.v0() = lookup_result;
        });
    }
    // Gives the code under which the table holds a handler; level_state stands at index 19, so its
    // code is 13. An address not in the list gives 99, which lies past the table and would run
    // nothing.
    static u32 code_of(u32 handler) {
        for (u32 i = 0; i < 33; ++i)
            if (all_handlers[i] == handler) return 32 - i;
        return 99;
    }
    // Runs the events at time 0; an idle event at time 50 keeps the sequence going.
    cutscene_record run(const std::vector<event>& events) {
        // All events go on channel 15 at time 0 and therefore run in the order given, after keys a
        // test has already appended by itself. Because the end key is written here, a session can
        // run only once.
        for (const event& e : events) key(15, 0, code_of(e.handler), e.args);
        key(15, 50, code_of(ev::nothing));
        end();
        call<cutscene_start>(m.ctx, definition, frame_at);
        frames(2);  // created and begun, then time 0
        return record();
    }
    // The calls seen, the first `n` arguments of each (`n` from the expected list).
    std::vector<seen_call> calls_like(const std::vector<seen_call>& expected) const {
        std::vector<seen_call> out;
        for (size_t i = 0; i < seen.size(); ++i) {
            seen_call c = seen[i];
            // Trims only calls that match the expected one at the same place. A different or extra
            // call keeps all its arguments and stays in the list, so it still makes the comparison
            // fail and shows in the message.
            if (i < expected.size() && expected[i].address == c.address) c.args.resize(expected[i].args.size());
            out.push_back(c);
        }
        return out;
    }
};
}  // namespace

TEST(cutscene_events, actor_events_bind_mark_and_release_the_slot_object) {
    struct row {
        const char* what;
        std::vector<event> events;
        u32 spawn_result, lookup_result, subject, subject_flags_b;  // the subject: the object the row binds
        u32 slot_object;                // actor slot 2 afterwards
        s32 angle;                      // channel 5 (slot 2) angle, 16.16
        s16 x, y, z;                    // channel 5 integer position
        // A bit mask by slot, so slot 2 gives 1 << 2. The bit is set only if this slot put the
        // mark on the object, and it decides whether a release takes the mark off.
        u32 marked;                     // record +916
        bool subject_marked;            // the subject's flags B bit 1 afterwards
        std::vector<seen_call> calls;   // spawn, lookup and delete calls
    };
    // The slot comes first, then the template words, the point and the angle. The frame moves the
    // point: -1100 + 1000 = -100, 200 + 2000 = 2200 and -3300 + 3000 = -300. High bits are dropped
    // on the way, so 0x30012 becomes 0x12, 0x1a7 becomes 0xa7 and 0x10345 becomes 0x345.
    const u32 spawn_args[] = {2, 0x30012, 0x1a7, (u32)-1100, 200, (u32)-3300, 0x10345};
    const seen_call spawn_call{spawn_template_set::address,
                               {0x12, 0xa7, (u16)-100, 2200, (u16)-300, 0x345}};  // placed by the frame
    const seen_call spawn_made{object_spawn_from_template::address, {0}};
    const seen_call lookup_call{object_lookup::address, {found_id, 28}};
    const s32 player_angle = (s32)0xff000000;  // yaw -256 << 16
    // A release empties the slot but leaves the channel's last position and angle, removes the
    // mark only if this slot set it, and posts a deletion for an object already flagged as killed.
    // The slot-clear event just empties the slot, so both the mark and its bit stay. A spawn or
    // lookup without a result leaves the slot and channel at zero.
    const row rows[] = {
        {"spawn", {{ev::spawn, {spawn_args, spawn_args + 7}}}, spawned, 0, spawned, 0,
         spawned, 0x03450000, 7, 8, 9, 1u << 2, true, {spawn_call, spawn_made}},
        {"spawn making nothing", {{ev::spawn, {spawn_args, spawn_args + 7}}}, 0, 0, spawned, 0,
         0, 0, 0, 0, 0, 0, false, {spawn_call, spawn_made}},
        {"player", {{ev::bind_player, {2}}}, 0, 0, player, 0,
         player, player_angle, 40, -8, 640, 1u << 2, true, {}},
        {"lookup", {{ev::bind_lookup, {2, found_id}}}, 0, found, found, 0,
         found, 0x0f300000, 11, 12, 13, 1u << 2, true, {lookup_call}},
        {"lookup finding nothing", {{ev::bind_lookup, {2, found_id}}}, 0, 0, found, 0,
         0, 0, 0, 0, 0, 0, false, {lookup_call}},
        {"object marked by another", {{ev::bind_lookup, {2, found_id}}}, 0, found, found, flags_b_bits::never_culled,
         found, 0x0f300000, 11, 12, 13, 0, true, {lookup_call}},
        {"release", {{ev::bind_player, {2}}, {ev::release, {2}}}, 0, 0, player, 0,
         0, player_angle, 40, -8, 640, 0, false, {}},
        {"release of a killed actor", {{ev::bind_lookup, {2, found_id}}, {ev::release, {2}}}, 0, found, found,
         flags_b_bits::killed, 0, 0x0f300000, 11, 12, 13, 0, false,
         {lookup_call, {object_post_delete::address, {found, 1}}}},
        {"release of an actor another marked", {{ev::bind_lookup, {2, found_id}}, {ev::release, {2}}}, 0, found,
         found, flags_b_bits::never_culled, 0, 0x0f300000, 11, 12, 13, 0, true, {lookup_call}},
        {"slot cleared without release", {{ev::bind_player, {2}}, {ev::slot_clear, {2}}}, 0, 0, player, 0,
         0, player_angle, 40, -8, 640, 1u << 2, true, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        // Each row gets a session of its own, since the events change guest memory that the next
        // row would otherwise inherit.
        event_session s;
        s.spawn_result = c.spawn_result;
        s.lookup_result = c.lookup_result;
        game_object subject(s.m.ctx, c.subject);
        // Set before the run, because binding looks at these flags to decide whether the slot has
        // to mark the object.
        subject.set_flags_b(c.subject_flags_b);
        cutscene_record r = s.run(c.events);
        EXPECT_EQ(r.actors(2), c.slot_object);
        // Actor slots start at channel 3, so slot 2 is moved by channel 5.
        const cutscene_channel ch = r.channel(5);
        EXPECT_EQ(ch.value(3), c.angle);
        EXPECT_EQ(ch.value(0), c.x * 65536);
        EXPECT_EQ(ch.value(1), c.y * 65536);
        EXPECT_EQ(ch.value(2), c.z * 65536);
        EXPECT_EQ(r.marked_actors(), c.marked);
        EXPECT_EQ(subject.has_flags_b(flags_b_bits::never_culled), c.subject_marked);
        EXPECT_EQ(s.calls_like(c.calls), c.calls);
    }
}

// The two walk events write only if the actor's class has motion type 2, 3 or 5. The rows also try
// neighbouring types, which must leave all values alone. The angle event has no such condition and
// works with type 1.
TEST(cutscene_events, walker_events_set_the_motion_record_only_for_walking_motion_types) {
    struct row {
        const char* what;
        u8 motion_type;
        event e;
        s32 target[3];  // motion +68
        s16 point[3];   // motion +60
        s16 angle[3];   // motion +24
    };
    // The world point includes the frame's translation: 69000 + 1000, -2005 + 2000 and 123 + 3000.
    // The large x tells the two events apart: the 32-bit target keeps 70000, while the 16-bit
    // point wraps to 70000 - 65536 = 4464.
    const std::vector<u32> point_args = {1, 69000, (u32)-2005, 123};  // (70000, -5, 3123) in the world
    // The angle event keeps the low halfword of each word as a signed number, so 0xfff0 becomes
    // -16 and 0x10005 becomes 5.
    const row rows[] = {
        {"target, type 2", 2, {ev::walk_target, point_args}, {70000, -5, 3123}, {6, 6, 6}, {7, 7, 7}},
        {"target, type 3", 3, {ev::walk_target, point_args}, {70000, -5, 3123}, {6, 6, 6}, {7, 7, 7}},
        {"target, type 5", 5, {ev::walk_target, point_args}, {70000, -5, 3123}, {6, 6, 6}, {7, 7, 7}},
        {"target, type 1", 1, {ev::walk_target, point_args}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}},
        {"target, type 4", 4, {ev::walk_target, point_args}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}},
        {"point, type 2", 2, {ev::walk_point, point_args}, {5, 5, 5}, {(s16)70000, -5, 3123}, {7, 7, 7}},
        {"point, type 3", 3, {ev::walk_point, point_args}, {5, 5, 5}, {(s16)70000, -5, 3123}, {7, 7, 7}},
        {"point, type 5", 5, {ev::walk_point, point_args}, {5, 5, 5}, {(s16)70000, -5, 3123}, {7, 7, 7}},
        {"point, type 4", 4, {ev::walk_point, point_args}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}},
        {"angles", 1, {ev::angles, {1, 0x1234, 0xfff0, 0x10005}}, {5, 5, 5}, {6, 6, 6}, {0x1234, -16, 5}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        event_session s;
        class_descriptor(s.m.ctx, found_class).set_motion_type(c.motion_type);
        const motion_record mr(s.m.ctx, found_motion);
        // Different start values for the three fields show which one an event wrote, and that the
        // other two kept theirs.
        for (u32 i = 0; i < 3; ++i) {
            mr.set_walk_target(i, 5);
            mr.set_walk_point(i, 6);
            mr.set_angle(i, 7);
        }
        mr.set_alternate_yaw(9);  // just past the three angles
        // The actor must be bound to slot 1 first, because the walk and angle events find their
        // object through that slot.
        s.run({{ev::bind_lookup, {1, found_id}}, c.e});
        EXPECT_EQ(mr.alternate_yaw(), 9);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(mr.walk_target(i), c.target[i]) << i;
            EXPECT_EQ(mr.walk_point(i), c.point[i]) << i;
            EXPECT_EQ(mr.angle(i), c.angle[i]) << i;
        }
    }
}

// The push event puts a cutscene behaviour on the actor, and the later events change the data of
// that same node. Pushing again adds no second node but resets the data.
TEST(cutscene_events, behaviour_events_push_the_actor_behaviour_and_fill_its_data) {
    struct row {
        const char* what;
        std::vector<event> events;
        // An animation of 0xffff means that none is requested, which is the state right after a
        // push.
        u32 animation, event_bits;
        s32 timer;          // the node's timer
        u16 anim_request;   // the object's animation request (+124)
    };
    const event push{ev::push_behaviour, {1}};
    // A release hands a waiting animation to the object, sets the data back to 0xffff, and changes
    // the node's timer from -1 to 1 so that the behaviour runs out by itself. The node is
    // therefore still on the object when the checks read it.
    const row rows[] = {
        {"pushed", {push}, 0xffff, 0, -1, 0},
        {"motion events", {push, {ev::actor_events, {1, 0x218}}}, 0xffff, 0x218, -1, 0},
        {"animation", {push, {ev::actor_animation, {1, 17}}}, 17, 0, -1, 0},
        {"both", {push, {ev::actor_both, {1, 0x200, 23}}}, 23, 0x200, -1, 0},
        {"pushed again", {push, {ev::actor_both, {1, 0x200, 23}}, push}, 0xffff, 0, -1, 0},
        {"released: the animation goes to the object and the node ends",
         {push, {ev::actor_animation, {1, 17}}, {ev::release, {1}}}, 0xffff, 0, 1, 17},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        event_session s;
        // Every row needs an object in slot 1, so the binding is put in front of the row's own
        // events.
        std::vector<event> events = {{ev::bind_lookup, {1, found_id}}};
        events.insert(events.end(), c.events.begin(), c.events.end());
        s.run(events);
        // Read from the object after the run. The assertion stops the row here if no behaviour was
        // pushed, before the fields of a node at address zero are read.
        const behaviour_node node(s.m.ctx, game_object(s.m.ctx, found).behaviour_top());
        ASSERT_NE(node.at, 0u);
        EXPECT_EQ(node.next(), 0xffffffffu);  // the only node
        EXPECT_EQ(node.update_handler(), cutscene_actor_behaviour::address);
        EXPECT_EQ(node.draw_handler(), 0x80032328u);
        EXPECT_EQ(node.exit_handler(), 0u);
        EXPECT_EQ(node.timer(), c.timer);
        EXPECT_EQ(node.tag(), 4);
        const cutscene_actor_data d(s.m.ctx, node.data());
        EXPECT_EQ(d.animation(), c.animation);
        EXPECT_EQ(d.event_bits(), c.event_bits);
        EXPECT_EQ(game_object(s.m.ctx, found).anim_request(0), c.anim_request);
    }
}

// Covers the events that pass their work to other code, so the recorded calls are the main result.
// A held sound is the exception: its handle stays in the record, where it keeps a second one from
// starting and tells the stop event what to stop.
TEST(cutscene_events, call_events_reach_level_code_messages_captions_sounds_and_music) {
    struct row {
        const char* what;
        u32 music_state_bits;
        std::vector<event> events;
        std::vector<seen_call> calls;
        s32 sound_after;      // record +920
        s16 music_request;    // game_flow +92
    };
    // The stream option 100 scaled by 2048 / 4096. The rows expect this call after a music event
    // unless the stream is playing, when the volume is left alone.
    const seen_call volume{music_volume_set::address, {50}};
    const s16 none = -1;
    // A track is requested with the top bit of the halfword set, so 7 becomes 0x8007. An argument
    // of -1, or 0xffff as a halfword, repeats the last track, 12, as 0x800c. With two voice clips,
    // command 15 is posted once, between the first clip and the second.
    const row rows[] = {
        {"level routine, one argument", 0, {{ev::call_1, {level_routine, 0x77}}},
         {{level_routine, {0x77}}}, -1, none},
        {"level routine, two arguments", 0, {{ev::call_2, {level_routine_b, 0x77, 0x88}}},
         {{level_routine_b, {0x77, 0x88}}}, -1, none},
        {"message", 0, {{ev::send_message, {found_id, 9, 0x44}}},
         {{object_send_message::address, {found_id, 9, 0x44}}}, -1, none},
        {"class message handler", 0, {{ev::bind_lookup, {1, found_id}}, {ev::class_message, {1, 12, 0x55}}},
         {{object_lookup::address, {found_id, 28}}, {class_handler, {found_entity, found, 12, 0x55}}}, -1, none},
        {"caption", 0, {{ev::caption, {caption_at}}}, {{caption_start::address, {caption_at}}}, -1, none},
        {"sound", 0, {{ev::sound, {0x41}}}, {{sound_play::address, {0x41, 0, 0, 0, 0}}}, -1, none},
        {"sound at a point", 0, {{ev::sound_at, {0x42, 10, 20, 30}}},
         {{sound_play::address, {0x42, 0, cutscene_point.address, 0, 0, 1010, 2020, 3030}}}, -1, none},
        {"held sound", 0, {{ev::held_sound, {0x43}}},
         {{sound_play::address, {0x43, 0, 0, the_record_sound, 0}}}, (s32)handle, none},
        {"held sound already playing", 0, {{ev::held_sound, {0x43}}, {ev::held_sound, {0x44}}},
         {{sound_play::address, {0x43, 0, 0, the_record_sound, 0}}}, (s32)handle, none},
        {"held sound stopped", 0, {{ev::held_sound, {0x43}}, {ev::held_sound_stop, {}}},
         {{sound_play::address, {0x43, 0, 0, the_record_sound, 0}}, {sound_stop::address, {handle, 1}}}, -1, none},
        {"stop without a held sound", 0, {{ev::held_sound_stop, {}}}, {}, -1, none},
        {"music request", 0, {{ev::music_request, {7}}}, {volume}, -1, (s16)0x8007},
        {"music request of the last track", 0, {{ev::music_request, {(u32)-1}}}, {volume}, -1, (s16)0x800c},
        {"music request over a stream", music_bits::playing, {{ev::music_request, {7}}}, {}, -1, (s16)0x8007},
        {"music now", 0, {{ev::music_now, {9}}},
         {{music_track_play::address, {0x8009, 1}}, volume}, -1, (s16)0x8009},
        {"music now, the last track", 0, {{ev::music_now, {0xffff}}},
         {{music_track_play::address, {0x800c, 1}}, volume}, -1, (s16)0x800c},
        {"music now over a stream", music_bits::playing, {{ev::music_now, {9}}},
         {{music_track_play::address, {0x8009, 1}}}, -1, (s16)0x8009},
        {"voice clips: the first posts command 15", 0, {{ev::voice, {0x21}}, {ev::voice, {0x22}}},
         {{voice_clip_play::address, {0x21, 0}}, {music_post_cmd15::address, {}}, {voice_clip_play::address, {0x22, 0}}},
         -1, none},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        event_session s;
        // Must be set before the run, because the music events test the playing bit at the moment
        // they execute.
        music_state.set(s.m.ctx, c.music_state_bits);
        cutscene_record r = s.run(c.events);
        std::vector<seen_call> expected = c.calls;
        // The record exists now, so the marker can be replaced by the address of its sound word,
        // which is where the held sound's handle is kept.
        for (seen_call& e : expected)
            for (u32& a : e.args)
                if (a == the_record_sound) a = r.sound_address();
        std::vector<seen_call> got = s.calls_like(expected);
        for (seen_call& g : got)  // the track goes on as its low halfword
            if (g.address == music_track_play::address) g.args[0] &= 0xffff;
        EXPECT_EQ(got, expected);
        EXPECT_EQ(r.sound(), c.sound_after);
        EXPECT_EQ(game_flow(s.m.ctx).music_request(), c.music_request);
    }
}

// A wait event sets its flag only if there is something to wait for. With no stream playing, or a
// signal value of 0, the sequence goes straight on.
TEST(cutscene_events, wait_events_hold_the_sequence_for_the_stream_or_the_signal) {
    struct row {
        const char* what;
        u32 music_state_bits;
        event e;
        u32 waits;   // the flags' wait bits
        s32 signal;  // record +92
    };
    const row rows[] = {
        {"stream playing", music_bits::playing, {ev::wait_stream, {}}, cutscene_bits::wait_stream, 0},
        {"no stream", 0, {ev::wait_stream, {}}, 0, 0},
        {"signal", 0, {ev::wait_signal, {5}}, cutscene_bits::wait_signal, 5},
        {"signal already given", 0, {ev::wait_signal, {0}}, 0, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        event_session s;
        music_state.set(s.m.ctx, c.music_state_bits);
        cutscene_record r = s.run({c.e});
        EXPECT_EQ(r.flags() & (cutscene_bits::wait_stream | cutscene_bits::wait_signal), c.waits);
        EXPECT_EQ(r.signal(), c.signal);
        // The run ended at time 1, so one more frame shows the difference: a waiting sequence
        // still reads 1, the others read 2.
        s.frames(1);
        EXPECT_EQ(r.time(), c.waits ? 1 : 2);  // a wait stops the sequence time
    }
}

// Channel 1 holds the look-at point. The place event converts its point through the current frame
// and places the camera again, while the set event stores its words unchanged.
TEST(cutscene_events, channel_and_frame_events_place_the_camera_look_at) {
    struct row {
        const char* what;
        std::vector<event> events;
        s32 look_at[3];     // channel 1 x, y, z (16.16)
        size_t places;      // camera_place calls, one of them at begin
        bool frame_source;  // cutscene_frame_source kept
        u32 focus;
    };
    const event bind{ev::bind_lookup, {1, found_id}};
    // The frame adds its translation, so 10, -20, 30 become 1010, 1980, 3030. In the actor's frame
    // (1, 2, 3) turns to (3, 2, -1) and moves by (11, 12, 13) to (14, 14, 12). The set event's 10
    // is a raw 16.16 value, far less than one unit. The focus rows keep the definition's point
    // placed in the frame, with -5 + 1000 = 995 in x.
    const row rows[] = {
        {"placed in the frame", {{ev::place_channel, {1, 10, (u32)-20, 30}}},
         {1010 << 16, 1980 << 16, 3030 << 16}, 2, true, 0},
        {"set as given", {{ev::set_channel, {1, 10, (u32)-20, 30}}}, {10, -20, 30}, 1, true, 0},
        {"placed in an actor's frame", {bind, {ev::frame, {1}}, {ev::place_channel, {1, 1, 2, 3}}},
         {14 << 16, 14 << 16, 12 << 16}, 2, true, 0},  // turned a quarter about y, then moved to (11, 12, 13)
        {"placed in the world", {{ev::frame, {(u32)-1}}, {ev::place_channel, {1, 10, (u32)-20, 30}}},
         {10 << 16, -20 * 65536, 30 << 16}, 2, false, 0},
        {"focus", {bind, {ev::focus, {1}}}, {-5 * 65536 + 1000 * 65536, 2000 << 16, 3000 << 16}, 1, true, found},
        {"focus dropped", {bind, {ev::focus, {1}}, {ev::focus, {(u32)-1}}},
         {-5 * 65536 + 1000 * 65536, 2000 << 16, 3000 << 16}, 1, true, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        event_session s;
        cutscene_record r = s.run(c.events);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(r.channel(1).value(i), c.look_at[i]) << i;
        EXPECT_EQ(s.log.to(camera_place::address).size(), c.places);
        EXPECT_EQ(cutscene_frame_source(s.m.ctx) != 0, c.frame_source);
        EXPECT_EQ(r.focus(), c.focus);
        const camera_state cam(s.m.ctx, cut_camera);
        // Without a focus the camera gets the whole units of the channel, rounded down, so a raw
        // -20 reads as -1. With a focus it looks at the object instead, whose x is 11, while the
        // channel keeps its own value.
        if (c.focus == 0) {
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(cam.fixed_look_at(i), (s16)(c.look_at[i] >> 16)) << i;
        } else {
            EXPECT_EQ(cam.fixed_look_at(0), 11);
        }
        if (c.places == 2) {  // the converted point is kept shifted
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(cutscene_point(s.m.ctx, i), c.look_at[i]) << i;
        }
    }
    // The actor's frame copied into the record.
    event_session s;
    cutscene_record r = s.run({bind, {ev::frame, {1}}});
    // Elements 2 and 6 are the ones the quarter turn makes nonzero off the diagonal, so they show
    // that the actor's rotation was copied and not the frame source's. The translation is the
    // actor's position.
    EXPECT_EQ(r.frame_rotation(2), 4096);
    EXPECT_EQ(r.frame_rotation(6), -4096);
    EXPECT_EQ(r.frame_translation(0), 11);
    EXPECT_EQ(r.frame_translation(2), 13);
}

TEST(cutscene_events, codes_past_the_table_run_nothing_even_when_the_words_beside_it_name_handlers) {
    event_session s;
    // The words after and before the table are other data of the executable;
    // here they happen to name the level-state handler.
    for (u32 i = 33; i <= 40; ++i) guest_write32(s.m.ctx, cutscene_event_table.address_of(i), ev::level_state);
    // The word just before the table is what code 0xffffffff would reach if the index wrapped
    // around to -1.
    guest_write32(s.m.ctx, cutscene_event_table.address - 4, ev::level_state);
    // Tries the first code past the table, one further on, and the largest unsigned value. If any
    // of them were looked up, the planted handler would write 0x99 to level state 5.
    for (u32 code : {33u, 40u, 0xffffffffu}) s.key(15, 0, code, {5, 0x99});
    // A valid event after the three others proves that the channel carried on past them, so state
    // 5 is zero because they did nothing and not because the stream stopped.
    s.run({{ev::level_state, {6, 0x11}}});
    EXPECT_EQ(level_state_table(s.m.ctx, 5), 0);
    EXPECT_EQ(level_state_table(s.m.ctx, 6), 0x11);
}

// Events start only when their time equals the sequence time, so one whose time has already gone
// by can't run, and the channel stays on it. Motion channels differ here: they pass over a late
// key. Key times on the event channel must therefore never go down.
TEST(cutscene_events, an_event_behind_the_sequence_time_holds_the_event_channel) {
    event_session s;
    const u32 level_state = event_session::code_of(ev::level_state);
    s.key(15, 3, level_state, {5, 1});
    s.key(15, 1, level_state, {6, 2});  // out of order: its time has passed when it comes up
    s.key(15, 4, level_state, {7, 3});
    s.end();
    call<cutscene_start>(s.m.ctx, definition, 0);
    // Twelve frames go well past time 4, so the third event had its chance; it did not run because
    // the channel never got to it.
    s.frames(12);
    cutscene_record r = s.record();
    EXPECT_EQ(level_state_table(s.m.ctx, 5), 1);
    EXPECT_EQ(level_state_table(s.m.ctx, 6), 0);
    EXPECT_EQ(level_state_table(s.m.ctx, 7), 0);
    // The first key has two arguments and takes 16 + 8 = 24 bytes, so this is the address of the
    // second key, the one whose time is 1.
    EXPECT_EQ(r.channel(15).key(), keys + 24);  // waiting on the passed key
    EXPECT_FALSE(r.has(cutscene_bits::transition));  // and so the sequence goes on
}

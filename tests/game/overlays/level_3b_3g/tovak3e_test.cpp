// Level 3e's cutscene routines, main script and event scripts.
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_3b_3g/tovak3e.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/interact_point.h"
#include "game/records/motion_record.h"
#include "tests/game/overlays/level_3b_3g/level_3b_3d_fixture.h"

using namespace level_3b_3d_test;

namespace {
// Both addresses are fixture choices in guest RAM. Cutscene tests point cutscene_current at
// record_at, and the main script test installs player_at as the player object.
constexpr u32 record_at = 0x80151000, player_at = 0x80153000;
// Short names for the stubbed routines' guest addresses, used as keys: to() picks recorded calls
// by address, so an expected timed_call has to start with the same constant the stub recorded
// under.
constexpr u32 object_trigger = event_object_state_test::address, killed = event_object_test::address,
              refresh = object_refresh::address, switch_block = path_vehicle::script_record_switch::address,
              toggle = event_state_set::address, store = level_toggle_store::address;

// Runs level 3e's scripts against scripted answers. Tests fill object_from, dead, trigger_from and
// reply before run(), the stubs answer the script from them by frame number, and every expectation
// is then read back from the recorded calls. Because answers depend only on the frame, the frame
// in each recorded call shows exactly when a wait ended.
struct level3e_machine : level_machine {
    std::map<std::pair<s32, u32>, int> object_from;  // (id, trigger) -> first frame it holds
    // Ids for which event_object_test answers 1; an id that is absent gets 0.
    std::set<s32> dead;
    level3e_machine() : level_machine("tovak3e", 0x1a628) {
        stub_at<event_object_state_test>([this](guest_context& c) {
            record(object_trigger, c, 2);
            // A pair missing from object_from never holds, so a script waiting on it stays there
            // until frame_limit stops the run. A pair that is present holds from its frame onward
            // and does not drop again.
            auto it = object_from.find({(s32)c.a0(), c.a1()});
            c.v0() = it != object_from.end() && frames >= it->second;
        });
        stub_at<event_object_test>([this](guest_context& c) {
            record(killed, c, 1);
            c.v0() = dead.count((s32)c.a0());
        });
        // These routines need no scripted answer, but they must be watched here for to() to list
        // their calls. A test that later replaces one with its own stub has to record the call
        // itself if it still wants it listed.
        watch<object_refresh, path_vehicle::script_record_switch, event_state_set, level_toggle_store, entity_cond_start,
              entity_cond_prepare, control_entry_set, scene_point_apply, explosion_spawn, particle_group_create,
              sound_play, interact_point_place>();
    }
    // The messages alone, in call order, without the trigger polls and effects in between.
    std::vector<timed_call> sends() const { return to({send}); }
};

// Arguments follow the script's order: receiving object, message, message argument, then the frame
// it was sent in.
timed_call sent(u32 id, u32 m, u32 a, int frame) { return {send, id, m, a, frame}; }
}  // namespace

// One full pass and the start of a second. The frames come from the waits: the work of frame 5 is
// followed by 30 frames (35), then 60 (95), then 180 (275), where the script starts over from
// state 10.
TEST(tovak3e_main_script, runs_every_state_in_order_and_cycles_back_to_state_10) {
    level3e_machine m;
    // The script loops for good, so the limit has to end the run, and run() then returns false.
    // 300 lies past the end of the first pass at 275 but before 335, where the second pass's
    // 60-frame wait would finish.
    m.frame_limit = 300;
    player_object.set(m.ctx, player_at);
    for (u32 t : {10u, 11u, 16u, 17u}) m.trigger_from[t] = 0;
    for (u32 t : {15u, 22u, 23u, 20u}) m.object_from[{1997, t}] = 0;
    // Object 1695 turns message 0 down before frame 5, which is why it is asked twice in frame 4
    // and once more in frame 5. Every other object answers 1 at once, so no other request holds
    // the script up.
    m.reply = [](s32 id, u32 message, int frame) { return (u32)(id != 1695 || (message == 0 && frame < 5)); };
    EXPECT_FALSE(m.run<tovak3e_main_script>(0));
    const std::vector<timed_call> expected = {
        sent(29, 0, 6144, 3),   sent(172, 2, 1, 4),  sent(172, 1, 0x600000, 4), sent(1695, 0, 0, 4),
        sent(1695, 0, 0, 4),    sent(1695, 0, 0, 5), sent(172, 2, 0, 5),         sent(173, 2, 1, 5),
        sent(173, 1, 0, 5),     sent(118, 0, 0, 5),  sent(173, 2, 0, 5),         sent(1588, 5, 0, 5),
        sent(1798, 3, 0, 5),    sent(1588, 5, 0, 5), sent(1798, 3, 0, 5),        sent(1997, 0, 0, 35),
        sent(1997, 2, 0, 35),   sent(1588, 6, 4, 95), sent(196, 1, 0, 95),       sent(1588, 0, 0, 95),
        sent(1588, 5, 0, 95),   sent(1997, 3, 0, 95), sent(1798, 3, 0, 275),     sent(1799, 2, 0, 275),
        sent(1799, 3, 0, 275),  sent(1997, 1, 0, 275), sent(1997, 2, 0, 275)};
    EXPECT_EQ(m.sends(), expected);
    EXPECT_EQ(game_object(m.ctx, player_at).flags_c(), 0x800u);
    // The cutscene has to start between the two cues, all in frame 5.
    EXPECT_EQ(m.to({cue, scene}), (std::vector<timed_call>{{cue, 0, 125, 0, 5},
                                                           {scene, image + 0x117d0, 0, 0, 5},
                                                           {cue, 0, 126, 0, 5}}));
    // Only the ids are kept, so this checks which objects are refreshed and in what order, not
    // when. 1997 is expected twice in a row.
    std::vector<u32> refreshed;
    for (const timed_call& c : m.to({refresh})) refreshed.push_back(c.a0);
    EXPECT_EQ(refreshed, (std::vector<u32>{1997, 1997, 196, 1588, 1798, 1799}));
    EXPECT_EQ(m.slot().state(), 11);  // in the second pass's 60-frame wait
}

// Each block enters the script at a saved state, with the slot's value standing for the frames
// left in a wait. Triggers that a block does not set never hold, which pins the state the script
// stops in.
TEST(tovak3e_main_script, resumes_saved_states_and_ends_past_16) {
    {  // state 13 with 100 frames left
        level3e_machine m;
        // The limit must exceed the 100 restored frames, or the run would stop before the message
        // that ends the wait.
        m.frame_limit = 150;
        m.slot().set_value(100);
        EXPECT_FALSE(m.run<tovak3e_main_script>(13));
        EXPECT_EQ(m.sends(), (std::vector<timed_call>{sent(1798, 3, 0, 100)}));
        EXPECT_EQ(m.slot().state(), 14);
    }
    {  // after state 16 the stored state is 10
        level3e_machine m;
        m.frame_limit = 5;
        // Trigger 20 of object 1997 is the only one that holds, so state 16 finishes at frame 0
        // and the script then rests in state 10 without sending more.
        m.object_from[{1997, 20}] = 0;
        EXPECT_FALSE(m.run<tovak3e_main_script>(16));
        EXPECT_EQ(m.sends(), (std::vector<timed_call>{sent(1997, 1, 0, 0)}));
        EXPECT_EQ(m.slot().state(), 10);
    }
    // 17 is the first value past the last state and 200 one far beyond it. Both must end the
    // script at once, without a single call or frame.
    for (u16 state : {17, 200}) {
        level3e_machine m;
        EXPECT_TRUE(m.run<tovak3e_main_script>(state));
        EXPECT_TRUE(m.calls.empty());
        EXPECT_EQ(m.frames, 0);
    }
    {  // a counter restored at 0 waits one frame
        level3e_machine m;
        m.frame_limit = 5;
        // The wait yields before it looks at the counter, so 0 still costs one frame, while 100 in
        // state 13 costs exactly 100. The cycle script's counter behaves differently: 1 and below
        // cost no frame there.
        m.slot().set_value(0);
        EXPECT_FALSE(m.run<tovak3e_main_script>(8));
        EXPECT_EQ(m.sends(), (std::vector<timed_call>{sent(1997, 0, 0, 1)}));
    }
}

TEST(tovak3e_main_script, the_state_0_entry_runs_state_0_whatever_the_slot_holds) {
    level3e_machine m;
    m.frame_limit = 6;
    // A state other than 0 is stored on purpose. If the entry dispatched on the slot, the sends of
    // state 0 below would not appear.
    m.slot().set_state(5);
    // This entry is reached inside the script's body, so it expects the slot pointer already in s0
    // instead of taking it as an argument.
    m.ctx.r[reg_s0] = slot_at;
    // The entry is called directly, not through run(), so the frames_over exception arrives here
    // and skips the guest code's own returns. The shadow depth and guest stack pointer are saved
    // first and put back by hand in the catch block.
    const u32 depth = shadow_depth, sp = m.ctx.sp();
    try {
        call<tovak3e_main_script_state0>(m.ctx);
    } catch (const frames_over&) {
        shadow_depth = depth;
        m.ctx.sp() = sp;
    }
    // No reply is set, so object 172 is asked message 2 again in frame 5 and the script stays in
    // state 1. In the full run the answer is 1 and message 1 follows within frame 4.
    EXPECT_EQ(m.sends(), (std::vector<timed_call>{sent(29, 0, 6144, 3), sent(172, 2, 1, 4), sent(172, 2, 1, 5)}));
    EXPECT_EQ(m.slot().state(), 1);
}

// A skipped scene makes the routine ask slots 1 and 2, in that order, message 4, and send message
// 2 only to an object that answered 0. Slot 3's object is never asked, only deleted. Control is
// handed back through control_entry_set whether the scene was skipped or not.
TEST(tovak3e_cutscene_end, asks_the_slot_objects_and_kills_slot_3_only_when_skipped) {
    // obj is indexed by actor slot. Entry 0 is a filler, since the loops start at slot 1.
    static constexpr u32 handler = image + 0x19000, obj[4] = {0, 0x80160000, 0x80160400, 0x80160800};
    static constexpr u32 class_at = 0x80161000, entity_at = 0x80161400;
    struct end_case {
        // skipped becomes flag 0x800000 in the cutscene record, and slot1 false leaves slot 1
        // empty, which the routine must pass over while still serving slot 2.
        bool skipped, slot1;
        // What the handler returns to message 4; 0 is the answer that makes message 2 follow.
        u32 answer4;
        std::vector<std::pair<u32, u32>> asked;  // (object, message)
    };
    const end_case cases[] = {
        {false, true, 0, {}},
        {true, false, 0, {{obj[2], 4}, {obj[2], 2}}},
        {true, true, 1, {{obj[1], 4}, {obj[2], 4}}},
        {true, true, 0, {{obj[1], 4}, {obj[1], 2}, {obj[2], 4}, {obj[2], 2}}},
    };
    for (const end_case& c : cases) {
        level3e_machine m;
        cutscene_current.set(m.ctx, record_at);
        const cutscene_record r(m.ctx, record_at);
        r.set_flags(c.skipped ? 0x800000u : 0u);
        for (u32 s = 1; s < 4; ++s) {
            // obj[1] is still given a class and entity when its slot is empty, so nothing but the
            // empty slot can keep it from being asked.
            r.set_actors(s, s == 1 && !c.slot1 ? 0 : obj[s]);
            game_object(m.ctx, obj[s]).set_class_desc(class_at);
            game_object(m.ctx, obj[s]).set_entity(entity_at);
        }
        class_descriptor(m.ctx, class_at).set_message_handler(handler);
        std::vector<std::pair<u32, u32>> asked;
        const u32 answer = c.answer4;
        // The handler's calling convention is checked along with the order: entity in a0, object
        // in a1, message in a2 and 0 in a3. All three objects share one class and entity, so a1 is
        // what tells them apart.
        stub_at(handler, [&asked, answer](guest_context& g) {
            EXPECT_EQ(g.a0(), entity_at);
            EXPECT_EQ(g.a3(), 0u);
            asked.push_back({g.a1(), g.a2()});
            g.v0() = g.a2() == 4 ? answer : 0;
        });
        call<tovak3e_cutscene_end>(m.ctx);
        EXPECT_EQ(asked, c.asked);
        const auto deleted = m.to({object_post_delete::address});
        // Deletion applies to slot 3 alone and passes 1 as its second argument. An unskipped scene
        // must leave the list empty.
        const std::vector<timed_call> none, kill = {{object_post_delete::address, obj[3], 1, 0, 0}};
        EXPECT_EQ(deleted, c.skipped ? kill : none);
        EXPECT_EQ(m.to({control_entry_set::address}),
                  (std::vector<timed_call>{{control_entry_set::address, 0, 0, 0, 0}}));
    }
    // The call to control_entry_set shows that the routine carried on to its end after passing
    // over this object.
    level3e_machine m;  // a class without a handler is not called
    cutscene_current.set(m.ctx, record_at);
    cutscene_record(m.ctx, record_at).set_flags(0x800000);
    cutscene_record(m.ctx, record_at).set_actors(1, obj[1]);
    game_object(m.ctx, obj[1]).set_class_desc(class_at);
    call<tovak3e_cutscene_end>(m.ctx);
    EXPECT_EQ(m.to({control_entry_set::address}).size(), 1u);
}

TEST(tovak3e_cutscene_routines, casts_blasts_and_enlist) {
    level3e_machine m;
    cutscene_current.set(m.ctx, record_at);
    const cutscene_record r(m.ctx, record_at);
    // The stub plays the part of the real bind by filling slot 1. Running the cast with two
    // different objects proves that the focus is read from the slot after binding: a value read
    // too early would still be the first object on the second round.
    for (u32 bound : {0x80162000u, 0x80162400u}) {
        // By value: the stand-in stays in place for the later calls, after the loop.
        stub_at<actor_slot_bind>([&m, r, bound](guest_context& g) {
            m.record(actor_slot_bind::address, g);
            if (g.a0() == 1) r.set_actors(1, bound);
        });
        call<tovak3e_cast_a>(m.ctx);
        EXPECT_EQ(r.focus(), bound);
    }
    call<tovak3e_cast_b>(m.ctx);
    EXPECT_EQ(m.to({actor_slot_bind_zero::address, object_face_point::address}),
              (std::vector<timed_call>{{actor_slot_bind_zero::address, 0, 0, 0, 0},
                                       {actor_slot_bind_zero::address, 0, 0, 0, 0},
                                       {actor_slot_bind_zero::address, 0, image + 0x11804, 0, 0},
                                       {object_face_point::address, image + 0x11814, 0, 0, 0}}));
    // The first two binds come from the two cast_a calls in the loop, so cast_b's are at index 2
    // and 3. The size check keeps that indexing in range.
    const auto binds = m.to({actor_slot_bind::address});
    ASSERT_EQ(binds.size(), 4u);
    EXPECT_EQ(binds[2], (timed_call{actor_slot_bind::address, 1, 3679, 0, 0}));
    EXPECT_EQ(binds[3], (timed_call{actor_slot_bind::address, 2, 3680, 0, 0}));

    std::vector<std::vector<s32>> points;
    // a1 points at three consecutive 32-bit words in guest memory. They are copied during the
    // call, so the result does not depend on what the routine does with that memory between
    // blasts.
    stub_at<explosion_spawn>([&](guest_context& g) {
        EXPECT_EQ(g.a0(), image + 0x11b04);
        std::vector<s32> p;
        for (u32 k = 0; k < 3; ++k) p.push_back((s32)guest_read32(g, g.a1() + 4 * k));
        points.push_back(p);
    });
    call<tovak3e_cutscene_blasts>(m.ctx);
    EXPECT_EQ(points, (std::vector<std::vector<s32>>{{15012, 735, 14793}, {14882, 645, 14793}, {15102, 605, 14793}}));

    call<tovak3e_cutscene_enlist>(m.ctx);
    EXPECT_EQ(m.to({send, entity_cond_start::address}),
              (std::vector<timed_call>{sent(2151, 2, 0, 0), {entity_cond_start::address, 3925, 0, 0, 0},
                                       {entity_cond_start::address, 4041, 0, 0, 0}}));
}

// Level 3e's first cast and tovak6a's copy of it: the player in slot 0,
// object 1997 in slot 1, and the focus on slot 1's object.
TEST(tovak3e_cutscene_routines, the_first_cast_is_the_same_in_tovak6a) {
    // The plain level_machine is used because level3e_machine is tied to the tovak3e image.
    // Character 5 of the name tells the two apart: '3' in tovak3e, '6' in tovak6a.
    for (const char* name : {"tovak3e", "tovak6a"}) {
        const bool copy = name[5] == '6';
        level_machine m(name, copy ? 0x1fc40 : 0x1a628);
        cutscene_current.set(m.ctx, record_at);
        const cutscene_record r(m.ctx, record_at);
        stub_at<actor_slot_bind>([&m, r](guest_context& g) {
            m.record(actor_slot_bind::address, g);
            if (g.a0() == 1) r.set_actors(1, 0x80162800);
        });
        if (copy)
            call<tovak3e_cast_a_tovak6a>(m.ctx);
        else
            call<tovak3e_cast_a>(m.ctx);
        EXPECT_EQ(m.to({actor_slot_bind_zero::address, actor_slot_bind::address}),
                  (std::vector<timed_call>{{actor_slot_bind_zero::address, 0, 0, 0, 0},
                                           {actor_slot_bind::address, 1, 1997, 0, 0}}))
            << name;
        EXPECT_EQ(r.focus(), 0x80162800u) << name;
    }
}

// Each script waits until its object answers message 5, then looks up three ids and clears bit 0
// in every record found. The rescan bit in object_manager_flags is set even if none was found.
TEST(tovak3e_rearm_scripts, clear_the_spawned_bit_of_found_records_and_always_ask_a_rescan) {
    struct rearm_case {
        // The scripts are template arguments, not values, so each row wraps its run() call in a
        // captureless lambda that fits a plain function pointer.
        void (*run)(level3e_machine&);
        s32 asked;
        s32 ids[3];
    };
    const rearm_case cases[] = {
        {[](level3e_machine& m) { m.run<tovak3e_rearm_script_a>(0); }, 1784, {115, 116, 117}},
        {[](level3e_machine& m) { m.run<tovak3e_rearm_script_b>(0); }, 1788, {132, 133, 134}},
        {[](level3e_machine& m) { m.run<tovak3e_rearm_script_c>(0); }, 1790, {135, 136, 137}},
        {[](level3e_machine& m) { m.run<tovak3e_rearm_script_d>(0); }, 1981, {40, 50, 59}},
    };
    for (const rearm_case& c : cases) {
        for (bool present : {true, false}) {
            level3e_machine m;
            const s32 asked = c.asked;
            // Only the row's own object and message 5 get a 1, and not before frame 2. A script
            // asking another object would never get past its wait.
            m.reply = [asked](s32 id, u32 message, int frame) { return (u32)(id == asked && message == 5 && frame >= 2); };
            const s32 second = c.ids[1];
            std::vector<u32> looked;
            // The middle id is missing even when present is true, so the third must still be
            // looked up after a miss. The id is pushed before the address is computed: the first
            // lookup returns 0x80170100 and the third 0x80170300, matching the records filled in
            // below.
            stub_at<object_lookup>([&looked, present, second](guest_context& g) {
                EXPECT_EQ(g.a1(), 1u);
                looked.push_back(g.a0());
                g.v0() = present && (s32)g.a0() != second ? 0x80170000 + 0x100 * (u32)looked.size() : 0;
            });
            for (u32 i = 1; i <= 3; ++i) entity_record(m.ctx, 0x80170000 + 0x100 * i).set_flags(0x43);
            object_manager_flags.set(m.ctx, 0x10);
            c.run(m);
            EXPECT_EQ(m.frames, 2);
            EXPECT_EQ(looked, (std::vector<u32>{(u32)c.ids[0], (u32)c.ids[1], (u32)c.ids[2]}));
            // 0x43 without bit 0 is 0x42, with the other bits kept. Record 2 is never handed out
            // and must stay 0x43, as must all three when nothing is present.
            for (u32 i = 1; i <= 3; ++i)
                EXPECT_EQ(entity_record(m.ctx, 0x80170000 + 0x100 * i).flags(), present && i != 2 ? 0x42u : 0x43u);
            // 0x10 becomes 0x11: the request bit is added without disturbing flags already set.
            EXPECT_EQ(object_manager_flags(m.ctx), 0x11u);
        }
    }
}

// The script ends at once if object 1997 is not live or the spawn returns 0. Otherwise it stores
// the new object's id, deals with object 22, and waits for trigger 21 on that id before sending
// the last message.
TEST(tovak3e_companion_spawn_script, spawns_at_1997_and_gives_up_when_it_cannot) {
    static constexpr u32 host = 0x80163000, motion_at = 0x80163400, made_at = 0x80164000, made_entity = 0x80164400;
    struct spawn_case {
        bool live, made;
        u32 answer2;  // object 22's answer to message 2
    };
    const spawn_case cases[] = {{false, true, 1}, {true, false, 1}, {true, true, 1}, {true, true, 0}};
    for (const spawn_case& c : cases) {
        level3e_machine m;
        const bool live = c.live;
        // The host address is returned even when live is false, so the script has to go by the
        // word written through a2 and not by the returned pointer.
        stub_at<object_lookup>([live](guest_context& g) {
            EXPECT_EQ(g.a0(), 1997u);
            EXPECT_EQ(g.a1(), 0u);
            guest_write32(g, g.a2(), live ? 1 : 0);
            g.v0() = host;
        });
        const game_object h(m.ctx, host);
        // Chosen to show that positions are cut to 16 bits: 0x10000 + 40 arrives as 40, and y,
        // raised by 500, becomes 33100, which wraps to -32436.
        h.set_position_x(0x10000 + 40), h.set_position_y(32600), h.set_position_z(-9);
        h.set_motion(motion_at);
        motion_record(m.ctx, motion_at).set_yaw(0x345);
        auto& templ = stub_at<spawn_template_set>(0);
        stub_at<object_spawn_from_template>(c.made ? made_at : 0);
        game_object(m.ctx, made_at).set_entity(made_entity);
        entity_record(m.ctx, made_entity).set_id(2345);
        // The trigger is filed under 2345, the id in the new object's entity record. The wait can
        // end at frame 3 only if the script polls with that id and not a fixed one.
        m.object_from[{2345, 21}] = 3;
        const u32 answer = c.answer2;
        m.reply = [answer](s32, u32 message, int) { return message == 2 ? answer : 0u; };
        EXPECT_TRUE(m.run<tovak3e_companion_spawn_script>(0));
        if (!c.live) {
            EXPECT_TRUE(templ.calls.empty());
            continue;
        }
        ASSERT_EQ(templ.calls.size(), 1u);
        EXPECT_EQ(templ.calls[0].a[0], 13u);
        EXPECT_EQ(templ.calls[0].a[1], 9u);
        EXPECT_EQ((s16)templ.calls[0].a[2], 40);
        EXPECT_EQ((s16)templ.calls[0].a[3], (s16)(32600 + 500));
        EXPECT_EQ((s16)templ.calls[0].stack[0], -9);
        EXPECT_EQ(templ.calls[0].stack[1] & 0xffff, 0x345u);
        if (!c.made) {
            EXPECT_TRUE(m.sends().empty());
            continue;
        }
        EXPECT_EQ(game_object(m.ctx, made_at).flags_b(), 2u);
        EXPECT_EQ(tovak3e_companion_id(m.ctx), 2345);
        std::vector<timed_call> expected = {sent(22, 2, 0, 0)};
        // Message 0 goes to object 22 only when it answered 0 to message 2. Message 1 at frame 3
        // follows in both cases.
        if (c.answer2 == 0) expected.push_back(sent(22, 0, 0, 0));
        expected.push_back(sent(22, 1, 0, 3));
        EXPECT_EQ(m.sends(), expected);
        // The same record block is switched with 0 right after the spawn and with 1 once the
        // trigger comes, after the companion has been prepared.
        EXPECT_EQ(m.to({switch_block, entity_cond_prepare::address}),
                  (std::vector<timed_call>{{switch_block, image + 0x12518, 0, 0, 0},
                                           {entity_cond_prepare::address, 2345, 0, 0, 3},
                                           {switch_block, image + 0x12518, 0, 1, 3}}));
    }
}

// Both gates follow one sequence: wait for t1 and t2, ask the opened object message 0, send it
// message 4 with two bursts and sounds, wait 120 frames, send the closed object message 3, then
// message 4 on t3, and set the final toggles.
TEST(tovak3e_gate_scripts, open_burst_wait_close_and_set_their_toggles) {
    struct gate_case {
        bool a;
        u32 t1, t2, t3;
        // The two gates mirror each other: 3638 opens and 2051 closes for gate A, and the reverse
        // for gate B, with t1 and t3 swapped as well.
        u32 opened, closed;
        s16 x;
        std::vector<timed_call> finals;
    };
    const gate_case cases[] = {
        {true, 1, 2, 3, 3638, 2051, -12917,
         {{toggle, 1, 1, 0, 0}, {toggle, 2, 0, 0, 0}, {item_acquire::address, 177, 0, 0, 0}}},
        {false, 3, 2, 1, 2051, 3638, -10477, {{toggle, 0, 1, 0, 0}}},
    };
    for (const gate_case& c : cases) {
        const u32 opened = c.opened;
        // The opened object accepts in frame 5 and the wait adds 120, so the closing message is
        // due in frame 125 and the one that depends on t3 in frame 127.
        const int closed_at = 5 + 120;
        std::vector<std::vector<s16>> bursts;
        // Both triggers hold from frames 1 and 4; object A refuses once, so the
        // loop starts again from T1 (still held); B's trigger comes 2 frames
        // after the 120-frame wait.
        level3e_machine n;
        n.frame_limit = 400;
        n.trigger_from[c.t1] = 1;
        n.trigger_from[c.t2] = 4;
        n.trigger_from[c.t3] = closed_at + 2;
        n.reply = [opened](s32 id, u32 message, int frame) { return (u32)((u32)id == opened && message == 0 && frame >= 5); };
        // Each burst is stored as the template's offset in the image followed by three 16-bit
        // coordinates read through a2. The two bursts differ in template and in the last
        // coordinate, while x depends on the gate.
        stub_at<particle_group_create>([&](guest_context& g) {
            std::vector<s16> p = {(s16)(g.a0() - image)};
            for (u32 k = 0; k < 3; ++k) p.push_back((s16)guest_read16(g, g.a2() + 2 * k));
            bursts.push_back(p);
        });
        auto& sounds = stub_at<sound_play>(0);
        if (c.a) EXPECT_TRUE(n.run<tovak3e_gate_a_script>(0));
        else EXPECT_TRUE(n.run<tovak3e_gate_b_script>(0));
        EXPECT_EQ(n.sends(), (std::vector<timed_call>{sent(opened, 0, 0, 4), sent(opened, 0, 0, 5), sent(opened, 4, 0, 5),
                                                       sent(c.closed, 3, 0, closed_at),
                                                       sent(c.closed, 4, 0, closed_at + 2)}));
        // T1 is polled until frame 1, then only T2 until frame 4; the refusal
        // sends the loop back to T1.
        std::vector<timed_call> polled = n.to({event_condition_test::address});
        // Only the first eight polls are compared, enough to cover the restart; the later ones are
        // the repeated polls for t3.
        ASSERT_GE(polled.size(), 8u);
        polled.resize(8);
        const u32 t1 = c.t1, t2 = c.t2;
        EXPECT_EQ(polled, (std::vector<timed_call>{{event_condition_test::address, t1, 0, 0, 0},
                                                   {event_condition_test::address, t1, 0, 0, 1},
                                                   {event_condition_test::address, t2, 0, 0, 1},
                                                   {event_condition_test::address, t2, 0, 0, 2},
                                                   {event_condition_test::address, t2, 0, 0, 3},
                                                   {event_condition_test::address, t2, 0, 0, 4},
                                                   {event_condition_test::address, t1, 0, 0, 5},
                                                   {event_condition_test::address, t2, 0, 0, 5}}));
        EXPECT_EQ(bursts, (std::vector<std::vector<s16>>{{0x2a14, c.x, 1195, -763}, {0x2a5c, c.x, 1195, -213}}));
        ASSERT_EQ(sounds.calls.size(), 2u);
        EXPECT_EQ(sounds.calls[0].a[0], image + 0x12390);
        EXPECT_EQ(sounds.calls[1].a[0], image + 0x123e4);
        for (const stub_call& s : sounds.calls) {
            // ORing the arguments gives 0 only if each of them is 0, so one check covers all four.
            EXPECT_EQ(s.a[1] | s.a[2] | s.a[3] | s.stack[0], 0u);
        }
        std::vector<timed_call> finals;
        // The third argument and the frame are blanked, so the comparison covers which toggles and
        // items are set, with what value and in what order, but not when.
        for (timed_call t : n.to({toggle, item_acquire::address})) finals.push_back({t.address, t.a0, t.a1, 0, 0});
        EXPECT_EQ(finals, c.finals);
    }
}

// State 0 waits for trigger 23 of object 2071, state 1 counts down, and state 2 waits for trigger
// 22. Then the done word decides between ending the script and starting again from state 0.
TEST(tovak3e_cycle_script, cycles_its_three_states_and_ends_on_the_done_word) {
    {  // a whole pass from state 0, then the done word ends it at trigger 22
        level3e_machine m;
        m.frame_limit = 500;
        m.object_from[{2071, 23}] = 2;
        // Trigger 22 holds from the start, yet it has an effect only at frame 121, since it is not
        // looked at until the countdown is over. The countdown lasts 119 frames, from 2 to 121, in
        // line with a counter of 120 under the rule tested below.
        m.object_from[{2071, 22}] = 0;
        m.dead = {2201};
        tovak3e_cycle_done.set(m.ctx, 1);
        EXPECT_TRUE(m.run<tovak3e_cycle_script>(0));
        EXPECT_EQ(m.sends(), (std::vector<timed_call>{sent(3920, 2, 0, 0), sent(3920, 0, 0, 0), sent(2058, 3, 0, 2),
                                                       sent(3920, 1, 0, 2), sent(2058, 4, 0, 121),
                                                       sent(3920, 0, 0, 121), sent(3920, 1, 0, 121)}));
        std::vector<u32> switched;
        for (const timed_call& c : m.to({switch_block})) {
            EXPECT_EQ(c.a0, image + 0x124d0);
            switched.push_back(c.a2);
        }
        // The block goes to 0 and back to 1 twice, in step with messages 0 and 1 to object 3920.
        EXPECT_EQ(switched, (std::vector<u32>{0, 1, 0, 1}));
        // Ending does not store a new state, so the slot still holds 2.
        EXPECT_EQ(m.slot().state(), 2);
        EXPECT_TRUE(m.to({scene_point_apply::address}).empty());
    }
    {  // without the word it places the point and starts again at state 0
        level3e_machine m;
        m.frame_limit = 5;
        m.object_from[{2071, 22}] = 0;
        m.reply = [](s32, u32 message, int) { return (u32)(message == 2); };
        // With the word at 0 the script goes round again. Trigger 23 is not set, so it then stays
        // in state 0 until the limit.
        tovak3e_cycle_done.set(m.ctx, 0);
        EXPECT_FALSE(m.run<tovak3e_cycle_script>(2));
        EXPECT_EQ(m.to({scene_point_apply::address}),
                  (std::vector<timed_call>{{scene_point_apply::address, image + 0x12a6c, 0, 0, 0}}));
        EXPECT_EQ(m.slot().state(), 0);
    }
    // The counter is lowered before it is tested, and as a signed number: 3 ends at frame 2, while
    // 1, 0 and -5 all end at frame 0. Read as unsigned, -5 would wait far beyond the limit.
    for (s32 counter : {1, 0, -5, 3}) {  // restored counters: 1 and below end at once
        level3e_machine m;
        m.frame_limit = 10;
        m.dead = {2201, 2202};
        m.slot().set_value((u32)counter);
        EXPECT_FALSE(m.run<tovak3e_cycle_script>(1));
        EXPECT_EQ(m.sends().back(), sent(3920, 0, 0, counter > 1 ? counter - 1 : 0)) << counter;
        EXPECT_EQ(m.slot().state(), 2);
    }
    {  // with 2201 still standing, object 4047 gets message 4 before the next pass
        level3e_machine m;
        m.frame_limit = 10;
        // Only 2202 is dead here. In the full pass above only 2201 was, and 4047 got nothing, so
        // it is 2201 that decides this message.
        m.dead = {2202};
        m.slot().set_value(1);
        EXPECT_FALSE(m.run<tovak3e_cycle_script>(1));
        const auto sends = m.sends();
        ASSERT_GE(sends.size(), 2u);
        EXPECT_EQ(sends[sends.size() - 2], sent(4047, 4, 0, 0));
        EXPECT_EQ(sends.back(), sent(3920, 0, 0, 0));
    }
    // State 3 is past the last state, so the script ends without making a call.
    level3e_machine m;
    EXPECT_TRUE(m.run<tovak3e_cycle_script>(3));
    EXPECT_TRUE(m.calls.empty());
}

TEST(tovak3e_small_scripts, trigger25_item_use_and_finale) {
    {
        level3e_machine m;
        m.trigger_from[25] = 2;
        EXPECT_TRUE(m.run<tovak3e_trigger25_script>(0));
        EXPECT_EQ(m.to({store, send}), (std::vector<timed_call>{{store, 0, 1, 0, 2}, sent(1798, 3, 0, 2),
                                                                 sent(1799, 3, 0, 2), sent(1997, 4, 0, 2)}));
    }
    // Flag 4 in the interact point ends the wait. It is set either during placing, so no frame
    // passes, or at the third yield, and the steps that follow must be the same in both cases.
    for (bool used : {true, false}) {
        level3e_machine m;
        const interact_point p(m.ctx, image + 0x18260);
        stub_at<interact_point_place>([&](guest_context& g) {
            m.record(interact_point_place::address, g);
            EXPECT_EQ(g.a3(), 1000u);
            // The fifth argument is passed on the guest stack at sp + 16, above the room kept for
            // the four register arguments.
            EXPECT_EQ(guest_read32(g, g.sp() + 16), 0x1010u);
            if (used) p.set_flags(4);
        });
        // This replaces the yield stub for the whole block, so it has to advance frames itself;
        // otherwise the recorded calls would not show frame 3.
        stub_at<task_yield>([&](guest_context&) {
            if (++m.frames == 3) p.set_flags(4);
        });
        EXPECT_TRUE(m.run<tovak3e_item_use_script>(0));
        const int at_frame = used ? 0 : 3;
        EXPECT_EQ(m.to({give, interact_point_place::address, interact_point_unregister::address, scene, take}),
                  (std::vector<timed_call>{{give, 178, 0, 0, 0},
                                           {interact_point_place::address, image + 0x18260, 3679, 49, 0},
                                           {interact_point_unregister::address, image + 0x18260, 0, 0, at_frame},
                                           {scene, image + 0x11ad0, 0, 0, at_frame},
                                           {take, 178, 0, 0, at_frame}}));
    }
    {
        level3e_machine m;
        m.object_from[{2126, 24}] = 4;
        EXPECT_TRUE(m.run<tovak3e_finale_script>(0));
        // The scene starts before the items are taken. 177 is the item that gate A's script hands
        // out at its end.
        EXPECT_EQ(m.to({scene, take, toggle}), (std::vector<timed_call>{{scene, image + 0x11bb4, 0, 0, 4},
                                                                         {take, 177, 0, 0, 4},
                                                                         {take, 169, 0, 0, 4},
                                                                         {toggle, 3, 0, 0, 4}}));
    }
}

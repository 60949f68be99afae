// Level 4b's hooks, scene callbacks, activators, event task and object
// callbacks against stand-in services.
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/actor_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/motion_record.h"
#include "game/records/zone.h"
#include "tests/game/overlays/area4/tovak4b_fixture.h"

using namespace area4_test;

namespace {

// Single bytes of guest memory. The opening mark and the task's mark are neighbours, so a write
// wider than a byte to the first would also change the second.
constexpr u32 opening_at = 0x800f1498, task_mark_at = 0x800f1499, gate_at = 0x800f142a;
constexpr u32 music_at = 0x800f1b90;
constexpr u32 record_at = 0x801d0000, zone_at = 0x801d1000, object_at = 0x801d2000;

// A level 4b whose traffic set-up finds nothing to spawn.
struct head : tovak4b_machine {
    head() {
        // All spawn attempts return 0, yet they are still recorded, which lets the level begin
        // test count ten of them.
        spawn_count = 0;
        watch<cutscene_request_start, object_face_point, actor_script_return, stream_stop>();
    }
};

}  // namespace

// Only the value 1 counts as seen. With 0 or 2 the level looks up zone 273, sets bit 0x200 in its
// flags and requests the cutscene; with 1 it does none of these.
TEST(tovak4b_head, level_begin_by_the_opening_mark) {
    for (u8 seen : {0, 1, 2}) {
        head m;
        m.zone_of[273] = zone_at;
        zone(m.ctx, zone_at).set_flags(0x11);
        guest_write8(m.ctx, opening_at, seen);
        guest_write16(m.ctx, music_at, 0);
        call<tovak4b_level_begin>(m.ctx);
        std::vector<timed_call> expected = {{give, 184, 0, 0, 0}};
        if (seen != 1) {
            expected.push_back({zone_find_by_id::address, 273, 3, 0xffffffff, 0});
            expected.push_back({cutscene_request_start::address, at(0x12dac), 0, 0, 0});
        }
        expected.push_back({zone_find_by_id::address, 31, 1, 0, 0});  // the traffic set-up follows
        auto got = m.to({give, zone_find_by_id::address, cutscene_request_start::address});
        // The traffic set-up goes on to look up more zones, so the trace is cut to the expected
        // length and only its beginning is compared. Taking the smaller size means a trace that is
        // too short still fails.
        got.resize(std::min(got.size(), expected.size()));
        EXPECT_EQ(got, expected) << (int)seen;
        // 0x11 with bit 0x200 added is 0x211, so the bits already there must survive.
        EXPECT_EQ(zone(m.ctx, zone_at).flags(), seen != 1 ? 0x211 : 0x11);
        EXPECT_EQ(m.to({object_spawn_from_template::address}).size(), 10u);
        EXPECT_EQ(guest_read16(m.ctx, music_at), 29);
    }
    // Zone 273 missing: nothing written through it, the cutscene still asked for.
    head m;
    guest_write8(m.ctx, opening_at, 0);
    // A sentinel at guest address 48, where a write at offset 48 through a zero zone pointer would
    // land.
    guest_write16(m.ctx, 48, 0x1234);
    call<tovak4b_level_begin>(m.ctx);
    EXPECT_EQ(guest_read16(m.ctx, 48), 0x1234);
    EXPECT_EQ(m.to({cutscene_request_start::address}).size(), 1u);
    EXPECT_NE(m.read_file("qel.log").find("zone 273 is not in the level"), std::string::npos);
}

TEST(tovak4b_head, scene_cast_order_and_focus) {
    head m;
    // The callback sets the focus in the record this pointer names, so both it and the player
    // object have to be in place before the call.
    cutscene_current.set(m.ctx, record_at);
    player_object.set(m.ctx, 0x801d3000);
    call<tovak4b_scene_cast_286>(m.ctx);
    // The whole call list is compared, so an extra call or a different order fails as well.
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{bind, 0, 286, 0, 0},
                                                {object_face_point::address, at(0x12bb0), 0, 0, 0},
                                                {actor_slot_bind_zero::address, 1, at(0x12ba0), 0, 0}}));
    EXPECT_EQ(cutscene_record(m.ctx, record_at).focus(), 0x801d3000u);
}

// The script address has to match exactly: 0x800dfb1c leads to the return call, four bytes further
// on does not. In all three cases item 184 is still handled and the opening mark becomes 1, even
// when object 9 is absent.
TEST(tovak4b_head, opening_done_returns_object_9_only_from_its_script) {
    struct done_case {
        u32 object, script;
        bool returned;
    };
    for (const done_case& c : std::vector<done_case>{{object_at, 0x800dfb1c, true},
                                                     {object_at, 0x800dfb20, false},
                                                     {0, 0x800dfb1c, false}}) {
        head m;
        game_object(m.ctx, object_at).set_actor(object_at + 0x200);
        actor_record(m.ctx, object_at + 0x200).set_script(c.script);
        // With no entry for 9 the lookup finds nothing, which is the case of the absent object.
        // The actor record is filled in regardless, so only the lookup tells the cases apart.
        if (c.object != 0) m.objects[9] = {c.object, 1};
        guest_write8(m.ctx, opening_at, 0);
        call<tovak4b_opening_done>(m.ctx);
        std::vector<timed_call> expected = {{lookup, 9, 0, 0, 0}};
        if (c.returned) expected.push_back({actor_script_return::address, object_at, 0, 0, 0});
        expected.push_back({item_state_routine::address, 184, 0, 0, 0});
        EXPECT_EQ(m.calls, expected) << c.script;
        EXPECT_EQ(guest_read8(m.ctx, opening_at), 1);
    }
}

TEST(tovak4b_head, activators_level_end_and_object_callbacks) {
    head m;
    // Gives message 1 to object 79 its own answer. Both activators send the same message, yet the
    // one for 79 must return 1 and the one for 65 must return 0.
    m.answers_from[{79, 1}] = 0;
    EXPECT_EQ(call<tovak4b_activate_65>(m.ctx), 0u);
    EXPECT_EQ(call<tovak4b_activate_79>(m.ctx), 1u);
    call<tovak4b_activate_58>(m.ctx);
    call<tovak4b_activate_47>(m.ctx);
    EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 65, 1, 0, 0}, {send, 79, 1, 0, 0}, {send, 58, 1, 0, 0},
                                                      {send, 47, 1, 0, 0}}));
    // Drops the sends so that the level end can be compared with the complete list, which holds
    // the stream stop alone.
    m.calls.clear();
    call<tovak4b_level_end>(m.ctx);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{stream_stop::address, 0, 0, 0, 0}}));
    const game_object o(m.ctx, object_at);
    o.set_motion(object_at + 0x200);
    o.set_private_block(object_at + 0x400);
    motion_record(m.ctx, o.motion()).set_commands(0x7f);
    // The word at offset 280 starts with another bit set, so the result 0x41 shows that bit 0 is
    // added and 0x40 kept.
    guest_write32(m.ctx, object_at + 0x400 + 280, 0x40);
    current_object.set(m.ctx, object_at);
    call<motion_events_clear>(m.ctx);
    call<tovak4b_private_bit_set>(m.ctx);
    EXPECT_EQ(motion_record(m.ctx, o.motion()).commands(), 0u);
    EXPECT_EQ(guest_read32(m.ctx, object_at + 0x400 + 280), 0x41u);
}

// The task ends at once if its mark is already 1 or the gate byte is already set, and otherwise
// yields until the gate opens. Ending leaves the mark at 1; a task that is still waiting leaves it
// at 0.
TEST(tovak4b_head, flag_14_task_waits_only_while_its_mark_is_clear) {
    struct task_case {
        u8 mark;
        int gate_from;  // frame at which byte 14 becomes 1
        int frames;
        bool finished;
    };
    for (const task_case& c : std::vector<task_case>{{1, 99, 0, true}, {0, 0, 0, true}, {0, 3, 3, true},
                                                     {0, 99, 6, false}}) {
        head m;
        m.frame_limit = 6;
        guest_write8(m.ctx, task_mark_at, c.mark);
        guest_write8(m.ctx, gate_at, 0);
        // Stands for one frame per yield. With gate_from 3 the third yield opens the gate and the
        // task ends with frames at 3; with 99 the gate stays shut and the sixth yield throws to
        // break the endless wait.
        stub_at<task_yield>([&](guest_context& cx) {
            if (++m.frames >= m.frame_limit) throw frames_over{};
            if (m.frames >= c.gate_from) guest_write8(cx, gate_at, 1);
        });
        // The yield stub runs only once the task is already waiting, so a gate open from the start
        // has to be written before the call.
        if (c.gate_from == 0) guest_write8(m.ctx, gate_at, 1);
        bool finished = true;
        // The exception leaves the guest routine in the middle, without its normal return, so the
        // call depth and guest stack pointer are saved here and put back by hand in the handler.
        const u32 depth = shadow_depth, sp = m.ctx.sp();
        try {
            call<tovak4b_flag_14_task>(m.ctx);
        } catch (const frames_over&) {
            shadow_depth = depth;
            m.ctx.sp() = sp;
            finished = false;
        }
        EXPECT_EQ(finished, c.finished) << (int)c.mark << " " << c.gate_from;
        EXPECT_EQ(m.frames, c.frames);
        EXPECT_EQ(guest_read8(m.ctx, task_mark_at), c.finished ? 1 : 0);
    }
}

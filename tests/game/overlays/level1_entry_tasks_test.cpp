// Level 1's scripted character entry tasks on a synthetic tovak1 image:
// wake-up, delay, walk along the image's track and hand-over to the
// behaviour task, each frame a stand-in task_yield.
#include "game/declarations/overlays/level1/level1.h"
#include "tests/game/overlays/scripted_character/scripted_character_fixture.h"

using namespace scripted_character_test;

namespace {

// The first two are bits of the object's flags E: woken is the bit message 1 sets, and mark_a,
// once raised during the walk, ends it. entry_made belongs to flags A and stays set after the
// entry, so a task started again skips the wait and the walk.
constexpr u32 woken = 0x4000000, mark_a = 0x200000, entry_made = 0x10;

struct entry_row {
    const char* name;
    void (*entry)(guest_context&);
    u32 wake_bit;  // a bit that wakes it
    // Frames between the wake-up and the track start; 0 starts the track in the frame of the
    // wake-up.
    u32 delay;
    // An image offset and the count handed to object_track_start as its third argument.
    u32 track, points;
    // True when the entry leaves the target reference at 0x7fffffff and the target memory at 150;
    // otherwise both end as 0.
    bool alerts;
    // 0 stands for no request, in which case the machine's initial -1 is still there when the
    // track starts.
    s16 first_anim;  // requested before the track starts
    // The block flags expected during the walk under mask 0x58. That mask includes the abort bit
    // 0x8, so an undisturbed walk must not show it.
    u32 arms;
};

// Later tests pick rows by index (0 and 1 walk, 2 and 3 alert, 4 linked, 5 turn), so a new row
// belongs at the end.
const entry_row rows[] = {
    {"walk", &character_entry_walk::entry, woken, 39, 0x268fc, 2, false, 0, 0x50},
    {"walk_b", &character_entry_walk_b::entry, woken, 39, 0x2690c, 2, false, 0, 0x50},
    {"alert", &character_entry_alert::entry, 0x40, 0, 0x2691c, 1, true, 0, 0x50},
    {"alert_delayed", &character_entry_alert_delayed::entry, 0x40000, 45, 0x2691c, 1, true, 0, 0x50},
    {"linked", &character_entry_linked::entry, woken, 30, 0x269a4, 1, false, 0, 0x10},
    {"turn", &character_entry_turn::entry, woken, 0, 0x269ac, 1, false, 9, 0x50},
};

struct entry_machine : character_machine {
    u32 reply_7435 = 0;
    std::vector<int> exits;
    std::vector<s16> anim_at_track;
    std::vector<int> track_frames;  // the frame count when each track started
    entry_machine() {
        rec.watch(object_send_message::address, 0, [this](guest_context& c) { c.v0() = c.a0() == 7435 ? reply_7435 : 0; });
        rec.watch(task_exit::address, 0, [this](guest_context&) { exits.push_back(frames); });
        // Animation and frame are captured at the call because the entry goes on to overwrite the
        // request: by the end it is 6, even for the row that asks for 9 first.
        rec.watch(object_track_start::address, 0,
                  [this](guest_context&) {
                      anim_at_track.push_back(actor().primary_request());
                      track_frames.push_back(frames);
                  });
        // Start values the entries do not write themselves: a remaining -1 or 3 proves that the
        // request or the part was left alone.
        actor().set_primary_request(-1);
        part(1).set_previous_id(3), part(2).set_previous_id(3);
    }
    void start(const entry_row& r) {
        ctx.a0() = actor_at;
        r.entry(ctx);
    }
};

}  // namespace

TEST(character_entry, each_task_wakes_delays_walks_and_hands_over) {
    for (const entry_row& r : rows) {
        SCOPED_TRACE(r.name);
        entry_machine h;
        guest_write32(h.ctx, at(r.track), 0x00140064);  // x 100, y 20
        guest_write16(h.ctx, at(r.track) + 4, (u16)-300);
        // For the walk row the wake-up at frame 2 plus 39 frames of delay starts the track at 41;
        // the hook first sees it at 42 and the mark comes at 2 + 39 + 3 = 44. Without a delay
        // these are 2, 3 and 5.
        const int wake_at = 2, walk_end = wake_at + (int)r.delay + 3;
        u32 walking_flags = 0;
        int track_frame = -1;
        h.each_frame = [&](int f) {
            if (f == wake_at) h.flags_e_set(r.wake_bit);
            // Sampled one frame before the mark, since the end of the walk clears these bits
            // again.
            if (f == walk_end - 1) walking_flags = h.block().flags();
            if (f == walk_end) h.flags_e_set(mark_a);
            if (track_frame < 0 && !h.rec.to(object_track_start::address).empty()) track_frame = f;
        };
        h.start(r);
        EXPECT_EQ(h.frames, walk_end);
        EXPECT_EQ(track_frame, wake_at + (int)r.delay + 1);  // the first frame after the track started
        const auto tracks = h.rec.to(object_track_start::address);
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].a0, 0u);
        EXPECT_EQ(tracks[0].a1, at(r.track));
        EXPECT_EQ(tracks[0].a2, r.points);
        EXPECT_EQ(h.anim_at_track[0], r.first_anim ? r.first_anim : -1);
        EXPECT_EQ(h.part(1).previous_id(), 0xffff);
        EXPECT_EQ(h.part(2).previous_id(), 0xffff);
        EXPECT_EQ(h.actor().primary_request(), 6);
        EXPECT_EQ(h.actor().track_flags() & 0x40000, 0x40000u);
        EXPECT_EQ(walking_flags & 0x58, r.arms);
        EXPECT_EQ(h.block().flags() & 0x58, 0u);
        EXPECT_EQ(h.object().flags_a() & entry_made, entry_made);
        EXPECT_EQ(h.actor().target_ref(), r.alerts ? 0x7fffffffu : 0u);
        EXPECT_EQ(h.block().target_memory(), r.alerts ? 150 : 0);
        const auto exits = h.rec.to(task_exit::address);
        ASSERT_EQ(exits.size(), 1u);
        // The exit call carries the address of the task to continue with and the actor as its
        // argument.
        EXPECT_EQ(exits[0].a0, at(0x844c));
        EXPECT_EQ(exits[0].a1, actor_at);
        // The linked entry also stores the track's point as the entity's home, which is why the
        // point was written to the image above. With 7435 answering 0, message 0 is followed by a
        // message 2.
        if (std::string(r.name) == "linked") {
            EXPECT_EQ(h.entity().home(0), 100);
            EXPECT_EQ(h.entity().home(1), 20);
            EXPECT_EQ(h.entity().home(2), -300);
            std::vector<std::pair<u32, u32>> sent;
            for (const recorded_call& c : h.rec.to(object_send_message::address)) sent.push_back({c.a0, c.a1});
            EXPECT_EQ(sent, (std::vector<std::pair<u32, u32>>{{7435, 0}, {7435, 2}}));
        }
    }
}

TEST(character_entry, the_alert_entries_wake_on_any_disturbance_the_others_on_message_1_only) {
    struct wake_case {
        const entry_row& row;
        u32 bit;
        bool before_start;  // the bit is already set when the task starts
        // A bit that wakes the row gives 2 plus its delay, as in 2 + 45 = 47. A bit it ignores
        // leaves it waiting for message 1, as in 20 + 39 = 59. A waking bit set before the start
        // costs no frame.
        int track_at;       // frames gone when the track starts
    };
    // The bit comes at frame 2; message 1 (woken) at frame 20 in any case.
    const wake_case cases[] = {
        {rows[2], woken, false, 2},   {rows[2], 0x40000, false, 2}, {rows[2], 0x80, false, 2},
        {rows[2], 0x40, false, 2},    {rows[2], 0x1, false, 2},     {rows[2], 0x1, true, 0},
        {rows[3], 0x80, false, 2 + 45}, {rows[0], 0x40, false, 20 + 39}, {rows[1], 0x40000, false, 20 + 39},
        {rows[5], 0x1, false, 20},    {rows[5], woken, true, 0},
    };
    for (const wake_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row.name << " bit " << std::hex << c.bit << (c.before_start ? " before" : ""));
        entry_machine h;
        if (c.before_start) h.flags_e_set(c.bit);
        h.each_frame = [&](int f) {
            if (f == 2) h.flags_e_set(c.bit);
            if (f == 20) h.flags_e_set(woken);
            // The mark is held back until the track has started, so the walk lasts exactly one
            // frame whatever the wake-up time.
            if (!h.track_frames.empty()) h.flags_e_set(mark_a);
        };
        h.start(c.row);
        ASSERT_EQ(h.track_frames.size(), 1u);
        EXPECT_EQ(h.track_frames[0], c.track_at);
        EXPECT_EQ(h.frames, c.track_at + 1);  // the walk's mark at the next frame
        EXPECT_EQ(h.rec.to(task_exit::address).size(), 1u);
    }
}

// No frame hook is installed, so nothing could wake the task: it has to reach the exit without
// yielding, and the start values of part and request must survive.
TEST(character_entry, an_entry_already_made_hands_over_at_once) {
    for (const entry_row& r : rows) {
        SCOPED_TRACE(r.name);
        entry_machine h;
        h.object().set_flags_a(entry_made);
        h.start(r);
        EXPECT_EQ(h.frames, 0);
        EXPECT_EQ(h.rec.to(task_exit::address).size(), 1u);
        EXPECT_TRUE(h.rec.to(object_track_start::address).empty());
        EXPECT_EQ(h.part(1).previous_id(), 3);
        EXPECT_EQ(h.actor().primary_request(), -1);
    }
}

TEST(character_entry, the_abort_bit_ends_the_delay_and_the_walk_costs_no_frame) {
    // Aborted in the middle of the delay, or after its last frame (not tested then).
    for (int abort_at : {7, 41}) {
        SCOPED_TRACE(abort_at);
        entry_machine h;
        h.each_frame = [&](int f) {
            if (f == 2) h.flags_e_set(woken);
            if (f == abort_at) h.block().set_flags(h.block().flags() | 0x8);
        };
        h.start(rows[0]);
        EXPECT_EQ(h.frames, abort_at);
        EXPECT_EQ(h.rec.to(object_track_start::address).size(), 1u);
        EXPECT_EQ(h.block().flags(), 0u);  // walk bits and abort cleared
        EXPECT_EQ(h.rec.to(task_exit::address).size(), 1u);
    }
    // Delay 39 from frame 2 ends at 41: an abort at 41 is not tested and the
    // walk that follows sees it without a frame.
}

TEST(character_entry, a_hit_during_the_walk_ends_it_early) {
    entry_machine h;
    h.each_frame = [&](int f) {
        if (f == 1) h.flags_e_set(woken);
        // mark_a is never raised here, so the abort bit alone has to end the walk.
        if (f == 5) h.block().set_flags(h.block().flags() | 0x8);  // the update's abort on an armed hit
    };
    h.start(rows[2]);  // no delay: walks from frame 1
    EXPECT_EQ(h.frames, 5);
    EXPECT_EQ(h.block().flags() & 0x58, 0u);
    EXPECT_EQ(h.rec.to(task_exit::address).size(), 1u);
}

// No wake bit is set at all: an answer of 1 to message 0 replaces the wake-up and skips the 30
// frames of delay, and message 2 is not sent. The mark at frame 2 then ends the walk.
TEST(character_entry, the_linked_character_walks_at_once_when_7435_answers) {
    entry_machine h;
    h.reply_7435 = 1;
    h.each_frame = [&](int f) {
        if (f == 2) h.flags_e_set(mark_a);
    };
    h.start(rows[4]);
    EXPECT_EQ(h.frames, 2);
    std::vector<u32> messages;
    for (const recorded_call& c : h.rec.to(object_send_message::address)) messages.push_back(c.a1);
    EXPECT_EQ(messages, (std::vector<u32>{0}));
    EXPECT_EQ(h.rec.to(object_track_start::address).size(), 1u);
}

TEST(character_entry, the_chase_entry_targets_the_player_at_once) {
    entry_machine h;
    // With the entry_made bit clear, the immediate exit comes from this entry itself and not from
    // the shortcut for an entry already made.
    h.object().set_flags_a(0);
    h.ctx.a0() = actor_at;
    character_entry_chase::entry(h.ctx);
    EXPECT_EQ(h.frames, 0);
    EXPECT_EQ(h.actor().target_ref(), 0x7fffffffu);
    // The target is already resolved to the player when the task exits, with no frame update in
    // between.
    EXPECT_EQ(h.actor().target(), player_at);
    EXPECT_EQ(h.block().target_memory(), 150);
    EXPECT_EQ(h.part(1).previous_id(), 3);
    ASSERT_EQ(h.rec.to(task_exit::address).size(), 1u);
    EXPECT_EQ(h.rec.to(task_exit::address)[0].a1, actor_at);
}
